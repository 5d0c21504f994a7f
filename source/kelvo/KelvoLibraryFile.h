#pragma once

#include "kelvo/KelvoStationList.h"
#include "wmk_plugin/presets/config_library_file.h"

/** The station directory as a read-only branch of the preset library.

    The root "Kelvo Directory" holds one folder per category; each folder holds its
    stations. A station entry keeps its own copy of the station, so a refresh of the
    list between listing and loading never loads a different station. Message
    thread only; the station list must outlive the root and its folders.
*/
class KelvoLibraryFile final : public wmk::ReadOnlyLibraryFile
{
public:
    enum Kind { directoryRoot = 0, categoryFolder = 1, station = 2, missingChild = 4 };

    static constexpr const char* rootName = "Kelvo Directory";

    /** The directory root over a station list. */
    explicit KelvoLibraryFile (const KelvoStationList& list);

    Kind getKind() const noexcept                   { return kind; }
    const KelvoStation& getStation() const noexcept { return stationCopy; }

    bool isFolder() const override;
    bool isReadOnly() const override                { return true; }
    int getFlags() const override                   { return kind == directoryRoot ? 1 : 0; }
    juce::String getName() const override;
    juce::String getDisplayName() const override;
    Ptr withDisplayName (const juce::String& displayName) const override;
    bool exists() const override                    { return true; }
    void getSubFolders (Array& result) override;
    void getFiles (Array& result, const juce::String& extension) override;
    Ptr getChild (const juce::String& name) override;
    juce::Result read (juce::String& text) const override;
    juce::String getFullPath() const override;
    Ptr withExtension (const juce::String& extension) override;
    bool isSameAs (const wmk::LibraryFile& other) const override;

    /** The preset text a station loads as. */
    static juce::String makeStationPreset (const KelvoStation& s);

private:
    KelvoLibraryFile (Kind, juce::String name, const KelvoStationList*, Ptr parent,
                      KelvoStation stationCopy = {}, bool validStation = false);

    Kind kind;
    juce::String displayName;
    juce::String name;          // the category, the station's name, or the root's name
    KelvoStation stationCopy;
    bool validStation = false;
    const KelvoStationList* list;
};

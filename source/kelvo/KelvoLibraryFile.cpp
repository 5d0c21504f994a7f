/*
 * Presents the station list as a tree of read-only library entries: a root, category folders built
 * from the categories met in the list, and station entries. Folders and the root read the list
 * through the shared pointer each time they are listed, while a station entry carries a copy taken
 * when it was made. read turns a valid station into preset text through makeStationPreset, whose
 * "station_directory" root the preset target applies as a station. The "with" methods return new
 * entries and leave the one they are called on unchanged.
 */
#include "kelvo/KelvoLibraryFile.h"

#include "wmk_core/utils/error_reporter.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
    // Display names longer than this are cut; a 50-character name shows its first 40.
    constexpr int maxDisplayChars = 40;
    const char* const notAPreset = "Not a valid preset file";
}

// The public form makes the root, named rootName, over the given list, with no parent.
KelvoLibraryFile::KelvoLibraryFile (const KelvoStationList& l)
    : KelvoLibraryFile (directoryRoot, rootName, &l, nullptr)
{
}

KelvoLibraryFile::KelvoLibraryFile (Kind k, juce::String n, const KelvoStationList* l, Ptr parentEntry,
                                    KelvoStation s, bool valid)
    : wmk::ReadOnlyLibraryFile (std::move (parentEntry)), kind (k), name (std::move (n)), stationCopy (std::move (s)),
      validStation (valid), list (l)
{
}

bool KelvoLibraryFile::isFolder() const
{
    return kind == directoryRoot || kind == categoryFolder;
}

juce::String KelvoLibraryFile::getName() const
{
    // Stations answer with their address, so folders and the root have an empty name.
    return kind == station ? stationCopy.url : juce::String();
}

juce::String KelvoLibraryFile::getDisplayName() const
{
    return (displayName.isNotEmpty() ? displayName : name).substring (0, maxDisplayChars);
}

wmk::LibraryFile::Ptr KelvoLibraryFile::withDisplayName (const juce::String& newDisplayName) const
{
    auto* copy = new KelvoLibraryFile (kind, name, list, parent, stationCopy, validStation);
    copy->displayName = newDisplayName;
    return copy;
}

// One folder per distinct category in the order first met; categories Jazz, Rock, Jazz give two
// folders. The comparison is case-sensitive.
void KelvoLibraryFile::getSubFolders (Array& result)
{
    if (kind != directoryRoot || list == nullptr)
        return;

    juce::StringArray seen;
    for (const auto& s : list->getStations())
    {
        if (seen.contains (s.category))
            continue;
        seen.add (s.category);
        result.add (new KelvoLibraryFile (categoryFolder, s.category, list, this));
    }
}

void KelvoLibraryFile::getFiles (Array& result, const juce::String&)
{
    // Only a folder lists stations, and only those whose category equals its name exactly.
    if (kind != categoryFolder || list == nullptr)
        return;

    for (const auto& s : list->getStations())
        if (s.category == name)
            result.add (new KelvoLibraryFile (station, s.name, list, this, s, true));
}

wmk::LibraryFile::Ptr KelvoLibraryFile::getChild (const juce::String& childName)
{
    // Any name makes a folder here, even one no station uses; such a folder lists nothing.
    if (kind == directoryRoot)
        return new KelvoLibraryFile (categoryFolder, childName, list, this);

    if (kind == categoryFolder)
    {
        if (list != nullptr)
            for (const auto& s : list->getStations())
                if (s.category == name && s.name == childName)
                    return new KelvoLibraryFile (station, s.name, list, this, s, true);

        // An unknown station still answers, but reading it fails.
        return new KelvoLibraryFile (station, childName, list, this);
    }

    // Below a station or a missing entry every child is missing.
    return new KelvoLibraryFile (missingChild, childName, list, this);
}

juce::Result KelvoLibraryFile::read (juce::String& text) const
{
    // Unknown stations made by getChild carry validStation false and fail here.
    if (kind != station || ! validStation)
        return juce::Result::fail (notAPreset);

    text = makeStationPreset (stationCopy);
    return juce::Result::ok();
}

juce::String KelvoLibraryFile::makeStationPreset (const KelvoStation& s)
{
    // This root type is what the preset target applies as a station, setting only the address and
    // name.
    juce::ValueTree preset ("station_directory");
    preset.setProperty ("url", s.url, nullptr);

    juce::ValueTree metadata ("__metadata");
    metadata.setProperty ("name", s.name, nullptr);
    preset.appendChild (metadata, nullptr);

    juce::ValueTree ident ("__ident");
    ident.setProperty ("type_tag", "Kelvo_plugin_presets", nullptr);
    ident.setProperty ("instance_tag", "plugin_presets", nullptr);
    ident.setProperty ("plugin_name", "Kelvo", nullptr);
    preset.appendChild (ident, nullptr);

    return preset.createXml()->toString();
}

juce::String KelvoLibraryFile::getFullPath() const
{
    // For folders and the root getName is empty, giving "Internet Kelvo Station Server ()".
    return "Internet Kelvo Station Server (" + getName() + ")";
}

wmk::LibraryFile::Ptr KelvoLibraryFile::withExtension (const juce::String&)
{
    // Logs at level 2, then answers with an unchanged copy, since the extension plays no part in
    // these entries.
    wmk::reportError (2, "148", "source/kelvo/KelvoLibraryFile",
                      "A function (withExtension) was called unexpectedly.  This isn't a problem but please report this error.",
                      {});
    auto* copy = new KelvoLibraryFile (kind, name, list, parent, stationCopy, validStation);
    copy->displayName = displayName;
    return copy;
}

bool KelvoLibraryFile::isSameAs (const wmk::LibraryFile& other) const
{
    auto* k = dynamic_cast<const KelvoLibraryFile*> (&other);
    if (k == nullptr || k->kind != kind)
        return false;

    // Two valid stations match on their copies; invalid ones match only each other, and then by
    // name.
    if (kind == station)
        return k->validStation == validStation && k->stationCopy == stationCopy
            && (validStation || k->name == name);

    // Root, folders and missing entries match on kind and name alone.
    return k->name == name;
}

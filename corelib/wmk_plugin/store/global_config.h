#pragma once

#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>


namespace wmk
{


/** A file's identity as last seen: modification time in nanoseconds, inode and size.
    Whole-second times would hide a second write within one second; every write
    renames a new file into place, so the inode changes too. All zero when the file
    cannot be examined.
*/
struct FileStamp
{
    juce::int64 modificationNs = 0;
    juce::uint64 inode = 0;
    juce::int64 size = 0;

    static FileStamp of (const juce::File& file);

    bool operator== (const FileStamp& o) const noexcept  { return modificationNs == o.modificationNs && inode == o.inode && size == o.size; }
    bool operator!= (const FileStamp& o) const noexcept  { return ! operator== (o); }
};

//==============================================================================
/** The global settings: the store's "/config" tree, mirrored to "settings.dat" in the
    configuration folder and shared by every instance of every process.

    Every 500 ms it looks at the file: an instance without unsaved changes re-reads a
    file that another instance wrote; unsaved changes are written over the file. A
    re-read updates "/config" in place, so Values and listeners on it stay attached.
    A failed write keeps the change and is retried on every tick. Message thread.
*/
class GlobalConfig : public juce::Timer,
                     private juce::ValueTree::Listener
{
public:
    /** Takes (or creates) the store root's child "config", reads the file into it and
        starts watching the file.
    */
    explicit GlobalConfig (juce::ValueTree storeRoot);
    ~GlobalConfig() override;

    void read();
    void write();
    void timerCallback() override;

    /** A Value on one setting; assigning it changes "/config" and so the file. */
    juce::Value getPropertyAsValue (const juce::Identifier& name);

    /** Sets the setting only when it is missing or void (false, 0 and "" stay). */
    void setIfMissing (const juce::Identifier& name, const juce::var& value);

    juce::ValueTree getConfigNode() const;
    juce::File getSettingsFile() const    { return settingsFile; }
    bool hasUnsavedChanges() const noexcept { return changed; }

private:
    void markChanged();
    void updateInPlace (const juce::ValueTree& newConfig);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override    { markChanged(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override                 { markChanged(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override          { markChanged(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override                  { markChanged(); }

    bool changed = false;
    bool reading = false;
    bool writeFailureReported = false;
    // Never replaced: a re-read updates it in place, so Values and listeners stay on it.
    juce::ValueTree config;
    juce::File settingsFile;
    FileStamp lastStamp;

    JUCE_DECLARE_NON_COPYABLE (GlobalConfig)
};

//==============================================================================
/** Every live GlobalConfig of the process, in registration order. Held through a
    juce::SharedResourcePointer, so the first holder creates it and the last deletes it.
    Message thread.
*/
class GlobalConfigList
{
public:
    void add (GlobalConfig* config)       { configs.addIfNotAlreadyThere (config); }
    void remove (GlobalConfig* config)    { configs.removeAllInstancesOf (config); }
    int size() const noexcept             { return configs.size(); }

    /** A copy of the setting in the first registered config; void when there is none. */
    juce::var getSetting (const juce::Identifier& name) const;

private:
    juce::Array<GlobalConfig*> configs;
};

//==============================================================================
/** The name kept in a preset state's "__metadata" child (created when missing). */
class PresetMetadata
{
public:
    explicit PresetMetadata (juce::ValueTree presetState);

    /** The stored name, or "Untitled" when it is empty. */
    juce::String getName() const;
    void setName (const juce::String& name);

    juce::ValueTree metadata;
};

} // namespace wmk

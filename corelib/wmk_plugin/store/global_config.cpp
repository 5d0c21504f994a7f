/*
 * Keeps the settings file and a store's "config" node in step. The constructor reads the file,
 * then listens to the node and polls every 500 ms. Each tick re-reads the file when no local
 * change is pending and its stamp differs from the one recorded by the last read or write, then
 * writes when a change is pending. read merges the file through updateInPlace with reading set, so
 * markChanged ignores the merge's own edits. GlobalConfigList answers from its first registered
 * config, and PresetMetadata keeps a preset's name under "__metadata".
 */
#include "wmk_plugin/store/global_config.h"
#include "wmk_core/objects/serializable.h"
#include "wmk_core/utils/xml_functions.h"
#include "wmk_core/utils/error_reporter.h"
#include "wmk_core/system_functions/folders.h"

#include <sys/stat.h>

namespace wmk
{

namespace
{
    const char* const configSource = "corelib/wmk_plugin/store/configuration";
    const juce::Identifier configId ("config");
    const juce::Identifier metadataId ("__metadata");
    const juce::Identifier configNameId ("name");
}

//==============================================================================
FileStamp FileStamp::of (const juce::File& file)
{
    struct stat info {};

    // An empty path or a failed stat gives the default stamp.
    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    FileStamp s;
    // The seconds are cast to 64 bits before the multiply. Example: 5 s and 250 ns give
    // 5,000,000,250.
    s.modificationNs = (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec;
    s.inode = (juce::uint64) info.st_ino;
    s.size = (juce::int64) info.st_size;
    return s;
}

//==============================================================================
GlobalConfig::GlobalConfig (juce::ValueTree storeRoot)
    : config (storeRoot.getOrCreateChildWithName (configId, nullptr)),
      settingsFile (getAppDataFolder().getChildFile ("settings.dat"))
{
    read();

    // Attached after the first read, so reading at start-up marks nothing as changed.
    config.addListener (this);
    startTimer (500);
}

GlobalConfig::~GlobalConfig()
{
    config.removeListener (this);

    // A change still pending is flushed on destruction.
    if (changed)
        write();

    stopTimer();
}

juce::ValueTree GlobalConfig::getConfigNode() const
{
    return config;
}

void GlobalConfig::markChanged()
{
    if (! reading)
        changed = true;
}

void GlobalConfig::read()
{
    if (settingsFile.getFullPathName().isEmpty() || ! settingsFile.exists())
        return;

    // Reading a FIFO or device would block the message thread.
    struct stat info {};
    // A failed stat also leaves regular false, so nothing is loaded.
    const bool regular = ::stat (settingsFile.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);

    // Taken before loading, so a write by another program during the load leaves a newer stamp,
    // and the next tick reads again.
    const auto stampBefore = FileStamp::of (settingsFile);
    auto xml = regular ? parseXmlSafely (settingsFile.loadFileAsString()) : nullptr;

    // Each failure leaves the node and lastStamp untouched, so while the file stays unchanged
    // every tick reads and reports it again.
    if (xml == nullptr)
    {
        reportError (2, "74", configSource, "Error reading file %s. Invalid format.", settingsFile.getFullPathName());
        return;
    }

    auto tree = juce::ValueTree::fromXml (*xml);

    if (! restoreObjects (tree))
    {
        reportError (2, "81", configSource, "Error reading file %s. Invalid format.", settingsFile.getFullPathName());
        return;
    }

    // A preset or any other document in the settings' place must not become an empty
    // configuration that the next change would save over the user's file.
    if (! tree.hasType (configId))
    {
        reportError (2, "74", configSource, "Error reading file %s. Invalid format.", settingsFile.getFullPathName());
        return;
    }

    stripObjectNodes (tree);
    updateInPlace (tree);
    lastStamp = stampBefore;
}

void GlobalConfig::updateInPlace (const juce::ValueTree& newConfig)
{
    auto node = config;
    // The flag is restored when the merge returns, whatever path it takes.
    const juce::ScopedValueSetter<bool> readingNow (reading, true);

    // Runs backwards, so a removal never shifts an index still to be visited.
    for (int i = node.getNumProperties(); --i >= 0;)
    {
        const auto name = node.getPropertyName (i);

        if (! newConfig.hasProperty (name))
            node.removeProperty (name, nullptr);
    }

    for (int i = 0; i < newConfig.getNumProperties(); ++i)
    {
        const auto name = newConfig.getPropertyName (i);
        node.setProperty (name, newConfig.getProperty (name), nullptr);   // notifies only when it differs
    }

    const auto numNew = newConfig.getNumChildren();

    for (int i = 0; i < numNew; ++i)
    {
        auto incoming = newConfig.getChild (i);

        // Children are matched by position. An equivalent child stays and raises no notification;
        // otherwise the old one is replaced at that index. Example: old A, B, C and new A, X keep
        // A, replace B with X, and the loop below then drops C.
        if (i < node.getNumChildren() && node.getChild (i).isEquivalentTo (incoming))
            continue;

        if (i < node.getNumChildren())
            node.removeChild (i, nullptr);

        // A copy, because the incoming child still belongs to newConfig.
        node.addChild (incoming.createCopy(), i, nullptr);
    }

    while (node.getNumChildren() > numNew)
        node.removeChild (node.getNumChildren() - 1, nullptr);
}

void GlobalConfig::write()
{
    auto xml = withObjectNodes (config).createXml();

    if (xml == nullptr)
    {
        reportError (4, "94", configSource, "Serious Error", {});
        return;
    }

    if (! writeXmlFile (*xml, settingsFile))
    {
        // Keep the change: the next tick tries again. One report per run of failures.
        if (! writeFailureReported)
            reportError (2, "97", configSource, "Could not write to configuration file " + settingsFile.getFullPathName(), {});

        // changed stays true, so each tick retries the write.
        writeFailureReported = true;
        return;
    }

    writeFailureReported = false;
    changed = false;
    // Recording the stamp of this write keeps the timer from reading back its own file.
    lastStamp = FileStamp::of (settingsFile);
}

void GlobalConfig::timerCallback()
{
    // An outside edit is read only when nothing local is pending; otherwise the local state is
    // written over it.
    if (! changed && FileStamp::of (settingsFile) != lastStamp)
        read();

    if (changed)
        write();
}

juce::Value GlobalConfig::getPropertyAsValue (const juce::Identifier& name)
{
    return config.getPropertyAsValue (name, nullptr);
}

void GlobalConfig::setIfMissing (const juce::Identifier& name, const juce::var& value)
{
    // A property that is present but void counts as missing.
    if (! config.hasProperty (name) || config.getProperty (name).isVoid())
        config.setProperty (name, value, nullptr);
}

//==============================================================================
juce::var GlobalConfigList::getSetting (const juce::Identifier& name) const
{
    // With no config registered, the result is a void var.
    if (configs.isEmpty())
        return {};

    return configs.getFirst()->getConfigNode().getProperty (name);
}

//==============================================================================
PresetMetadata::PresetMetadata (juce::ValueTree presetState)
    : metadata (presetState.getOrCreateChildWithName (metadataId, nullptr))
{
}

// The constructor has already added an empty "__metadata" child to a preset that had none. The
// fallback name here is returned but never stored.
juce::String PresetMetadata::getName() const
{
    const auto name = metadata[configNameId].toString();
    return name.isEmpty() ? juce::String ("Untitled") : name;
}

void PresetMetadata::setName (const juce::String& name)
{
    metadata.setProperty (configNameId, name, nullptr);
}

} // namespace wmk

/*
 * Connects the preset system to the store's current state, with user presets on disk as one root
 * and the station directory as another. Loading a station's text changes only the playing address
 * and its name, while a user preset replaces the whole current state through the store. refresh
 * starts a timer that polls the station list a few times and tells the preset system once it
 * changes. getDefaultPreset and randomByCategory pick entries through the same directory root the
 * library shows.
 */
#include "kelvo/KelvoPresetConfigurationTarget.h"

#include "wmk_core/utils/debug_log.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/store/value_tree_fixation.h"

namespace
{
    const juce::Identifier stationType ("station_directory");
    const char* const notAPresetReason = "Not a valid preset file";
}

KelvoPresetConfigurationTarget::KelvoPresetConfigurationTarget (wmk::MessageRouter& router, wmk::WembrikProcessor* ownerProcessor,
                                                                wmk::ConfigurationTargetRegistry& registryToUse,
                                                                wmk::ConfigurationStore& s)
    : wmk::ConfigurationTarget (router, ownerProcessor, "Plugin Presets", "Kelvo_plugin_presets", "plugin_presets", "preset", registryToUse),
      store (s)
{
    // Filled before the root is made, so the first listing already has stations if the list can be
    // read now.
    stationList.refresh();
    directoryRoot = new KelvoLibraryFile (stationList);

    // The disk root is added first; the flag values 0x16 and 1 go to the library as they stand.
    addRoot (wmk::LibraryRootLocation (new wmk::LibraryDiskFile (wmk::LibraryPath ("$USER_LIBRARY_DIR/Presets/main").getFile(),
                                                                 "User Presets", nullptr, 1),
                                       0x16));
    addRoot (wmk::LibraryRootLocation (directoryRoot, 1));

    refresh();
}

KelvoPresetConfigurationTarget::~KelvoPresetConfigurationTarget()
{
    // Stops the polling before the members it reads are destroyed.
    stopTimer();
}

void KelvoPresetConfigurationTarget::refresh()
{
    WMK_TRACE ("called");
    // Calling refresh again restarts both the count and the 5 s interval.
    ticksLeft = 4;
    startTimer (5000);
}

void KelvoPresetConfigurationTarget::timerCallback()
{
    // Trace from refresh: ticksLeft is 4, 3, 2, 1, 0 at successive ticks; the tick that sees 0 is
    // the fifth and stops the timer, so five checks over 25 s unless the list changes sooner.
    const auto before = ticksLeft;
    refreshInternal();
    if (before < 1)
        stopTimer();
    --ticksLeft;
}

void KelvoPresetConfigurationTarget::refreshInternal()
{
    WMK_TRACE ("called");
    if (stationList.refresh())
    {
        // A change ends the polling at once and tells listeners the presets changed.
        ticksLeft = 0;
        stopTimer();
        notifyPresetsChanged();
    }
}

wmk::LibraryFile::Ptr KelvoPresetConfigurationTarget::getDefaultPreset()
{
    WMK_TRACE ("called");

    // The user's own "Default" wins over any station.
    for (auto* root : getSuperRoot()->getRoots())
    {
        // The directory root is read-only, so only the user's roots are searched here.
        if (root->isReadOnly())
            continue;

        wmk::LibraryFile::Array files;
        root->getFiles (files, getFileExtension());
        for (auto* f : files)
            if (f->getDisplayName().equalsIgnoreCase ("Default"))
                return f;
    }

    // Otherwise the first station in list order whose name begins with "Default",
    // with its category folder as parent so that stepping stays in that category.
    for (const auto& s : stationList.getStations())
        if (s.name.startsWith ("Default"))
            return directoryRoot->getChild (s.category)->getChild (s.name);

    return nullptr;
}

juce::Result KelvoPresetConfigurationTarget::getDataFromPlugin (juce::ValueTree& state)
{
    WMK_TRACE ("called");
    // The whole current state, playing address included, is what a user preset saves.
    state = store.getCurrent().getNodeCopy();
    return juce::Result::ok();
}

bool KelvoPresetConfigurationTarget::canApplyType (const juce::Identifier& rootType) const
{
    // Station texts from KelvoLibraryFile::makeStationPreset have their own root type, accepted
    // beside the base target's types.
    return rootType == stationType || ConfigurationTarget::canApplyType (rootType);
}

juce::Result KelvoPresetConfigurationTarget::setDataInPlugin (const juce::ValueTree& state)
{
    WMK_TRACE ("called");

    if (! state.isValid())
        return juce::Result::fail (notAPresetReason);

    // Both nodes are created when the store lacks them, so a first station load has somewhere to
    // write.
    auto urlNode = wmk::ValueTreePath ("/current/other/url", store.getStore()).resolveCreating();
    auto metadata = wmk::ValueTreePath ("/current/__metadata", store.getStore()).resolveCreating();

    if (state.hasType (stationType))
    {
        // A station changes only what is playing, never the user's sound settings.
        const bool sameAddress = urlNode["value"] == state["url"];
        // A ValueTree sends no change when a property gets the value it already has, so
        // re-choosing the same station needs the explicit message below to reach the address
        // listener.
        urlNode.setProperty ("value", state["url"], nullptr);
        metadata.setProperty ("name", state.getChildWithName ("__metadata")["name"], nullptr);

        // Choosing the station again is meant: it connects unless it already plays.
        if (sameAddress)
            urlNode.sendPropertyChangeMessage ("value");

        return juce::Result::ok();
    }

    // Any other root must be a type the base target accepts; the rest fail with the same reason as
    // an unreadable file.
    if (! ConfigurationTarget::canApplyType (state.getType()))
        return juce::Result::fail (notAPresetReason);

    // A state saved while no station was known (the directory unreachable at the time)
    // keeps the station that plays, rather than stopping it.
    auto replacement = state;
    const auto currentUrl = urlNode["value"].toString();

    // A missing "other" or "url" node reads as empty, so a preset without them also keeps the
    // current address.
    if (currentUrl.isNotEmpty()
         && state.getChildWithName ("other").getChildWithName ("url")["value"].toString().isEmpty())
    {
        // The caller's tree stays as given; only the copy gets the current address and station
        // name.
        replacement = state.createCopy();
        replacement.getOrCreateChildWithName ("other", nullptr).getOrCreateChildWithName ("url", nullptr)
            .setProperty ("value", currentUrl, nullptr);
        replacement.getOrCreateChildWithName ("__metadata", nullptr).setProperty ("name", metadata["name"], nullptr);
    }

    // The store decides whether the tree is applied; a refusal is reported as not a preset.
    if (! store.replaceCurrentState (replacement))
        return juce::Result::fail (notAPresetReason);

    return juce::Result::ok();
}

wmk::ValueTreePath KelvoPresetConfigurationTarget::getStatePath() const
{
    return wmk::ValueTreePath ("/current", store.getStore());
}

void KelvoPresetConfigurationTarget::randomByCategory (juce::Random& random)
{
    WMK_TRACE ("called");

    wmk::LibraryFile::Array folders;
    directoryRoot->getSubFolders (folders);
    // No folders when the station list is empty; then nothing loads.
    if (folders.isEmpty())
        return;

    // Category first, then station: with one category of 1 station and one of 9, the lone station
    // comes up half the time.
    auto folder = folders[random.nextInt (folders.size())];
    wmk::LibraryFile::Array stations;
    folder->getFiles (stations, getFileExtension());
    if (stations.isEmpty())
        return;

    loadPreset (stations[random.nextInt (stations.size())]);
}

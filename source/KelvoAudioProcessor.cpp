#include "KelvoAudioProcessor.h"
#include "KelvoDefinition.h"
#include "ui/KelvoAudioProcessorEditor.h"

#include "wmk_core/system_functions/folders.h"
#include "wmk_core/utils/debug_log.h"

#include <limits>

KelvoAudioProcessor::KelvoAudioProcessor()
    : wmk::WembrikProcessor (new KelvoDefinition(),
                             [] (wmk::WembrikProcessorInit& init) -> wmk::WembrikSubProcessor*
                             {
                                 auto& owner = *init.processor;
                                 return new Kelvo (init, owner, owner.getStore().getStatus());
                             }),
      sampler (getStore(), getRouter()),
      player (static_cast<Kelvo&> (getSubProcessor())),
      logic (std::make_unique<KelvoApplicationLogic> (getStore(), getRouter(), player,
                                                      [this] { if (presetTarget != nullptr) presetTarget->randomByCategory(); })),
      presetTarget (std::make_unique<KelvoPresetConfigurationTarget> (getRouter(), this, getTargetRegistry(), getStore())),
      streamListeners (getStreamRegistry())
{
    WMK_TRACE ("called");

    // Nothing connects until the host prepares the instance or its window opens: a scan
    // only reads its details, and a project load restores its state before or just after
    // preparing, so only the station of that state is opened.
    logic->holdConnections ([this] { return hasPendingRestore(); });

    writeSettingsDefaults();
    presetTarget->refresh();
    streamListeners.addListener ("recording", &sampler);
    api->addListener (this);
    presetTarget->loadDefaultPreset();

    // What a host saves before the message loop runs is the state made here.
    refreshSavedState();
}

void KelvoAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    wmk::WembrikProcessor::prepareToPlay (sampleRate, samplesPerBlock);
    logic->allowConnections();
}

void KelvoAudioProcessor::restoredStateApplied()
{
    logic->restoredStateApplied();
}

void KelvoAudioProcessor::restoreDiscarded()
{
    logic->restoreDiscarded();
}

KelvoAudioProcessor::~KelvoAudioProcessor()
{
    beginTeardown();
    api->removeListener (this);
}

void KelvoAudioProcessor::writeSettingsDefaults()
{
    auto& config = getStore().getConfig();

    config.setIfMissing ("server", defaultServer);
    if (config.getConfigNode()["server"].toString() == legacyServer)
        config.getPropertyAsValue ("server") = defaultServer;

    config.setIfMissing ("recording_length", 10.0);
    config.setIfMissing ("send_connection_data", true);
    config.setIfMissing ("buffer_strategy", 1);
    config.setIfMissing ("save_folder", wmk::getDocumentsFolder().getChildFile ("Kelvo Clips").getFullPathName());

    // Only a full path names a folder; a relative one would land wherever the host runs.
    const auto folder = config.getConfigNode()["save_folder"].toString();
    if (folder.isNotEmpty() && juce::File::isAbsolutePath (folder) && ! juce::File (folder).isDirectory())
        juce::File (folder).createDirectory();
}

void KelvoAudioProcessor::initialKelvoStationDownloadCompleted()
{
    WMK_TRACE ("called");

    if (std::exchange (stationListOffered, true))
        return;

    if (player.getState().getStatus() == KelvoState::statusPlaying)
        return;

    presetTarget->loadDefaultPreset();
    WMK_TRACE ("KelvoAudioProcessor: loadDefaultPreset");
}

juce::AudioProcessorEditor* KelvoAudioProcessor::createEditor()
{
    // A window shown to the user plays the station it shows, prepared or not.
    logic->allowConnections();
    return new KelvoAudioProcessorEditor (*this);
}

double KelvoAudioProcessor::getTailLengthSeconds() const
{
    // The wrappers recognise only this value as an endless tail.
    return std::numeric_limits<double>::infinity();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // A VST3 host builds the plug-in on its own thread while the wrapper's message
    // thread runs, and the timers started here fire on that thread at once.
    const wmk::ScopedMessageThreadAccess access;
    return new KelvoAudioProcessor();
}

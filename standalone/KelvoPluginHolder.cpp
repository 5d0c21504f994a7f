#include "KelvoPluginHolder.h"

#include "JackMessages.h"
#include "StandaloneSettings.h"

#include "wmk_core/utils/error_reporter.h"
#include "wmk_plugin/xci/LookColours.h"

#include <iostream>

// The plug-in client declares it too when this is built into the program.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wredundant-decls")
extern juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace
{
    const char* const sourceName = "standalone/audio";

    // How long a stopped device may stay stopped before the user is told: long enough
    // for the device manager to restart it after a change of setup.
    constexpr juce::uint32 stopNoticeDelayMs = 500;
    constexpr int stopCheckIntervalMs = 100;
}

KelvoPluginHolder::KelvoPluginHolder (juce::PropertySet* settingsToUse,
                                      const juce::String& preferredDefaultDeviceName,
                                      const juce::Array<PluginInOuts>& channels,
                                      DeviceTypeSetup setup)
    : settings (settingsToUse),
      channelConfiguration (channels),
      deviceTypeSetup (std::move (setup))
{
    createPlugin();
    // The input stays enabled whatever the channel configurations say.
    init (true, preferredDefaultDeviceName);
    reloadPluginState();
    startPlaying();
    startTimer (stopCheckIntervalMs);
}

KelvoPluginHolder::~KelvoPluginHolder()
{
    stopTimer();
    closing = true;
    closeAudioSettingsDialog();
    deletePlugin();
    shutDownAudioDevices();
}

//==============================================================================
void KelvoPluginHolder::createPlugin()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor.reset (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    jassert (processor != nullptr);

    // The product has only main buses; they must be on before the player prepares it.
    processor->enableAllBuses();
    processor->setRateAndBufferSizeDetails (44100.0, 512);
}

void KelvoPluginHolder::deletePlugin()
{
    stopPlaying();
    processor.reset();
}

void KelvoPluginHolder::init (bool enableAudioInput, const juce::String& preferredDefaultDeviceName)
{
    // Before the device manager first asks JACK for its devices.
    JackMessages::routeToTrace();

    if (deviceTypeSetup)
        deviceTypeSetup (deviceManager);

    deviceManager.addAudioCallback (this);
    deviceManager.addMidiInputDeviceCallback ({}, &player);

    setupAudioDevices (enableAudioInput, preferredDefaultDeviceName);
}

void KelvoPluginHolder::setupAudioDevices (bool enableAudioInput, const juce::String& preferredDefaultDeviceName)
{
    std::unique_ptr<juce::XmlElement> savedState;
    if (settings != nullptr)
        savedState = StandaloneSettings::readAudioSetup (*settings);

    auto inputs = processor->getMainBusNumInputChannels();
    auto outputs = processor->getMainBusNumOutputChannels();
    if (! channelConfiguration.isEmpty())
    {
        inputs = channelConfiguration[0].numIns;
        outputs = channelConfiguration[0].numOuts;
    }

    auto error = deviceManager.initialise (enableAudioInput ? inputs : 0, outputs, savedState.get(),
                                           true, preferredDefaultDeviceName, nullptr);

    if (error.isEmpty() && isDeviceRunning())
        return;

    if (error.isEmpty())
        error = "no device was found";

    // This is the one message about it; a device that failed while opening is no news.
    stoppedUnasked = false;

    const juce::String message ("No audio output device could be opened (%s). Choose one in MENU > Audio setup.");
    wmk::reportError (2, juce::String (__LINE__), sourceName, message, error);
    std::cerr << message.replace ("%s", error) << std::endl;
}

bool KelvoPluginHolder::isDeviceRunning()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isPlaying();
}

void KelvoPluginHolder::shutDownAudioDevices()
{
    // Without a chosen device there is no state, and the key is stored empty.
    if (settings != nullptr)
        settings->setValue (StandaloneSettings::audioSetupKey, deviceManager.createStateXml().get());

    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (this);
}

//==============================================================================
void KelvoPluginHolder::savePluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;

    juce::MemoryBlock data;
    processor->getStateInformation (data);
    settings->setValue (StandaloneSettings::filterStateKey, data.toBase64Encoding());
}

void KelvoPluginHolder::reloadPluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;

    const auto data = StandaloneSettings::readFilterState (*settings);
    if (data.getSize() > 0)
        processor->setStateInformation (data.getData(), (int) data.getSize());
}

void KelvoPluginHolder::startPlaying()   { player.setProcessor (processor.get()); }
void KelvoPluginHolder::stopPlaying()    { player.setProcessor (nullptr); }

//==============================================================================
int KelvoPluginHolder::getNumOutputChannelsForDialog() const
{
    if (! channelConfiguration.isEmpty())
        return channelConfiguration[0].numOuts;

    if (processor != nullptr)
        if (auto* bus = processor->getBus (false, 0))
            return bus->getNumberOfChannels();

    return 0;
}

void KelvoPluginHolder::showAudioSettingsDialog()
{
    if (auto* open = dialog.getComponent())
    {
        open->toFront (true);
        return;
    }

    auto content = createSettingsComponent();

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Audio Settings";
    options.dialogBackgroundColour = content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.content.setOwned (content.release());

    dialog = options.launchAsync();

    // JUCE sizes the window for its own title bar before switching to the native one,
    // which then hands the content the whole window: size it for the content again.
    if (auto* open = dialog.getComponent())
    {
        open->setContentComponentSize (dialogWidth, dialogHeight);
        open->centreWithSize (open->getWidth(), open->getHeight());
    }
}

std::unique_ptr<juce::Component> KelvoPluginHolder::createSettingsComponent()
{
    auto content = std::make_unique<SettingsComponent> (deviceManager, getNumOutputChannelsForDialog());
    content->setSize (dialogWidth, dialogHeight);
    return content;
}

void KelvoPluginHolder::closeAudioSettingsDialog()
{
    // The dialog's content refers to the device manager, so it goes first.
    delete dialog.getComponent();
    dialog = nullptr;
}

//==============================================================================
KelvoPluginHolder::SettingsComponent::SettingsComponent (juce::AudioDeviceManager& deviceManager, int numOutputChannels)
    : selector (deviceManager, 0, 0, numOutputChannels, numOutputChannels, false, false, true, false)
{
    setOpaque (true);
    addAndMakeVisible (selector);
}

void KelvoPluginHolder::SettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (wmk::LookColours::panel);
}

void KelvoPluginHolder::SettingsComponent::resized()
{
    selector.setBounds (getLocalBounds());
}

//==============================================================================
void KelvoPluginHolder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                          float* const* outputChannelData, int numOutputChannels,
                                                          int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    player.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels, outputChannelData,
                                             numOutputChannels, numSamples, context);
}

void KelvoPluginHolder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    stoppedUnasked = false;
    // Opening a JACK device put JUCE's own error handler in place of the trace.
    if (device != nullptr && device->getTypeName() == "JACK")
        JackMessages::routeToTrace();
    player.audioDeviceAboutToStart (device);
}

void KelvoPluginHolder::audioDeviceStopped()
{
    player.audioDeviceStopped();
    stoppedAtMs = juce::Time::getMillisecondCounter();
    stoppedUnasked = true;
}

void KelvoPluginHolder::timerCallback()
{
    if (! stoppedUnasked || closing)
        return;

    if (juce::Time::getMillisecondCounter() - stoppedAtMs.load() < stopNoticeDelayMs)
        return;

    // A device restarted (a change of setup), or the user is choosing one right now.
    if (isDeviceRunning() || dialog != nullptr)
    {
        stoppedUnasked = false;
        return;
    }

    stoppedUnasked = false;
    wmk::reportError (2, juce::String (__LINE__), sourceName,
                      "The audio device stopped. Choose one in MENU > Audio setup.", {});
}

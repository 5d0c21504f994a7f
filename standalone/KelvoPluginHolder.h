#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <functional>
#include <memory>

/** The standalone program's audio host: it makes the product's processor as a
    standalone plug-in, drives it from an audio device through a processor player, keeps
    the device setup and the processor state in the program's settings, and shows the
    "Audio Settings" dialog.

    When no device runs after start-up, or a device stops without the holder or the
    dialog asking (a JACK server ends, an interface is unplugged), the user is told
    through the error reporter; the program keeps running either way.

    Everything runs on the message thread except the device callbacks, which JUCE calls
    on the audio device's thread and which only forward to the player.
*/
class KelvoPluginHolder : public juce::AudioIODeviceCallback,
                          private juce::Timer
{
public:
    struct PluginInOuts { short numIns, numOuts; };

    /** Runs before the device manager is initialised; tests add device types there. */
    using DeviceTypeSetup = std::function<void (juce::AudioDeviceManager&)>;

    static constexpr int dialogWidth = 500, dialogHeight = 350;

    /** settings may be null: the holder then reads and writes nothing. */
    KelvoPluginHolder (juce::PropertySet* settings,
                       const juce::String& preferredDefaultDeviceName,
                       const juce::Array<PluginInOuts>& channelConfigurations,
                       DeviceTypeSetup deviceTypeSetup = {});
    ~KelvoPluginHolder() override;

    void createPlugin();
    void deletePlugin();

    /** Stores the processor state as "filterState" (the window's close button only). */
    void savePluginState();
    void reloadPluginState();

    void startPlaying();
    void stopPlaying();

    /** Opens the "Audio Settings" dialog, or brings the open one to the front. */
    void showAudioSettingsDialog();
    /** The dialog's content: a SettingsComponent of 500 x 350 for the device manager. */
    std::unique_ptr<juce::Component> createSettingsComponent();
    /** Closes the dialog if it is open. */
    void closeAudioSettingsDialog();
    /** The open dialog, or null. */
    juce::DialogWindow* getAudioSettingsDialog() const noexcept   { return dialog.getComponent(); }

    juce::AudioProcessor* getProcessor() const noexcept     { return processor.get(); }
    juce::AudioDeviceManager& getDeviceManager() noexcept   { return deviceManager; }
    juce::AudioProcessorPlayer& getPlayer() noexcept        { return player; }

    //==============================================================================
    /** The dialog's content: output channels of the device only, no inputs, no MIDI. */
    class SettingsComponent : public juce::Component
    {
    public:
        SettingsComponent (juce::AudioDeviceManager& deviceManager, int numOutputChannels);

        void paint (juce::Graphics&) override;
        void resized() override;

        juce::AudioDeviceSelectorComponent& getSelector() noexcept   { return selector; }

    private:
        juce::AudioDeviceSelectorComponent selector;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
    };

    //==============================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    void init (bool enableAudioInput, const juce::String& preferredDefaultDeviceName);
    void setupAudioDevices (bool enableAudioInput, const juce::String& preferredDefaultDeviceName);
    void shutDownAudioDevices();
    bool isDeviceRunning();
    int getNumOutputChannelsForDialog() const;
    void timerCallback() override;

    juce::PropertySet* settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::Array<PluginInOuts> channelConfiguration;
    DeviceTypeSetup deviceTypeSetup;

    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    juce::Component::SafePointer<juce::DialogWindow> dialog;

    // Written on whichever thread stops the device, read by the message thread's timer.
    std::atomic<bool> stoppedUnasked { false };
    std::atomic<juce::uint32> stoppedAtMs { 0 };
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoPluginHolder)
};

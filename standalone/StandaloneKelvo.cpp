#include "KelvoAudioProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

extern juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

/** Owns the processor and plays it through the default audio device. */
class KelvoPluginHolder
{
public:
    KelvoPluginHolder()
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        processor.reset (createPluginFilter());
        processor->enableAllBuses();
        processor->setRateAndBufferSizeDetails (44100.0, 512);
        processor->prepareToPlay (44100.0, 512);

        // No device is not an error: the program still runs.
        deviceManager.initialiseWithDefaultDevices (1, 2);
        player.setProcessor (processor.get());
        deviceManager.addAudioCallback (&player);
    }

    ~KelvoPluginHolder()
    {
        deviceManager.removeAudioCallback (&player);
        player.setProcessor (nullptr);
        deviceManager.closeAudioDevice();
        processor->releaseResources();
        processor.reset();
    }

private:
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
};

class KelvoStandaloneWindow : public juce::DocumentWindow
{
public:
    KelvoStandaloneWindow()
        : juce::DocumentWindow ("Kelvo", juce::Colours::black, juce::DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        setResizable (false, false);
        centreWithSize (640, 400);
        setVisible (true);
    }

    void closeButtonPressed() override
    {
        juce::JUCEApplicationBase::quit();
    }

private:
    KelvoPluginHolder holder;
};

class StandaloneKelvo : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override    { return "Kelvo"; }
    const juce::String getApplicationVersion() override { return "1.2.0"; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String&) override { window = std::make_unique<KelvoStandaloneWindow>(); }
    void shutdown() override                        { window.reset(); }
    void systemRequestedQuit() override             { quit(); }

private:
    std::unique_ptr<KelvoStandaloneWindow> window;
};

START_JUCE_APPLICATION (StandaloneKelvo)

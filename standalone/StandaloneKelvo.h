#pragma once

#include "KelvoStandaloneWindow.h"
#include "QuitSignalHandler.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

/** The standalone program: it opens the settings file (see StandaloneSettings), shows
    the main window, turns SIGINT and SIGTERM into a system quit request, and on
    shutdown deletes the window before saving the settings.

    Several instances may run at once; they share the settings file and the last one to
    save wins. Message thread only.
*/
class StandaloneKelvo : public juce::JUCEApplication
{
public:
    StandaloneKelvo() = default;

    const juce::String getApplicationName() override      { return "Kelvo"; }
    const juce::String getApplicationVersion() override   { return "1.2.0"; }
    bool moreThanOneInstanceAllowed() override            { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    /** {1 input, 2 outputs} then {2 inputs, 2 outputs}; the holder uses the first. */
    static juce::Array<KelvoPluginHolder::PluginInOuts> getChannelConfigurations();

    /** A new main window over the application's settings. */
    std::unique_ptr<KelvoStandaloneWindow> createWindow();

private:
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<KelvoStandaloneWindow> mainWindow;
    std::unique_ptr<QuitSignalHandler> quitSignals;
};

/*
 * Runs the standalone application on the message thread. initialise installs the quit-signal
 * handler, opens the settings and shows the window that createWindow builds over them. shutdown
 * tears these down in reverse and then saves. Quit requests from signals or the system go through
 * systemRequestedQuit, which clears modal components first.
 */
#include "StandaloneKelvo.h"

#include "StandaloneSettings.h"

#include "wmk_core/system_functions/folders.h"

void StandaloneKelvo::initialise (const juce::String&)
{
    // First, so that a signal arriving while the window is made still ends in shutdown().
    quitSignals = std::make_unique<QuitSignalHandler> ([this] { systemRequestedQuit(); });

    settings = StandaloneSettings::open (wmk::getStandaloneSettingsFile());
    mainWindow = createWindow();
    mainWindow->setVisible (true);
}

void StandaloneKelvo::shutdown()
{
    // Removed first so that no signal callback can reach systemRequestedQuit while the window and
    // settings are being torn down.
    quitSignals.reset();
    mainWindow.reset();

    if (settings != nullptr)
        settings->saveIfNeeded();
}

void StandaloneKelvo::systemRequestedQuit()
{
    // When modal components were dismissed, the quit is asked again 100 ms later through the
    // application instance, and skipped if none exists by then.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        // Let the cancelled components go away before asking again.
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }

    quit();
}

std::unique_ptr<KelvoStandaloneWindow> StandaloneKelvo::createWindow()
{
    return std::make_unique<KelvoStandaloneWindow> (
        getApplicationName(),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        settings.get(),
        juce::String(),
        getChannelConfigurations());
}

juce::Array<KelvoPluginHolder::PluginInOuts> StandaloneKelvo::getChannelConfigurations()
{
    return { KelvoPluginHolder::PluginInOuts { 1, 2 }, KelvoPluginHolder::PluginInOuts { 2, 2 } };
}

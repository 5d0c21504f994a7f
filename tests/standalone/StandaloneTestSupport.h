#pragma once

#include "KelvoPluginHolder.h"
#include "StandaloneKelvo.h"
#include "StandaloneSettings.h"

#include "processorbase/ReportProbe.h"
#include "support/FakeAudioDeviceType.h"
#include "support/JuceTestEnvironment.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/StationDirectoryServer.h"

#include "wmk_core/system_functions/folders.h"
#include "wmk_plugin/store/global_config.h"

#include <gtest/gtest.h>

namespace standalonetest
{
    inline juce::File settingsFile()   { return wmk::getStandaloneSettingsFile(); }
    inline juce::File keptFile()       { return settingsFile().getSiblingFile ("Wembrik_Kelvo_Standalone.settings.bad"); }

    /** Adds the fake device type first, which keeps JUCE's own types out. */
    inline KelvoPluginHolder::DeviceTypeSetup fakeDevices (bool offersDevice = true)
    {
        return [offersDevice] (juce::AudioDeviceManager& manager)
        {
            manager.addAudioDeviceType (std::make_unique<kelvotest::FakeAudioDeviceType> (offersDevice));
        };
    }

    inline juce::Array<KelvoPluginHolder::PluginInOuts> programChannels()   { return StandaloneKelvo::getChannelConfigurations(); }

    /** Each test starts without a standalone settings file or kept copies, and with the
        product's own settings pointing the directory at a closed loopback port, and
        the streaming library at an empty folder, so nothing leaves the machine. */
    struct StandaloneTest : ::testing::Test
    {
        StandaloneTest()
        {
            clean();
            emptyInstall.createDirectory();

            juce::ValueTree root ("store");
            wmk::GlobalConfig config (root);
            config.getConfigNode().setProperty ("server", closedServer, nullptr);
            config.write();
        }

        ~StandaloneTest() override
        {
            clean();
            wmk::getAppDataFolder().getChildFile ("settings.dat").deleteFile();
            emptyInstall.deleteRecursively();
        }

        static void clean()
        {
            for (auto& f : settingsFile().getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false,
                                                                               "Wembrik_Kelvo_Standalone*"))
                f.deleteRecursively();
        }

        const juce::String closedServer { "http://127.0.0.1:" + juce::String (kelvotest::StationDirectoryServer::unusedPort()) };
        const juce::File emptyInstall { juce::File::createTempFile ("no-library") };
        kelvotest::ScopedEnvironmentVariable install { "KELVO_INSTALL_DIR", emptyInstall.getFullPathName().toStdString() };
        pbtest::ReportProbe reports;
    };
}

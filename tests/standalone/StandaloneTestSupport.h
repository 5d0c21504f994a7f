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
#include "wmk_core/utils/xml_functions.h"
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

#include "wmk_plugin/processor/WembrikProcessor.h"
#include "wmk_plugin/store/value_tree_path.h"

namespace standalonetest
{
    inline wmk::WembrikProcessor& wembrik (KelvoPluginHolder& holder)
    {
        return *dynamic_cast<wmk::WembrikProcessor*> (holder.getProcessor());
    }

    inline juce::ValueTree node (KelvoPluginHolder& holder, const char* path)
    {
        return wmk::ValueTreePath (path, wembrik (holder).getStore().getStore()).resolveCreating();
    }

    inline juce::String stationUrl (KelvoPluginHolder& holder)   { return node (holder, "/current/other/url[value]")["value"].toString(); }
    inline juce::var volume (KelvoPluginHolder& holder)          { return node (holder, "/current/params/0/value[value]")["value"]; }
}

#include "support/UiTestSupport.h"

namespace standalonetest
{
    /** Writes a picture of the component to $KELVO_SNAPSHOT_DIR/<name>.png when that is
        set, so the views can be looked at; nothing otherwise. */
    inline void saveSnapshot (juce::Component& component, const juce::String& name)
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("KELVO_SNAPSHOT_DIR", {});
        if (folder.isEmpty())
            return;

        auto image = component.createComponentSnapshot (component.getLocalBounds());
        juce::File file (juce::File (folder).getChildFile (name + ".png"));
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

namespace standalonetest
{
    /** The reports of the standalone program itself; the processor has its own. */
    inline std::vector<pbtest::ReportProbe::Report> standaloneReports (const pbtest::ReportProbe& probe)
    {
        std::vector<pbtest::ReportProbe::Report> result;
        for (auto& r : probe.newReports())
            if (r.source.startsWith ("standalone/"))
                result.push_back (r);
        return result;
    }

    /** Whether a record with this text waits for the editor to show it. */
    inline bool isPending (const juce::String& text)
    {
        auto& pending = wmk::SystemErrorBuffer::getInstance()->pending;
        std::vector<wmk::ErrorRecord> seen;
        bool found = false;
        while (pending.size() > 0)
        {
            auto record = pending.first();
            found = found || record.text == text;
            pending.remove (record);
            seen.push_back (record);
        }
        for (auto& r : seen)
            pending.add (r);
        return found;
    }
}

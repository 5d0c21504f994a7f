#pragma once

#include "KelvoAudioProcessor.h"
#include "support/JuceTestEnvironment.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/StationDirectoryServer.h"

#include "wmk_core/system_functions/folders.h"
#include "wmk_plugin/presets/config_library_file.h"
#include "wmk_plugin/store/global_config.h"
#include "wmk_plugin/store/ui_definition.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace producttest
{
    inline juce::File settingsFile()   { return wmk::getAppDataFolder().getChildFile ("settings.dat"); }
    inline juce::File cacheFile()      { return wmk::getAppDataFolder().getChildFile ("cache.dat"); }
    inline juce::File userPresets()    { return wmk::LibraryPath ("$USER_LIBRARY_DIR/Presets/main").getFile(); }
    inline juce::File defaultClips()   { return wmk::getDocumentsFolder().getChildFile ("Kelvo Clips"); }

    /** Replaces the settings file by one holding exactly these settings. */
    inline void writeSettings (const juce::NamedValueSet& values)
    {
        settingsFile().deleteFile();
        juce::ValueTree root ("store");
        wmk::GlobalConfig config (root);
        for (const auto& v : values)
            config.getConfigNode().setProperty (v.name, v.value, nullptr);
        config.write();
    }

    /** Points KELVO_INSTALL_DIR at a folder while it lives. */
    struct InstallFolder
    {
        explicit InstallFolder (const juce::File& f) : variable ("KELVO_INSTALL_DIR", f.getFullPathName().toStdString()) {}
        kelvotest::ScopedEnvironmentVariable variable;
    };

    /** A clean start for each test: no settings, station cache, user presets or clips
        folder, a streaming-library folder that is empty, and a directory server on a
        closed loopback port, so nothing leaves the machine. */
    struct ProductTest : ::testing::Test
    {
        ProductTest()
        {
            clean();
            emptyInstall.createDirectory();
        }

        ~ProductTest() override
        {
            processor.reset();
            clean();
            emptyInstall.deleteRecursively();
        }

        void clean()
        {
            settingsFile().deleteFile();
            cacheFile().deleteFile();
            userPresets().deleteRecursively();
            defaultClips().deleteRecursively();
        }

        KelvoAudioProcessor& make()
        {
            processor = std::make_unique<KelvoAudioProcessor>();
            return *processor;
        }

        juce::var config (const char* key) const    { return processor->getStore().getConfig().getConfigNode()[key]; }
        juce::ValueTree current() const              { return processor->getStore().getStore().getChildWithName ("current"); }
        juce::String currentUrl() const              { return current().getChildWithName ("other").getChildWithName ("url")["value"].toString(); }
        juce::String currentName() const             { return current().getChildWithName ("__metadata")["name"].toString(); }

        void setUrl (const juce::String& url)
        {
            wmk::ValueTreePath ("/current/other/url[value]", processor->getStore().getStore()).resolveCreating().setProperty ("value", url, nullptr);
        }

        /** The state a host saves from an instance set to this address; the instance is gone afterwards. */
        juce::MemoryBlock savedStateWith (const juce::String& url)
        {
            make();
            setUrl (url);
            juce::MemoryBlock saved;
            processor->getStateInformation (saved);
            processor.reset();
            return saved;
        }

        const juce::String closedServer { "http://127.0.0.1:" + juce::String (kelvotest::StationDirectoryServer::unusedPort()) };
        const juce::File emptyInstall { juce::File::createTempFile ("no-library") };
        InstallFolder install { emptyInstall };
        std::unique_ptr<KelvoAudioProcessor> processor;
    };

    /** The first component node, depth first, whose property has this value (invalid when none). */
    inline juce::ValueTree findDefinitionNode (juce::ValueTree root, const juce::Identifier& property, const juce::String& value)
    {
        juce::ValueTree found;
        wmk::UiDefinition::forEachNode (root, [&] (const juce::String&, juce::ValueTree node)
        {
            if (node[property].toString() == value && ! found.isValid())
                found = node;
        }, [] (const juce::String&, juce::ValueTree) {});
        return found;
    }
}

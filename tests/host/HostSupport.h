#pragma once

// What every plug-in host case needs: the built plug-in files, a host that scans and
// loads them through JUCE's own hosting, and a loopback station directory.

#include "support/BuildPaths.h"
#include "support/StationDirectoryServer.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace hosttest
{

//==============================================================================
struct PluginFile
{
    const char* formatName;     // as juce::AudioPluginFormat::getName() gives it
    juce::File file;
};

inline PluginFile vst3File()
{
    // The module sits in Kelvo.vst3/Contents/<arch>/; hosts are given the bundle.
    return { "VST3", juce::File (kelvotest::build::vst3Binary).getParentDirectory().getParentDirectory().getParentDirectory() };
}

inline PluginFile vst2File() { return { "VST", juce::File (kelvotest::build::vst2Binary) }; }

inline std::string formatLabel (const ::testing::TestParamInfo<PluginFile>& info)
{
    return juce::String (info.param.formatName) == "VST3" ? "Vst3" : "Vst2";
}

//==============================================================================
inline juce::File appDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Wembrik/Kelvo");
}

/** A loopback station directory whose default station is the given address, and a
    settings file naming it as the server, written before any instance exists. The
    folder is emptied first, so no list or setting of an earlier case is carried over.
*/
class LoopbackDirectory
{
public:
    explicit LoopbackDirectory (const juce::String& defaultUrl, const juce::String& defaultName = "Default Loopback")
    {
        appDataFolder().deleteRecursively();
        appDataFolder().createDirectory();
        setDefaultStation (defaultUrl, defaultName);

        juce::XmlElement config ("config");
        config.setAttribute ("server", server.getServerAddress());
        EXPECT_TRUE (config.writeTo (appDataFolder().getChildFile ("settings.dat")));
    }

    /** Serves the list and leaves it in the cache, as a returning user has it: an
        instance then starts on the default station without waiting for a download. */
    void setDefaultStation (const juce::String& url, const juce::String& name)
    {
        const auto list = kelvotest::StationDirectoryServer::makePaddedStationList ({ { name, "A", url } });
        server.setBody ("/kelvo/source/list", list);
        kelvotest::writeStationCache (appDataFolder().getChildFile ("cache.dat"), list);
    }

    /** Settings of a user who has answered the crash-report question and seen the tour,
        so that the window opens on the plug-in's own controls. */
    void skipFirstOpeningQuestions()
    {
        const auto file = appDataFolder().getChildFile ("settings.dat");
        auto config = juce::parseXML (file);
        ASSERT_NE (config, nullptr);
        config->setAttribute ("send_crash_reports", 0);
        config->setAttribute ("RunTourOnOpen", 2);
        EXPECT_TRUE (config->writeTo (file));
    }

    bool hasRequested (const juce::String& pathAndQuery) const
    {
        for (const auto& line : server.getRequestLines())
            if (line.startsWith ("GET " + pathAndQuery + " ") || line.startsWith ("GET " + pathAndQuery + "&"))
                return true;
        return false;
    }

    kelvotest::StationDirectoryServer server;
};

/** A station address on which nothing listens: the plug-in tries it and stays silent. */
inline juce::String closedStation (const char* mount)
{
    return "http://127.0.0.1:" + juce::String (kelvotest::StationDirectoryServer::unusedPort()) + mount;
}

//==============================================================================
/** The host: its format manager outlives every instance made through it. */
class Host
{
public:
    Host() { formats.addDefaultFormats(); }

    juce::AudioPluginFormat* format (const char* name)
    {
        for (auto* f : formats.getFormats())
            if (f->getName() == name)
                return f;
        return nullptr;
    }

    /** The one plug-in type in the file, as a host's scan finds it. */
    std::unique_ptr<juce::PluginDescription> scan (const PluginFile& plugin)
    {
        auto* f = format (plugin.formatName);
        if (f == nullptr)
            return {};
        juce::OwnedArray<juce::PluginDescription> found;
        f->findAllTypesForFile (found, plugin.file.getFullPathName());
        if (found.size() != 1)
            return {};
        return std::make_unique<juce::PluginDescription> (*found[0]);
    }

    /** An instance as the host creates it; its buses must already be active, since a
        VST3 host may go by the buses' default flags alone. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::PluginDescription& description)
    {
        juce::String error;
        auto instance = formats.createPluginInstance (description, sampleRate, blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

private:
    juce::AudioPluginFormatManager formats;
};

inline bool isVst3 (const PluginFile& plugin) { return juce::String (plugin.formatName) == "VST3"; }

} // namespace hosttest

// The built plug-in files as a host meets them: scanned and instantiated through JUCE's
// own VST3 and VST 2 hosting, run on an audio thread of the host's, saved and restored.
// Every instance reaches only the loopback station directory written into its settings.

#include "support/IcecastFixture.h"
#include "support/JuceTestEnvironment.h"
#include "support/StationDirectoryServer.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace
{

//==============================================================================
struct PluginFile
{
    const char* formatName;     // as juce::AudioPluginFormat::getName() gives it
    juce::File file;
};

PluginFile vst3File()
{
    // The module sits in Kelvo.vst3/Contents/<arch>/; hosts are given the bundle.
    return { "VST3", juce::File (KELVO_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory() };
}

PluginFile vst2File() { return { "VST", juce::File (KELVO_VST2_FILE) }; }

std::string formatLabel (const ::testing::TestParamInfo<PluginFile>& info)
{
    return juce::String (info.param.formatName) == "VST3" ? "Vst3" : "Vst2";
}

//==============================================================================
juce::File appDataFolder()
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

    void setDefaultStation (const juce::String& url, const juce::String& name)
    {
        server.setBody ("/kelvo/source/list",
                        kelvotest::StationDirectoryServer::makePaddedStationList ({ { name, "A", url } }));
    }

    kelvotest::StationDirectoryServer server;
};

/** A station address on which nothing listens: the plug-in tries it and stays silent. */
juce::String closedStation (const char* mount)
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

    /** An instance with its buses switched on, as hosts do before playing: the
        processor's JUCE-default buses are not active by default, so a VST3 host that
        went by the default flags alone would give it no channels. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::PluginDescription& description)
    {
        juce::String error;
        auto instance = formats.createPluginInstance (description, sampleRate, blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        if (instance != nullptr)
            EXPECT_TRUE (instance->enableAllBuses());
        return instance;
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

private:
    juce::AudioPluginFormatManager formats;
};

//==============================================================================
/** Runs processBlock on a thread of its own, as a host's audio thread does, while the
    calling (message) thread keeps its loop running. Paced runs keep to real time.
    The sink sees every output block on the audio thread and may ask to stop.
*/
bool runBlocks (juce::AudioPluginInstance& instance, int maxBlocks, bool paced,
                const std::function<bool (const juce::AudioBuffer<float>&)>& sink)
{
    std::atomic<bool> finished { false }, stoppedBySink { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, instance.getTotalNumOutputChannels()), Host::blockSize);
        juce::MidiBuffer midi;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const double blockMs = 1000.0 * Host::blockSize / Host::sampleRate;

        for (int n = 0; n < maxBlocks; ++n)
        {
            buffer.clear();
            midi.clear();
            instance.processBlock (buffer, midi);

            if (sink (buffer))
            {
                stoppedBySink = true;
                break;
            }

            if (paced)
            {
                const auto ahead = start + (n + 1) * blockMs - juce::Time::getMillisecondCounterHiRes();
                if (ahead > 1.0)
                    std::this_thread::sleep_for (std::chrono::microseconds ((int) (ahead * 1000.0)));
            }
        }
        finished = true;
    });

    kelvotest::pumpUntil ([&] { return finished.load(); }, 1000 * 1000);
    audio.join();
    return stoppedBySink;
}

//==============================================================================
/** The plug-in's own state inside what the host saves: the chunk of a VST 2 bank, the
    component state inside the VST3 host's wrapper. */
juce::MemoryBlock productState (juce::AudioPluginInstance& instance, const PluginFile& plugin)
{
    juce::MemoryBlock result;

    if (juce::String (plugin.formatName) == "VST")
    {
        juce::VSTPluginFormat::getChunkData (&instance, result, false);
        return result;
    }

    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            result.fromBase64Encoding (component->getAllSubText());

    return result;
}

/** "/current/other/url[value]" of the plug-in's state; "<none>" when the state has no such node. */
juce::String stationUrlIn (const juce::MemoryBlock& state)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr)
        return "<unreadable state>";

    const juce::XmlElement* current = xml->hasTagName ("current") ? xml.get() : xml->getChildByName ("current");
    if (current == nullptr)
        return "<none>";

    if (auto* other = current->getChildByName ("other"))
        if (auto* url = other->getChildByName ("url"))
            return url->getStringAttribute ("value", "<none>");

    return "<none>";
}

juce::String stationUrlOf (juce::AudioPluginInstance& instance, const PluginFile& plugin)
{
    return stationUrlIn (productState (instance, plugin));
}

//==============================================================================
class PluginBinaries : public ::testing::TestWithParam<PluginFile>
{
protected:
    Host host;
};

INSTANTIATE_TEST_SUITE_P (Formats, PluginBinaries, ::testing::Values (vst3File(), vst2File()), formatLabel);

TEST_P (PluginBinaries, ScansLoadsAndRunsAsAStereoEffectWithoutEditor)
{
    LoopbackDirectory directory (closedStation ("/identity.mp3"));

    const auto description = host.scan (GetParam());
    ASSERT_NE (description, nullptr) << GetParam().file.getFullPathName();
    EXPECT_EQ (description->name, "Kelvo");
    EXPECT_EQ (description->manufacturerName, "Quillmart");
    EXPECT_FALSE (description->isInstrument);

    auto instance = host.load (*description);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Kelvo");
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    // A host asking for an editor gets none.
    EXPECT_FALSE (instance->hasEditor());
    EXPECT_EQ (instance->createEditorIfNeeded(), nullptr);

    instance->prepareToPlay (Host::sampleRate, Host::blockSize);

    // Radio keeps sounding without input: hosts must never cut the plug-in off.
    EXPECT_EQ (instance->getTailLengthSeconds(), std::numeric_limits<double>::infinity());

    int blocks = 0;
    bool finite = true;
    runBlocks (*instance, 500, false, [&] (const juce::AudioBuffer<float>& out)
    {
        ++blocks;
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                finite = finite && std::isfinite (out.getSample (ch, i));
        return false;
    });
    EXPECT_EQ (blocks, 500);
    EXPECT_TRUE (finite);

    instance->releaseResources();

    const auto state = productState (*instance, GetParam());
    ASSERT_GE (state.getSize(), 8u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (state.getData()), 4), "VC2!");
}

} // namespace

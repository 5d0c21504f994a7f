// The built plug-in files as a host meets them: scanned and instantiated through JUCE's
// own VST3 and VST 2 hosting, run on an audio thread of the host's, saved and restored.
// Every instance reaches only the loopback station directory written into its settings.

#include "support/BuildPaths.h"
#include "support/IcecastFixture.h"
#include "support/JuceTestEnvironment.h"
#include "support/StationDirectoryServer.h"
#include "support/ToneFrequency.h"
#include "support/ToneStation.h"
#include "streamlib/ModuleReferences.h"
#include "HostSupport.h"
#include "XWindowTree.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <pluginterfaces/vst2.x/aeffectx.h>
#include <sanitizer/lsan_interface.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{

using namespace hosttest;

//==============================================================================
/** A host's audio thread: runs processBlock on a thread of its own until it is
    destroyed, maxBlocks have run or the sink asks to stop, paced to real time or as
    fast as it goes. The sink sees every output block on that thread. The message
    thread (the test's) stays free to run its loop meanwhile.
*/
class HostAudioThread
{
public:
    using Sink = std::function<bool (const juce::AudioBuffer<float>&)>;

    HostAudioThread (juce::AudioPluginInstance& p, bool pacedToRealTime, int maxBlocksToRun = std::numeric_limits<int>::max(), Sink s = {})
        : instance (p), paced (pacedToRealTime), maxBlocks (maxBlocksToRun), sink (std::move (s))
    {
        instance.prepareToPlay (Host::sampleRate, Host::blockSize);
        thread = std::thread ([this] { run(); });
    }

    ~HostAudioThread()
    {
        stopping = true;
        thread.join();
        instance.releaseResources();
    }

    bool isFinished() const noexcept        { return finished; }
    bool wasStoppedBySink() const noexcept  { return stoppedBySink; }
    int getBlocksRun() const noexcept       { return blocksRun; }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, instance.getTotalNumOutputChannels()), Host::blockSize);
        juce::MidiBuffer midi;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const double blockMs = 1000.0 * Host::blockSize / Host::sampleRate;

        for (int n = 0; n < maxBlocks && ! stopping; ++n)
        {
            buffer.clear();
            midi.clear();
            instance.processBlock (buffer, midi);
            ++blocksRun;

            if (sink && sink (buffer))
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
    }

    juce::AudioPluginInstance& instance;
    const bool paced;
    const int maxBlocks;
    Sink sink;
    std::atomic<bool> stopping { false }, finished { false }, stoppedBySink { false };
    std::atomic<int> blocksRun { 0 };
    std::thread thread;
};

/** Runs blocks until maxBlocks or the sink stops them; true when the sink did. */
bool runBlocks (juce::AudioPluginInstance& instance, int maxBlocks, bool paced, HostAudioThread::Sink sink)
{
    HostAudioThread audio (instance, paced, maxBlocks, std::move (sink));
    kelvotest::pumpUntil ([&] { return audio.isFinished(); }, 1000 * 1000);
    return audio.wasStoppedBySink();
}

//==============================================================================
/** The plug-in's own state inside what JUCE's VST3 host saves of an instance. */
juce::MemoryBlock componentStateIn (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock result;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            result.fromBase64Encoding (component->getAllSubText());

    return result;
}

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
    return componentStateIn (hostState);
}

/** An attribute below "/current" of the plug-in's state; "<none>" when it is missing. */
juce::String currentAttribute (const juce::MemoryBlock& state, const juce::StringArray& path, const char* attribute)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr)
        return "<unreadable state>";

    const juce::XmlElement* node = xml->hasTagName ("current") ? xml.get() : xml->getChildByName ("current");
    for (const auto& name : path)
        if (node != nullptr)
            node = node->getChildByName (name);

    return node != nullptr ? node->getStringAttribute (attribute, "<none>") : "<none>";
}

juce::String stationUrlIn (const juce::MemoryBlock& state)
{
    return currentAttribute (state, { "other", "url" }, "value");
}

juce::String stationUrlOf (juce::AudioPluginInstance& instance, const PluginFile& plugin)
{
    return stationUrlIn (productState (instance, plugin));
}

//==============================================================================
class PluginBinaries : public ::testing::TestWithParam<PluginFile>
{
protected:
    /** A new instance on a loopback directory whose default station is closed; null
        (with a failure) when it cannot be made. */
    std::unique_ptr<juce::AudioPluginInstance> loadOnClosedStation (const char* mount, bool skipQuestions = false)
    {
        directory = std::make_unique<LoopbackDirectory> (closedStation (mount));
        if (skipQuestions)
            directory->skipFirstOpeningQuestions();

        const auto description = host.scan (GetParam());
        EXPECT_NE (description, nullptr);
        return description != nullptr ? host.load (*description) : nullptr;
    }

    Host host;
    std::unique_ptr<LoopbackDirectory> directory;
};

INSTANTIATE_TEST_SUITE_P (Formats, PluginBinaries, ::testing::Values (vst3File(), vst2File()), formatLabel);

TEST_P (PluginBinaries, ScansLoadsAndRunsAsAStereoEffectWithEditor)
{
    LoopbackDirectory directory (closedStation ("/identity.mp3"));

    const auto description = host.scan (GetParam());
    ASSERT_NE (description, nullptr) << GetParam().file.getFullPathName();
    EXPECT_EQ (description->name, "Kelvo");
    EXPECT_EQ (description->manufacturerName, "Quillmart");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);

    auto instance = host.load (*description);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Kelvo");
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    const auto& parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), 3);
    EXPECT_EQ (parameters[0]->getName (64), "Volume");
    EXPECT_EQ (parameters[1]->getName (64), "Mute");
    EXPECT_EQ (parameters[2]->getName (64), "Vintage");

    // The product inside the file is the whole one: it asks the directory at start.
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return directory.hasRequested ("/kelvo/source/list"); }, 20000))
        << directory.server.getRequestLines().joinIntoString ("\n");
    EXPECT_TRUE (directory.hasRequested ("/kelvo/confirm_supported_version?version=1.2.0"));

    // Hosts offer the plug-in's own window.
    EXPECT_TRUE (instance->hasEditor());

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

    // Radio keeps sounding without input: hosts must never cut the plug-in off.
    EXPECT_EQ (instance->getTailLengthSeconds(), std::numeric_limits<double>::infinity());

    const auto state = productState (*instance, GetParam());
    ASSERT_GE (state.getSize(), 8u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (state.getData()), 4), "VC2!");
}

// A host scans the file, then instantiates it, and for the next project does both again,
// each time after the last instance went away: the plug-in keeps one reference on the
// streaming library, and nothing it made is left where nothing can reach it.
TEST_P (PluginBinaries, ScanningThenInstantiatingAgainOpensTheLibraryOnceAndLeaksNothing)
{
    LoopbackDirectory directory (closedStation ("/again.mp3"));
    const std::string library = juce::File (kelvotest::build::streamlibStageDir).getChildFile ("libbass.so").getFullPathName().toStdString();

    int references = 0;
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        const auto description = host.scan (GetParam());
        ASSERT_NE (description, nullptr);
        auto instance = host.load (*description);
        ASSERT_NE (instance, nullptr);
        runBlocks (*instance, 20, false, [] (const juce::AudioBuffer<float>&) { return false; });

        if (round == 0)
            references = kelvotest::moduleReferences (library);
        EXPECT_GE (references, 1);
        EXPECT_EQ (kelvotest::moduleReferences (library), references) << "the library opened again";
    }

    EXPECT_EQ (__lsan_do_recoverable_leak_check(), 0) << "unreachable memory after four scans and instances (report above)";
}

//==============================================================================
/** Whatever the host holds of an instance; for failure messages. */
juce::String describeState (juce::AudioPluginInstance& instance, const PluginFile& plugin)
{
    const auto state = productState (instance, plugin);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        return xml->toString().substring (0, 4000);
    return "<no readable state, " + juce::String ((int) state.getSize()) + " bytes>";
}

bool waitForStation (juce::AudioPluginInstance& instance, const PluginFile& plugin, const juce::String& url)
{
    return kelvotest::pumpUntil ([&] { return stationUrlOf (instance, plugin) == url; }, 20000);
}

/** "/current/params/0/value[value]": the Volume gain the state holds. */
double volumeGainIn (const juce::MemoryBlock& state)
{
    return currentAttribute (state, { "params", "0", "value" }, "value").getDoubleValue();
}

TEST_P (PluginBinaries, SecondInstanceRestoresTheSavedStationAndVolume)
{
    const auto& plugin = GetParam();
    const auto alpha = closedStation ("/alpha.mp3"), beta = closedStation ("/beta.mp3");
    LoopbackDirectory directory (alpha, "Default Alpha");

    const auto description = host.scan (plugin);
    ASSERT_NE (description, nullptr);

    // Normalised 0.25 on Volume's skewed 0..2 range is a gain of 2 * 0.25^2.
    constexpr float savedVolume = 0.25f;
    constexpr double savedGain = 0.125;

    juce::MemoryBlock saved;
    {
        auto first = host.load (*description);
        ASSERT_NE (first, nullptr);
        HostAudioThread audio (*first, true);
        ASSERT_TRUE (waitForStation (*first, plugin, alpha)) << describeState (*first, plugin);

        // The host's change must reach the processor (in VST3 through the audio
        // thread's parameter queue) and so the state the host saves.
        auto* volume = first->getParameters()[0];
        volume->beginChangeGesture();
        volume->setValueNotifyingHost (savedVolume);
        volume->endChangeGesture();
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return std::abs (volumeGainIn (productState (*first, plugin)) - savedGain) < 1.0e-3; }, 5000))
            << describeState (*first, plugin);

        // What a host writes into its project when the user saves.
        first->getStateInformation (saved);
    }
    ASSERT_GT (saved.getSize(), 0u);

    // The reopened project's instance starts on another default station first.
    directory.setDefaultStation (beta, "Default Beta");

    auto second = host.load (*description);
    ASSERT_NE (second, nullptr);
    HostAudioThread audio (*second, true);
    ASSERT_TRUE (waitForStation (*second, plugin, beta)) << describeState (*second, plugin);
    auto* volume = second->getParameters()[0];
    ASSERT_GT (std::abs (volume->getValue() - savedVolume), 1.0e-2f) << "the fresh instance already has the saved volume";

    second->setStateInformation (saved.getData(), (int) saved.getSize());

    // The host reads the restored Volume straight away, and the state it saves meanwhile
    // agrees; the station follows once the plug-in's message thread has run.
    EXPECT_NEAR (volume->getValue(), savedVolume, 1.0e-4f);
    EXPECT_NEAR (volumeGainIn (productState (*second, plugin)), savedGain, 1.0e-3);
    EXPECT_TRUE (waitForStation (*second, plugin, alpha)) << describeState (*second, plugin);
    EXPECT_NEAR (volume->getValue(), savedVolume, 1.0e-4f);
    EXPECT_NEAR (volumeGainIn (productState (*second, plugin)), savedGain, 1.0e-3);
}

//==============================================================================
/** The normalised value the product's host parameter i gives for a plain value:
    Volume is 0..2 with skew 0.5, Mute and Vintage are 0..1. */
float normalisedOf (int index, double plain)
{
    return index == 0 ? (float) std::sqrt (juce::jmax (0.0, plain) / 2.0) : (float) plain;
}

/** The host-normalised values of the three parameters inside a state blob. */
std::array<float, 3> parametersIn (const juce::MemoryBlock& state)
{
    std::array<float, 3> result {};
    for (int i = 0; i < 3; ++i)
        result[(size_t) i] = normalisedOf (i, currentAttribute (state, { "params", juce::String (i), "value" }, "value").getDoubleValue());
    return result;
}

std::array<float, 3> randomValues (juce::Random& random)
{
    return { random.nextFloat(), random.nextFloat(), random.nextFloat() };
}

juce::String describe (const std::array<float, 3>& v)
{
    return juce::String (v[0], 5) + " " + juce::String (v[1], 5) + " " + juce::String (v[2], 5);
}

/** Sets the three parameters as a host does and waits until the plug-in holds them.
    With an audio thread, also until two more blocks have run: JUCE's VST3 host gives the
    plug-in's controller the values at once but its processor only with a later block,
    and a restore made before that block would see the older change arrive after it. */
bool setParametersAndWait (juce::AudioPluginInstance& instance, const PluginFile& plugin, const std::array<float, 3>& values,
                           const HostAudioThread* audio = nullptr)
{
    const auto blocksBefore = audio != nullptr ? audio->getBlocksRun() : 0;

    for (int i = 0; i < 3; ++i)
        instance.getParameters()[i]->setValueNotifyingHost (values[(size_t) i]);

    return kelvotest::pumpUntil ([&]
    {
        if (audio != nullptr && audio->getBlocksRun() < blocksBefore + 2)
            return false;

        const auto held = parametersIn (productState (instance, plugin));
        for (int i = 0; i < 3; ++i)
            if (std::abs (held[(size_t) i] - values[(size_t) i]) > 1.0e-4f)
                return false;
        return true;
    }, 5000);
}

std::array<float, 3> hostValues (juce::AudioPluginInstance& instance)
{
    return { instance.getParameters()[0]->getValue(), instance.getParameters()[1]->getValue(), instance.getParameters()[2]->getValue() };
}

// As the strictest plug-in validator checks state restoration: a host reads every
// parameter straight after restoring, on the message thread or off it, and later.
TEST_P (PluginBinaries, RestoredParametersReadBackAtOnce)
{
    const auto& plugin = GetParam();
    LoopbackDirectory directory (closedStation ("/restore.mp3"));
    const auto description = host.scan (plugin);
    ASSERT_NE (description, nullptr);
    auto instance = host.load (*description);
    ASSERT_NE (instance, nullptr);
    HostAudioThread audio (*instance, true);

    for (const bool offTheMessageThread : { false, true })
    {
        for (const int seed : { 1, 7, 42 })
        {
            SCOPED_TRACE ((offTheMessageThread ? "off the message thread, seed " : "on the message thread, seed ") + std::to_string (seed));
            juce::Random random (seed);

            const auto savedValues = randomValues (random);
            ASSERT_TRUE (setParametersAndWait (*instance, plugin, savedValues, &audio)) << describeState (*instance, plugin);
            juce::MemoryBlock saved;
            instance->getStateInformation (saved);

            ASSERT_TRUE (setParametersAndWait (*instance, plugin, randomValues (random), &audio)) << describeState (*instance, plugin);

            std::array<float, 3> readAtOnce {};

            if (offTheMessageThread)
            {
                // JUCE's VST3 host locks the message thread for the call, so that one
                // keeps running its loop while the restore is made elsewhere.
                std::atomic<bool> done { false };
                std::thread restorer ([&]
                {
                    instance->setStateInformation (saved.getData(), (int) saved.getSize());
                    readAtOnce = hostValues (*instance);
                    done = true;
                });
                kelvotest::pumpUntil ([&] { return done.load(); }, 10000);
                restorer.join();
            }
            else
            {
                instance->setStateInformation (saved.getData(), (int) saved.getSize());
                readAtOnce = hostValues (*instance);
            }

            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR (readAtOnce[(size_t) i], savedValues[(size_t) i], 1.0e-4f)
                    << "parameter " << i << ", read " << describe (readAtOnce) << ", saved " << describe (savedValues);

            // Once the plug-in's message thread has applied the state (and its 50 ms
            // sync has run), the values hold and the state the host saves agrees.
            kelvotest::pumpFor (200);
            const auto later = hostValues (*instance);
            const auto inState = parametersIn (productState (*instance, plugin));

            for (int i = 0; i < 3; ++i)
            {
                EXPECT_NEAR (later[(size_t) i], savedValues[(size_t) i], 1.0e-4f) << "parameter " << i << " after the apply";
                EXPECT_NEAR (inState[(size_t) i], later[(size_t) i], 1.0e-4f) << "parameter " << i << " in the saved state";
            }
        }
    }
}

//==============================================================================

/** A host's window around a plug-in's editor, on the desktop from construction. The
    host owns the editor: deleting it is how the plug-in learns its window has closed,
    and that happens before the host's window goes, as hosts do it.
*/
class HostEditorWindow
{
public:
    HostEditorWindow (juce::AudioPluginInstance& instance, const PluginFile& pluginFile)
        : plugin (pluginFile),
          window ("Kelvo in a host", juce::Colours::black, 0)
    {
        editor.reset (instance.createEditorIfNeeded());
        if (editor == nullptr)
            return;

        window.setUsingNativeTitleBar (false);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
    }

    ~HostEditorWindow()
    {
        window.clearContentComponent();
        editor.reset();
    }

    juce::AudioProcessorEditor* getEditor() const noexcept   { return editor.get(); }

    /** The X window the host handed the plug-in to open its own in: the embedding
        component's in VST3, the host window itself in VST 2; 0 while there is none. */
    unsigned long handedWindow() const
    {
        if (editor == nullptr)
            return 0;

        if (! isVst3 (plugin))
            return (unsigned long) (juce::pointer_sized_int) window.getWindowHandle();

        for (auto* child : editor->getChildren())
            if (auto* embedding = dynamic_cast<juce::XEmbedComponent*> (child))
                return embedding->getHostWindowID();

        return 0;
    }

    /** The plug-in's own X window, once shown inside the handed one; 0 before. */
    unsigned long pluginWindow (const XWindowTree& tree) const
    {
        const auto children = tree.shownChildrenOf (handedWindow());
        return children.empty() ? 0 : children.front();
    }

private:
    const PluginFile plugin;
    juce::DocumentWindow window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

juce::String describe (XWindowTree::Size size)
{
    return juce::String (size.width) + "x" + juce::String (size.height);
}

juce::String describe (const juce::Component& component)
{
    return describe (XWindowTree::Size { component.getWidth(), component.getHeight() });
}

/** Waits until the plug-in's X window shows at the size; false with what it has then. */
::testing::AssertionResult pluginWindowReaches (const HostEditorWindow& window, const XWindowTree& tree, XWindowTree::Size size)
{
    if (kelvotest::pumpUntil ([&] { return tree.sizeOf (window.pluginWindow (tree)) == size; }, 20000))
        return ::testing::AssertionSuccess();

    const auto shown = window.pluginWindow (tree);
    return ::testing::AssertionFailure() << "the plug-in's X window is " << (shown == 0 ? juce::String ("not shown")
                                                                                        : describe (tree.sizeOf (shown)))
                                         << ", not " << describe (size);
}

TEST_P (PluginBinaries, EditorOpensInTheHostWindowAndClosesWhileBlocksRun)
{
    const auto& plugin = GetParam();
    const auto first = closedStation ("/window.mp3"), other = closedStation ("/other.mp3");
    LoopbackDirectory directory (other, "Default Other");
    const auto description = host.scan (plugin);
    ASSERT_NE (description, nullptr);

    // What a host saved of an instance on another station, restored at the end.
    juce::MemoryBlock otherState;
    {
        auto earlier = host.load (*description);
        ASSERT_NE (earlier, nullptr);
        ASSERT_TRUE (waitForStation (*earlier, plugin, other)) << describeState (*earlier, plugin);
        earlier->getStateInformation (otherState);
    }

    directory.setDefaultStation (first, "Default Window");
    auto instance = host.load (*description);
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (waitForStation (*instance, plugin, first)) << describeState (*instance, plugin);

    XWindowTree tree;
    ASSERT_TRUE (tree.isConnected());

    HostAudioThread audio (*instance, true);

    // The first opening and three reopenings, each a new host window.
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE ("opening " + std::to_string (round + 1));
        const int blocksAtOpen = audio.getBlocksRun();
        int blocksAtClose = 0;
        {
            HostEditorWindow window (*instance, plugin);
            ASSERT_NE (window.getEditor(), nullptr);
            ASSERT_TRUE (pluginWindowReaches (window, tree, { 900, 290 }));
            EXPECT_EQ (describe (*window.getEditor()), "900x290");

            // A VST3 host asks the plug-in which size it may take; VST 2 has no way to ask.
            if (round == 0 && isVst3 (plugin))
            {
                struct Resize { int width, height; XWindowTree::Size held; };
                for (const auto& r : { Resize { 5000, 100, { 3000, 290 } }, Resize { 100, 1000, { 900, 480 } } })
                {
                    SCOPED_TRACE ("host asks " + std::to_string (r.width) + "x" + std::to_string (r.height));
                    window.getEditor()->setSize (r.width, r.height);
                    EXPECT_EQ (describe (*window.getEditor()), describe (r.held));
                    EXPECT_TRUE (pluginWindowReaches (window, tree, r.held));
                }
            }

            EXPECT_TRUE (kelvotest::pumpUntil ([&] { return audio.getBlocksRun() > blocksAtOpen + 10; }, 10000))
                << audio.getBlocksRun() << " blocks, " << blocksAtOpen << " at the opening";
            blocksAtClose = audio.getBlocksRun();
        }

        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return audio.getBlocksRun() > blocksAtClose + 10; }, 10000))
            << audio.getBlocksRun() << " blocks, " << blocksAtClose << " at the close";
        ASSERT_FALSE (audio.isFinished());
    }

    // With its window gone the plug-in runs its own message loop again: a station
    // restored by the host is still taken up.
    instance->setStateInformation (otherState.getData(), (int) otherState.getSize());
    EXPECT_TRUE (waitForStation (*instance, plugin, other)) << describeState (*instance, plugin);
}

//==============================================================================
/** Runs a call on a thread of its own while the test's thread keeps its message loop
    going (JUCE's VST3 host locks that loop for a state call); false when it has not
    returned within the time. */
bool callOnAnotherThread (const std::function<void()>& call, int timeoutMs = 10000)
{
    std::atomic<bool> done { false };
    std::thread worker ([&] { call(); done = true; });
    const auto returned = kelvotest::pumpUntil ([&] { return done.load(); }, timeoutMs);
    worker.join();
    return returned;
}

::testing::AssertionResult holdsValues (const juce::MemoryBlock& state, const std::array<float, 3>& expected)
{
    const auto held = parametersIn (state);
    for (int i = 0; i < 3; ++i)
        if (std::abs (held[(size_t) i] - expected[(size_t) i]) > 1.0e-4f)
            return ::testing::AssertionFailure() << "the state holds " << describe (held) << ", the host set " << describe (expected);
    return ::testing::AssertionSuccess();
}

// A project saved straight after an automation move or a scripted set keeps that value,
// whichever thread the host saves on.
TEST_P (PluginBinaries, ASaveRightAfterASetHoldsTheValuesSet)
{
    const auto& plugin = GetParam();
    auto instance = loadOnClosedStation ("/set-then-save.mp3");
    ASSERT_NE (instance, nullptr);

    const auto setAll = [&] (const std::array<float, 3>& values)
    {
        for (int i = 0; i < 3; ++i)
            instance->getParameters()[i]->setValueNotifyingHost (values[(size_t) i]);
    };

    for (int seed = 1; seed <= 30; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        juce::Random random (seed);

        const auto onMessageThread = randomValues (random);
        setAll (onMessageThread);
        EXPECT_TRUE (holdsValues (productState (*instance, plugin), onMessageThread)) << "saved on the message thread";

        const auto elsewhere = randomValues (random);
        setAll (elsewhere);
        juce::MemoryBlock state;
        ASSERT_TRUE (callOnAnotherThread ([&] { state = productState (*instance, plugin); }));
        EXPECT_TRUE (holdsValues (state, elsewhere)) << "saved on another thread";
    }
}

/** Every value and gesture the host hears of one parameter, in order; any thread. */
class ParameterEar : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterEar (juce::AudioProcessorParameter& p) : parameter (p)  { parameter.addListener (this); }
    ~ParameterEar() override                                                 { parameter.removeListener (this); }

    juce::StringArray getEvents() const
    {
        const juce::ScopedLock sl (lock);
        return events;
    }

    std::vector<float> getValues() const
    {
        const juce::ScopedLock sl (lock);
        return values;
    }

private:
    void parameterValueChanged (int, float value) override
    {
        const juce::ScopedLock sl (lock);
        events.add ("change " + juce::String (value, 4));
        values.push_back (value);
    }

    void parameterGestureChanged (int, bool starting) override
    {
        const juce::ScopedLock sl (lock);
        events.add (starting ? "begin" : "end");
    }

    juce::AudioProcessorParameter& parameter;
    juce::CriticalSection lock;
    juce::StringArray events;
    std::vector<float> values;
};

// A host that loads a project and at once applies automation keeps the automation: the
// restore's later apply on the plug-in's message thread must not move it back.
TEST_P (PluginBinaries, AHostChangeRightAfterARestoreHolds)
{
    const auto& plugin = GetParam();
    auto instance = loadOnClosedStation ("/restore-then-set.mp3");
    ASSERT_NE (instance, nullptr);
    auto* volume = instance->getParameters()[0];

    constexpr float restored = 0.3f, set = 0.7f;
    ASSERT_TRUE (setParametersAndWait (*instance, plugin, { restored, 0.0f, 0.0f }));
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    ASSERT_TRUE (setParametersAndWait (*instance, plugin, { 0.5f, 1.0f, 1.0f }));

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round + 1));
        ParameterEar ear (*volume);

        instance->setStateInformation (saved.getData(), (int) saved.getSize());
        volume->setValueNotifyingHost (set);
        EXPECT_NEAR (volumeGainIn (productState (*instance, plugin)), 2.0 * set * set, 1.0e-3) << "saved at once: " << describeState (*instance, plugin);

        kelvotest::pumpFor (300);
        EXPECT_NEAR (volume->getValue(), set, 1.0e-4f);
        EXPECT_NEAR (volumeGainIn (productState (*instance, plugin)), 2.0 * set * set, 1.0e-3) << describeState (*instance, plugin);

        // The host's own change is heard first; the restored value may come before it,
        // never after it.
        const auto heard = ear.getValues();
        const auto firstSet = std::find_if (heard.begin(), heard.end(), [] (float v) { return std::abs (v - set) < 1.0e-4f; });
        ASSERT_NE (firstSet, heard.end());
        EXPECT_TRUE (std::none_of (firstSet, heard.end(), [] (float v) { return std::abs (v - set) >= 1.0e-4f; }))
            << ear.getEvents().joinIntoString (", ");

        volume->setValueNotifyingHost (0.5f);
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return std::abs (parametersIn (productState (*instance, plugin))[0] - 0.5f) < 1.0e-4f; }, 5000));
    }
}

//==============================================================================
/** The host parameters as they must read after a restore: those inside the state. */
::testing::AssertionResult readsValues (const std::array<float, 3>& read, const std::array<float, 3>& expected)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs (read[(size_t) i] - expected[(size_t) i]) > 1.0e-4f)
            return ::testing::AssertionFailure() << "the host reads " << describe (read) << ", it restored " << describe (expected);
    return ::testing::AssertionSuccess();
}

/** The host's own calls on the message thread (the test's), or on a thread of the host's
    while the test's thread keeps its message loop going. */
struct HostThread
{
    bool elsewhere;
    const char* name;
};

/** A plug-in file, with or without its editor open in a host window. */
struct RestoreCase
{
    PluginFile plugin;
    bool editorOpen;
};

std::string restoreCaseLabel (const ::testing::TestParamInfo<RestoreCase>& info)
{
    return (isVst3 (info.param.plugin) ? std::string ("Vst3") : std::string ("Vst2"))
         + (info.param.editorOpen ? "EditorOpen" : "EditorClosed");
}

/** Restores and reads back in the orders a strict validator and a scripted host use. */
class PluginBinariesRestore : public ::testing::TestWithParam<RestoreCase>
{
protected:
    void SetUp() override
    {
        directory = std::make_unique<LoopbackDirectory> (closedStation ("/restore-order.mp3"));
        directory->skipFirstOpeningQuestions();
        const auto description = host.scan (plugin());
        ASSERT_NE (description, nullptr);
        instance = host.load (*description);
        ASSERT_NE (instance, nullptr);

        if (GetParam().editorOpen)
        {
            window = std::make_unique<HostEditorWindow> (*instance, plugin());
            ASSERT_NE (window->getEditor(), nullptr);
            ASSERT_TRUE (pluginWindowReaches (*window, tree, { 900, 290 }));
        }
    }

    void TearDown() override
    {
        window.reset();
        instance.reset();
    }

    const PluginFile& plugin() const   { return GetParam().plugin; }

    /** What a host saves: the chunk in VST 2, JUCE's VST3 host its own wrapper. */
    juce::MemoryBlock save()
    {
        juce::MemoryBlock state;

        if (isVst3 (plugin()))
            instance->getStateInformation (state);
        else
            juce::VSTPluginFormat::getChunkData (instance.get(), state, false);

        return state;
    }

    /** The plug-in's own state inside what save() gave. */
    juce::MemoryBlock productStateIn (const juce::MemoryBlock& saved) const
    {
        return isVst3 (plugin()) ? componentStateIn (saved) : saved;
    }

    void restore (const juce::MemoryBlock& saved)
    {
        if (isVst3 (plugin()))
            instance->setStateInformation (saved.getData(), (int) saved.getSize());
        else
            juce::VSTPluginFormat::setChunkData (instance.get(), saved.getData(), (int) saved.getSize(), false);
    }

    void setAll (const std::array<float, 3>& values)
    {
        for (int i = 0; i < 3; ++i)
            instance->getParameters()[i]->setValue (values[(size_t) i]);
    }

    Host host;
    std::unique_ptr<LoopbackDirectory> directory;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    XWindowTree tree;
    std::unique_ptr<HostEditorWindow> window;
};

INSTANTIATE_TEST_SUITE_P (Formats, PluginBinariesRestore,
                          ::testing::Values (RestoreCase { vst3File(), true }, RestoreCase { vst3File(), false },
                                             RestoreCase { vst2File(), true }, RestoreCase { vst2File(), false }),
                          restoreCaseLabel);

// The strictest validator's order: from its own thread it sets one parameter, has the
// message thread restore the state saved at the start, and reads straight away.
TEST_P (PluginBinariesRestore, TheValidatorsOrderReadsTheRestoredStateAtOnce)
{
    juce::MemoryBlock original;
    instance->getStateInformation (original);
    const auto originalValues = hostValues (*instance);

    constexpr int rounds = 100;
    juce::StringArray failures;
    std::atomic<bool> done { false };

    std::thread validator ([&]
    {
        juce::Random random (1007);

        for (int round = 1; round <= rounds; ++round)
        {
            for (int i = 0; i < 3; ++i)
            {
                instance->getParameters()[i]->setValue (random.nextFloat());

                juce::WaitableEvent restored;
                juce::MessageManager::callAsync ([&]
                {
                    instance->setStateInformation (original.getData(), (int) original.getSize());
                    restored.signal();
                });
                restored.wait();

                const auto read = hostValues (*instance);
                if (const auto result = readsValues (read, originalValues); ! result)
                    failures.add ("round " + juce::String (round) + ", parameter " + juce::String (i) + ": " + result.message());
            }
        }

        done = true;
    });

    kelvotest::pumpUntil ([&] { return done.load(); }, 60000);
    validator.join();

    EXPECT_EQ (failures.size(), 0) << failures.size() << " of " << 3 * rounds << " reads failed:\n"
                                   << failures.joinIntoString ("\n");

    // And once everything queued has run, it still holds, in the state as well.
    kelvotest::pumpFor (300);
    EXPECT_TRUE (readsValues (hostValues (*instance), originalValues)) << "after 300 ms";
    EXPECT_TRUE (holdsValues (productState (*instance, plugin()), originalValues)) << "saved after 300 ms";
}

// A scripted host: set, save, set others, restore, read, process a block, wait, read and
// save again; with one restore following another within milliseconds, on the message
// thread and off it.
TEST_P (PluginBinariesRestore, AScriptedHostReadsAndSavesTheRestoredStateFromThenOn)
{
    instance->prepareToPlay (Host::sampleRate, Host::blockSize);
    juce::AudioBuffer<float> buffer (juce::jmax (2, instance->getTotalNumOutputChannels()), Host::blockSize);
    juce::MidiBuffer midi;

    for (const auto thread : { HostThread { false, "the message thread" }, HostThread { true, "another thread" } })
    {
        SCOPED_TRACE (thread.name);
        constexpr int seeds = 40;
        juce::StringArray failures;

        for (int seed = 1; seed <= seeds; ++seed)
        {
            juce::Random random (seed);
            const auto kept = randomValues (random), dropped = randomValues (random);
            juce::StringArray problems;

            const auto wait = [&] (int ms)
            {
                if (thread.elsewhere)
                    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
                else
                    kelvotest::pumpFor (ms);
            };

            const auto script = [&]
            {
                setAll (kept);
                const auto saved = save();
                setAll (dropped);
                restore (saved);

                if (const auto r = readsValues (hostValues (*instance), kept); ! r)
                    problems.add ("at once: " + juce::String (r.message()));

                buffer.clear();
                instance->processBlock (buffer, midi);
                wait (300);

                if (const auto r = readsValues (hostValues (*instance), kept); ! r)
                    problems.add ("after 300 ms: " + juce::String (r.message()));
                if (const auto r = holdsValues (productStateIn (save()), kept); ! r)
                    problems.add ("saved again: " + juce::String (r.message()));
            };

            if (thread.elsewhere)
                ASSERT_TRUE (callOnAnotherThread (script, 30000));
            else
                script();

            if (! problems.isEmpty())
                failures.add ("seed " + juce::String (seed) + " (set before the restore " + describe (dropped) + "): "
                              + problems.joinIntoString ("; "));
        }

        EXPECT_EQ (failures.size(), 0) << failures.size() << " of " << seeds << " seeds failed on " << thread.name << ":\n"
                                       << failures.joinIntoString ("\n");
    }

    instance->releaseResources();
}

// A user's touch on the Volume knob, through the plug-in's own X window: one gesture
// around a real change, nothing for a click that changes nothing.
TEST_P (PluginBinaries, ClicksOnVolumeGestureOnlyAroundAChange)
{
    const auto& plugin = GetParam();
    auto instance = loadOnClosedStation ("/clicks.mp3", true);
    ASSERT_NE (instance, nullptr);
    auto* volume = instance->getParameters()[0];
    ASSERT_TRUE (setParametersAndWait (*instance, plugin, { 0.25f, 0.0f, 0.0f }));

    XWindowTree tree;
    ASSERT_TRUE (tree.isConnected());
    HostEditorWindow window (*instance, plugin);
    ASSERT_NE (window.getEditor(), nullptr);
    ASSERT_TRUE (pluginWindowReaches (window, tree, { 900, 290 }));
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return std::abs (volume->getValue() - 0.25f) < 1.0e-4f; }, 5000));

    ParameterEar ear (*volume);

    // The knob's middle: the editor's lower area starts 23 pixels down, the Volume
    // control sits 60 pixels from its right edge, 3 down, its knob 45 pixels square.
    const int knobX = 900 - 60 + 25, knobY = 23 + 3 + 22;

    ASSERT_TRUE (tree.clickAt (window.pluginWindow (tree), knobX, knobY, 1));
    // Past JUCE's double-click time, so the next press starts a new click.
    kelvotest::pumpFor (600);
    ASSERT_TRUE (tree.clickAt (window.pluginWindow (tree), knobX, knobY, 2));

    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ear.getEvents().contains ("end"); }, 10000)) << ear.getEvents().joinIntoString (", ");
    kelvotest::pumpFor (100);
    EXPECT_EQ (ear.getEvents(), juce::StringArray ({ "begin", "change 0.7071", "end" })) << ear.getEvents().joinIntoString (", ");
    EXPECT_NEAR (volume->getValue(), 0.70710677f, 1.0e-4f);
}

//==============================================================================
// JUCE's VST 2 wrapper makes the host's GUI thread the plug-in's message thread while
// the editor is open, driven by effEditIdle only; JUCE's VST 2 host serialises every
// dispatcher call under one lock. A chunk asked for by a worker must not wait for the
// GUI thread, which waits for that lock to idle the editor.
TEST (PluginBinariesVst2, ChunkOnAWorkerWhileTheEditorIsOpenReturnsAtOnce)
{
    const auto plugin = vst2File();
    LoopbackDirectory directory (closedStation ("/chunk-worker.mp3"));
    Host host;
    const auto description = host.scan (plugin);
    ASSERT_NE (description, nullptr);
    auto instance = host.load (*description);
    ASSERT_NE (instance, nullptr);
    struct EffectOf : juce::ExtensionsVisitor
    {
        void visitVSTClient (const VSTClient& client) override   { effect = static_cast<AEffect*> (client.getAEffectPtr()); }
        AEffect* effect = nullptr;
    } found;
    instance->getExtensions (found);
    auto* effect = found.effect;
    ASSERT_NE (effect, nullptr);

    const std::array<float, 3> values { 0.3f, 0.4f, 0.5f };

    XWindowTree tree;
    HostEditorWindow window (*instance, plugin);
    ASSERT_NE (window.getEditor(), nullptr);
    ASSERT_TRUE (pluginWindowReaches (window, tree, { 900, 290 }));

    for (int i = 0; i < 3; ++i)
        instance->getParameters()[i]->setValueNotifyingHost (values[(size_t) i]);

    std::atomic<bool> done { false }, deadlocked { false };
    juce::MemoryBlock chunk;
    const auto asked = juce::Time::getMillisecondCounterHiRes();
    double answeredAfterMs = 0.0;

    std::thread worker ([&]
    {
        juce::VSTPluginFormat::getChunkData (instance.get(), chunk, false);
        answeredAfterMs = juce::Time::getMillisecondCounterHiRes() - asked;
        done = true;
    });

    // Should the worker wait for the GUI thread, the GUI thread sits in the host's
    // lock: after a second this thread idles the editor past the lock, as no host would,
    // so that the test can end.
    std::thread rescuer ([&]
    {
        while (! done && juce::Time::getMillisecondCounterHiRes() - asked < 1000.0)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        while (! done)
        {
            deadlocked = true;
            effect->dispatcher (effect, effEditIdle, 0, 0, nullptr, 0.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    kelvotest::pumpUntil ([&] { return done.load(); }, 30000);
    worker.join();
    rescuer.join();

    EXPECT_FALSE (deadlocked.load()) << "the chunk waited for the GUI thread for " << answeredAfterMs << " ms";
    ASSERT_GE (chunk.getSize(), 8u);
    EXPECT_TRUE (holdsValues (chunk, values));
}

//==============================================================================
/** Rising zero crossings and peak of channel 0 over consecutive one-second windows. */
class ToneMeter
{
public:
    /** Adds a block; true once a whole window held a clear tone of about f Hz. */
    bool add (const juce::AudioBuffer<float>& block, int f)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const float v = block.getSample (0, i);
            crossings.add (v);
            peak = juce::jmax (peak, std::abs (v));

            if (crossings.getSamplesSeen() == (size_t) Host::sampleRate)
            {
                lastCrossings = (int) crossings.getCount();
                lastPeak = peak;
                // Within 2 % of the frequency and well above any noise floor.
                found = found || (std::abs (lastCrossings - f) <= f / 50 && peak > 0.03f);
                crossings.restartCount();
                peak = 0.0f;
            }
        }
        return found;
    }

    int lastCrossings = 0;
    float lastPeak = 0.0f;

private:
    kelvotest::ZeroCrossingCounter crossings;
    float peak = 0.0f;
    bool found = false;
};

/** A 1 kHz MP3 station on a real icecast2, offered as the directory's default station.
    The same tone as the support library's ToneStation, whose settings are written
    through the product's own code, which this program does not link. */
class LoopbackToneStation
{
public:
    bool start()
    {
        if (! icecast.start())
            return false;

        const auto tone = kelvotest::ToneStation::toneSource();
        if (! icecast.addSource (tone))
            return false;

        directory = std::make_unique<LoopbackDirectory> (juce::String (icecast.url (tone.mount)), "Default Tone");
        return true;
    }

    kelvotest::IcecastFixture icecast;
    std::unique_ptr<LoopbackDirectory> directory;
};

TEST (PluginBinariesIcecast, Vst3PlaysTheDefaultToneStation)
{
    LoopbackToneStation station;
    ASSERT_TRUE (station.start()) << station.icecast.getLog();

    Host host;
    const auto description = host.scan (vst3File());
    ASSERT_NE (description, nullptr);
    auto instance = host.load (*description);
    ASSERT_NE (instance, nullptr);

    // The meter starts over whenever the test moves on to a new phase; heardIn is the
    // last phase in which a whole second of output was the tone.
    std::atomic<int> phase { 0 }, heardIn { -1 }, lastCrossings { 0 };
    std::atomic<float> lastPeak { 0.0f };
    ToneMeter meter;
    int meterPhase = 0;

    HostAudioThread audio (*instance, true, std::numeric_limits<int>::max(), [&] (const juce::AudioBuffer<float>& out)
    {
        if (meterPhase != phase)
        {
            meter = ToneMeter();
            meterPhase = phase;
        }

        if (meter.add (out, 1000))
            heardIn = meterPhase;

        lastCrossings = meter.lastCrossings;
        lastPeak = meter.lastPeak;
        return false;
    });

    // At most 20 s of real-time blocks until one second of output is the tone.
    const auto hearsTheToneIn = [&] (int newPhase)
    {
        phase = newPhase;
        if (kelvotest::pumpUntil ([&] { return heardIn == newPhase; }, 20000))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "last second: " << lastCrossings << " crossings, peak " << lastPeak
                                             << "\n" << describeState (*instance, vst3File())
                                             << "\n" << station.directory->server.getRequestLines().joinIntoString ("\n")
                                             << "\n" << station.icecast.getLog();
    };

    ASSERT_TRUE (hearsTheToneIn (0));

    // The host closes the plug-in's window and opens it again: the sound goes on.
    XWindowTree tree;
    {
        HostEditorWindow window (*instance, vst3File());
        ASSERT_NE (window.getEditor(), nullptr);
        ASSERT_TRUE (pluginWindowReaches (window, tree, { 900, 290 }));
    }

    HostEditorWindow reopened (*instance, vst3File());
    ASSERT_NE (reopened.getEditor(), nullptr);
    ASSERT_TRUE (pluginWindowReaches (reopened, tree, { 900, 290 }));
    EXPECT_TRUE (hearsTheToneIn (1));
}

} // namespace

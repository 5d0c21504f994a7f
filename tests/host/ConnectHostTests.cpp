// What a host's scan or project load makes the real plug-in binaries connect to. The
// stations are paths on the loopback directory itself, so its one log holds both the
// stations' requests and the directory's notices, in arrival order.

#include "HostSupport.h"
#include "PlayingInstance.h"
#include "support/IcecastFixture.h"
#include "support/JuceTestEnvironment.h"
#include "support/SlowState.h"

#include <gtest/gtest.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#include <pluginterfaces/vst2.x/aeffectx.h>

#include <cstdio>
#include <thread>

namespace
{

using namespace hosttest;

constexpr int waitMs = 20000;

class ConnectHost : public ::testing::TestWithParam<PluginFile>
{
protected:
    ConnectHost()
    {
        directory.setDefaultStation (station ("/default.mp3"), "Default Station");
    }

    juce::String station (const char* mount) const   { return directory.server.getServerAddress() + mount; }

    int requestsFor (const char* mount) const
    {
        int n = 0;
        for (const auto& line : directory.server.getRequestLines())
            n += line.startsWith ("GET " + juce::String (mount) + " ") ? 1 : 0;
        return n;
    }

    /** The mounts named by "selected" notices, in order. */
    juce::StringArray selectedNotices() const
    {
        juce::StringArray mounts;
        for (const auto& line : directory.server.getRequestLines())
            if (line.contains ("/notify/selected?"))
                for (auto* mount : { "default.mp3", "restored.mp3" })
                    if (line.contains (mount))
                        mounts.add (mount);
        return mounts;
    }

    juce::String log() const   { return directory.server.getRequestLines().joinIntoString ("\n"); }

    /** The state of a project saved on "/restored.mp3" (the directory's default back
        then), by an instance that never connected; the default is "/default.mp3" again. */
    juce::MemoryBlock savedProject (const juce::PluginDescription& description)
    {
        directory.setDefaultStation (station ("/restored.mp3"), "Default Restored");
        juce::MemoryBlock saved;
        {
            auto earlier = host.load (description);
            EXPECT_NE (earlier, nullptr);
            if (earlier != nullptr)
                earlier->getStateInformation (saved);
        }
        EXPECT_GT (saved.getSize(), 0u);
        directory.setDefaultStation (station ("/default.mp3"), "Default Station");
        return saved;
    }

    LoopbackDirectory directory { closedStation ("/placeholder.mp3") };
    Host host;
};

INSTANTIATE_TEST_SUITE_P (Formats, ConnectHost, ::testing::Values (vst3File(), vst2File()), formatLabel);

// A scan makes instances only to read their names and parameters: not one of them may
// reach a station or tell the directory of one.
TEST_P (ConnectHost, AnInstanceTheHostNeverPreparesOpensNothing)
{
    for (int scan = 0; scan < 3; ++scan)
        ASSERT_TRUE (scanAsAHostDoes (host, GetParam()));

    // Made, kept a while as a host showing the plug-in's details does, and deleted.
    const auto description = host.scan (GetParam());
    ASSERT_NE (description, nullptr);
    {
        auto instance = host.load (*description);
        ASSERT_NE (instance, nullptr);
        kelvotest::pumpFor (500);
    }
    kelvotest::pumpFor (1500);

    EXPECT_EQ (requestsFor ("/default.mp3"), 0) << log();
    EXPECT_EQ (selectedNotices().joinIntoString (" "), "") << log();
}

// Opening a project: the host makes the instance, restores its saved state a few
// milliseconds later (the plug-in's own message thread running meanwhile), then
// prepares it and plays. Only the restored station is ever requested or announced.
TEST_P (ConnectHost, AProjectLoadOpensOnlyTheRestoredStation)
{
    const auto description = host.scan (GetParam());
    ASSERT_NE (description, nullptr);

    // The project was saved on another station, then the directory's default changed.
    const auto saved = savedProject (*description);
    ASSERT_GT (saved.getSize(), 0u);
    kelvotest::pumpFor (300);
    const int restoredBefore = requestsFor ("/restored.mp3");
    const auto noticesBefore = selectedNotices();

    for (int load = 0; load < 2; ++load)
    {
        SCOPED_TRACE ("load " + juce::String (load));
        const int restoredAtStart = requestsFor ("/restored.mp3");

        auto instance = host.load (*description);
        ASSERT_NE (instance, nullptr);
        std::this_thread::sleep_for (std::chrono::milliseconds (8));
        instance->setStateInformation (saved.getData(), (int) saved.getSize());
        PlayingInstance playing (std::move (instance));

        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return requestsFor ("/restored.mp3") > restoredAtStart; }, waitMs)) << log();
        kelvotest::pumpFor (1500);
        EXPECT_EQ (requestsFor ("/restored.mp3"), restoredAtStart + 1) << log();
    }

    EXPECT_EQ (requestsFor ("/default.mp3"), 0) << log();
    auto notices = selectedNotices();
    notices.removeRange (0, noticesBefore.size());
    EXPECT_EQ (notices.joinIntoString (" "), "restored.mp3 restored.mp3") << log();
    EXPECT_EQ (noticesBefore.joinIntoString (" "), "") << "the instance that only saved announced " << log();
    EXPECT_EQ (restoredBefore, 0) << "the instance that only saved connected";
}

// Opening a project in a host whose audio already runs: the host adds the instance to its
// running graph, which prepares it at once, and restores the saved state in the same call
// or a little later. Only the restored station is ever requested or announced.
TEST_P (ConnectHost, ARestoreSoonAfterThePrepareIsTheOnlyStation)
{
    const auto description = host.scan (GetParam());
    ASSERT_NE (description, nullptr);
    const auto saved = savedProject (*description);
    ASSERT_GT (saved.getSize(), 0u);
    kelvotest::pumpFor (300);
    const auto noticesBefore = selectedNotices();

    struct Case { int gapMs; double rate; };
    const Case cases[] = { { 0, 44100.0 }, { 50, 48000.0 }, { 200, 96000.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("restored " + juce::String (c.gapMs) + " ms after a prepare at " + juce::String (c.rate) + " Hz");
        const int restoredAtStart = requestsFor ("/restored.mp3");

        auto instance = host.load (*description);
        ASSERT_NE (instance, nullptr);
        PlayingInstance playing (std::move (instance), 1, c.rate, [&] (juce::AudioPluginInstance& p)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (c.gapMs));
            p.setStateInformation (saved.getData(), (int) saved.getSize());
        });

        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return requestsFor ("/restored.mp3") > restoredAtStart; }, waitMs)) << log();
        kelvotest::pumpFor (1500);
        EXPECT_EQ (requestsFor ("/restored.mp3"), restoredAtStart + 1) << log();
        EXPECT_EQ (requestsFor ("/default.mp3"), 0) << log();
    }

    auto notices = selectedNotices();
    notices.removeRange (0, noticesBefore.size());
    EXPECT_EQ (notices.joinIntoString (" "), "restored.mp3 restored.mp3 restored.mp3") << log();
}

/** The plug-in's own part of what a host restores: the component state inside JUCE's VST3
    host wrapper, the chunk of a VST 2 instance. */
juce::MemoryBlock productStateOf (juce::AudioPluginInstance& instance, const PluginFile& plugin)
{
    juce::MemoryBlock result;

    if (! isVst3 (plugin))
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

/** Gives a product state straight to the plug-in, as a host does: the VST3 component's
    setState, the VST 2 effect's chunk. Nothing of the host's own work (JUCE's host
    unwraps its saved state first) runs inside the timed call. */
void restoreProductState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
{
    struct Restore : juce::ExtensionsVisitor
    {
        explicit Restore (const juce::MemoryBlock& s) : state (s) {}

        void visitVST3Client (const VST3Client& client) override
        {
            Steinberg::MemoryStream stream (const_cast<void*> (state.getData()), (Steinberg::TSize) state.getSize());
            if (auto* component = client.getIComponentPtr())
                restored = component->setState (&stream) == Steinberg::kResultOk;
        }

        void visitVSTClient (const VSTClient& client) override
        {
            auto* effect = static_cast<AEffect*> (client.getAEffectPtr());
            effect->dispatcher (effect, effSetChunk, 0, (t_fstPtrInt) state.getSize(), const_cast<void*> (state.getData()), 0.0f);
            restored = true;
        }

        const juce::MemoryBlock& state;
        bool restored = false;
    } restore (state);

    instance.getExtensions (restore);
    EXPECT_TRUE (restore.restored);
}

// A project's state carries the impulse response, so its restore call can last a while. A
// host that starts it shortly before the restore grace ends and returns after it still
// gets only the restored station: the call counts as a restore on its way from its start.
TEST_P (ConnectHost, ARestoreWhoseCallSpansTheGracesEndIsTheOnlyStation)
{
    const auto description = host.scan (GetParam());
    ASSERT_NE (description, nullptr);

    juce::MemoryBlock saved;
    {
        directory.setDefaultStation (station ("/restored.mp3"), "Default Restored");
        auto earlier = host.load (*description);
        ASSERT_NE (earlier, nullptr);
        saved = productStateOf (*earlier, GetParam());
        directory.setDefaultStation (station ("/default.mp3"), "Default Station");
    }
    const auto slow = kelvotest::slowToParse (saved, 300000);
    ASSERT_GT (slow.getSize(), saved.getSize()) << "not a product state";
    kelvotest::pumpFor (300);

    // A station that takes a while to answer, as a real one does. After a large state's
    // apply its address reaches the logic a second time, seconds later on a loaded
    // machine: a station still opening is left alone, one failed by then opens again.
    directory.server.setReply ("/restored.mp3", { "", kelvotest::StationDirectoryServer::Mode::normal, 4000, 404 });

    // Begun 100 ms before the grace ends (timed from the prepare's return, and the grace
    // starts only after it): a loaded machine may hold the host's thread that long before
    // the call is entered. The parse lasts well past the end.
    constexpr int startMs = 300;
    constexpr int graceMs = 400;

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int attempt = 0;; ++attempt)
        {
            SCOPED_TRACE ("restored at " + juce::String (startMs) + " ms after a prepare at " + juce::String (rate) + " Hz");
            const int restoredAtStart = requestsFor ("/restored.mp3"), defaultAtStart = requestsFor ("/default.mp3");
            const int noticesAtStart = selectedNotices().size();

            auto instance = host.load (*description);
            ASSERT_NE (instance, nullptr);
            double beganMs = 0.0, endedMs = 0.0;
            PlayingInstance playing (std::move (instance), 1, rate, [&] (juce::AudioPluginInstance& p)
            {
                const auto prepared = juce::Time::getMillisecondCounterHiRes();
                std::this_thread::sleep_until (std::chrono::steady_clock::now() + std::chrono::milliseconds (startMs));
                beganMs = juce::Time::getMillisecondCounterHiRes() - prepared;
                restoreProductState (p, slow);
                endedMs = juce::Time::getMillisecondCounterHiRes() - prepared;
            });

            std::printf ("[ figure ] %s at %.0f Hz: restore call from %.0f to %.0f ms after the prepare\n",
                         GetParam().formatName, rate, beganMs, endedMs);

            // The restored station is the last one opened, whatever came before it.
            ASSERT_TRUE (kelvotest::pumpUntil ([&] { return selectedNotices().indexOf ("restored.mp3", false, noticesAtStart) >= 0; }, waitMs)) << log();
            kelvotest::pumpFor (1500);

            // A machine that woke the host's thread only near the grace's end has shown
            // nothing: that case runs again.
            if (beganMs >= graceMs - 50 && attempt < 4)
                continue;

            EXPECT_LT (beganMs, graceMs - 50) << "the call began too late every time";
            EXPECT_GT (endedMs, graceMs + 100) << "the call ended too soon to span the grace's end";
            EXPECT_EQ (requestsFor ("/restored.mp3") - restoredAtStart, 1) << log();
            EXPECT_EQ (requestsFor ("/default.mp3") - defaultAtStart, 0) << log();
            auto notices = selectedNotices();
            notices.removeRange (0, noticesAtStart);
            EXPECT_EQ (notices.joinIntoString (" "), "restored.mp3") << log();
            break;
        }
    }
}

// The same host with no state to restore (a new instance in a running project): the hold
// on connections ends by itself and the default station sounds.
class ConnectHostIcecast : public ::testing::TestWithParam<PluginFile> {};

INSTANTIATE_TEST_SUITE_P (Formats, ConnectHostIcecast, ::testing::Values (vst3File(), vst2File()), formatLabel);

TEST_P (ConnectHostIcecast, APreparedInstanceWithoutARestorePlaysTheDefault)
{
    kelvotest::IcecastFixture icecast;
    ASSERT_TRUE (icecast.start()) << icecast.getLog();
    kelvotest::IcecastFixture::Source tone;
    tone.mount = "/tone.mp3";
    tone.frequency = 1000;
    tone.bitrateKbps = 128;
    ASSERT_TRUE (icecast.addSource (tone)) << icecast.getLog();
    LoopbackDirectory directory { juce::String (icecast.url (tone.mount)), "Default Tone" };

    Host host;
    const auto description = host.scan (GetParam());
    ASSERT_NE (description, nullptr);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE ("prepared at " + juce::String (rate) + " Hz");
        auto instance = host.load (*description);
        ASSERT_NE (instance, nullptr);
        PlayingInstance playing (std::move (instance), 1, rate);

        // Far above a loaded machine's figure: it only shows that the hold ends.
        constexpr int run = 24;
        const int after = playing.waitForSound (15000, 0, run);
        ASSERT_GE (after, 0) << directory.server.getRequestLines().joinIntoString ("\n") << "\n" << icecast.getLog();
        const double ms = 1000.0 * (after - run) * Host::blockSize / rate;
        std::printf ("[ figure ] %s at %.0f Hz: sound %.0f ms after the prepare\n", GetParam().formatName, rate, ms);
    }
}

} // namespace

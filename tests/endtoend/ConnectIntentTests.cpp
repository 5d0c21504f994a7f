// The product connects exactly when the user or the host means it: a restored station
// instead of the default, nothing new for a restore of what plays, only the last of a
// burst of choices, and the same station again once it has ended. Real icecast2
// stations (1 kHz and 440 Hz) reached through a loopback relay whose request log shows
// every connection, the directory's notice log, the real streaming library, and blocks
// paced to real time on an audio thread.

#include "OutputCapture.h"
#include "../product/ProductTestSupport.h"

#include "KelvoAudioProcessor.h"
#include "kelvo/Kelvo.h"

#include "support/BuildPaths.h"
#include "support/AudioThreadRunner.h"
#include "support/IcecastRelay.h"
#include "support/JuceTestEnvironment.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/ToneFrequency.h"
#include "support/ToneStation.h"

#include "wmk_plugin/store/value_tree_path.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
    constexpr double hostRate = 48000.0;
    constexpr int hostBlock = 512;
    constexpr int waitMs = 20000;
    constexpr int lowFrequency = 440;
    constexpr const char* lowMount = "/low.mp3";

    using Clock = std::chrono::steady_clock;

    using endtoend::OutputCapture;
    using endtoend::rms;

    const double toneRms = Kelvo::fixedGain * kelvotest::ToneStation::sourceAmplitude / std::sqrt (2.0);

    /** Two stations on one icecast2, offered through a relay that logs every request,
        and a directory whose list (also as the cache, so the default is known at once)
        names the 1 kHz one "Default Tone". */
    struct Stations
    {
        Stations()
        {
            ok = station.start();
            if (! ok)
                return;

            auto low = kelvotest::ToneStation::toneSource();
            low.mount = lowMount;
            low.frequency = lowFrequency;
            low.name = "Low FM";
            ok = station.addStation (low);

            for (auto* mount : { kelvotest::ToneStation::mount, lowMount })
                relay.on (mount, kelvotest::icecastRelay (station.getIcecastPort(), mount, "Content-Type: audio/mpeg\r\n"));

            station.getDirectory().setBody ("/kelvo/source/list",
                kelvotest::StationDirectoryServer::makePaddedStationList ({ { "Default Tone", "A", toneUrl() },
                                                                           { "Low Tone", "A", lowUrl() } }));
            ok = ok && station.writeListAsCache (producttest::cacheFile());
        }

        juce::String toneUrl() const   { return relay.url (kelvotest::ToneStation::mount); }
        juce::String lowUrl() const    { return relay.url (lowMount); }

        int requestsFor (const char* mount) const   { return relay.countRequests (mount); }
        int allRequests() const                     { return (int) relay.getRequestLines().size(); }

        /** Notices of this kind whose address names the mount. */
        int notices (const juce::String& kind, const char* mount) const
        {
            int n = 0;
            for (const auto& line : station.getRequestLines())
                if (line.contains ("/notify/" + kind + "?") && line.contains (juce::String (mount).substring (1)))
                    ++n;
            return n;
        }

        /** Waits until no "selected" notice has come for 700 ms: the directory's notices go
            out one after another and may trail the choices that caused them. */
        void waitForNoticesToSettle() const
        {
            const auto total = [this] { return notices ("selected", kelvotest::ToneStation::mount) + notices ("selected", lowMount); };
            for (int last = -1, waited = 0; waited < waitMs && total() != last; waited += 700)
            {
                last = total();
                kelvotest::pumpFor (700);
            }
        }

        juce::String log() const
        {
            juce::String text = "relay:\n";
            for (const auto& l : relay.getRequestLines())
                text << l << "\n";
            // The server's and encoders' logs too: a station that stops sounding may have lost them.
            return text + "directory:\n" + station.getRequestLines().joinIntoString ("\n") + "\n" + juce::String (station.getLog());
        }

        kelvotest::ToneStation station;
        kelvotest::LoopbackHttpServer relay;
        bool ok = false;
    };

    /** A processor as a host runs it, its left output captured. */
    class RunningProduct
    {
    public:
        RunningProduct()
        {
            processor = std::make_unique<KelvoAudioProcessor>();
            processor->enableAllBuses();
            processor->prepareToPlay (hostRate, hostBlock);
            buffer.setSize (2, hostBlock);
            runner.start ([this]
            {
                buffer.clear();
                processor->processBlock (buffer, midi);
                midi.clear();
                capture.push (buffer.getReadPointer (0), hostBlock);
            }, (int) std::lround (1.0e6 * hostBlock / hostRate));
        }

        ~RunningProduct()
        {
            runner.stop();
            processor.reset();
        }

        KelvoAudioProcessor& get()   { return *processor; }
        int statusCode()             { return (int) processor->getStore().getStatus().getProperty ("status", -1); }
        juce::String statusUrl()     { return processor->getStore().getStatus()["url"].toString(); }

        void restore (const juce::MemoryBlock& state)   { processor->setStateInformation (state.getData(), (int) state.getSize()); }

        void setUrl (const juce::String& url)
        {
            wmk::ValueTreePath ("/current/other/url[value]", processor->getStore().getStore()).resolveCreating().setProperty ("value", url, nullptr);
        }

        int outputPosition() const   { return capture.size(); }

        /** Whether the last quarter second of output is the tone of this frequency. */
        bool hears (int frequency) const   { return endtoend::endsWithTone (capture, hostRate, frequency, toneRms); }

        bool waitToHear (int frequency, int timeoutMs = waitMs)
        {
            return kelvotest::pumpUntil ([&] { return hears (frequency); }, timeoutMs);
        }

        /** Output blocks since a position whose level falls below a fifth of the tone's. */
        int quietBlocksSince (int position) const
        {
            return endtoend::blocksSince (capture, position, hostBlock, 0.2 * toneRms, false);
        }

    private:
        std::unique_ptr<KelvoAudioProcessor> processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        OutputCapture capture { (int) hostRate * 120 };
        kelvotest::AudioThreadRunner runner;
    };

    /** Times from a start to the relay's last new request and to the tone, in seconds. */
    struct TimeToSound
    {
        double lastRequest = -1.0, sound = -1.0;
    };

    /** Runs the message loop until the product hears the frequency, noting when the relay
        last received a request: that is when the newest choice was opened, however long
        its station then takes to sound. */
    TimeToSound waitToHearNoting (RunningProduct& product, const Stations& stations, int frequency, Clock::time_point start)
    {
        // A loaded machine may open the newest choice before the caller gets here: a
        // request already in counts as made at the start.
        TimeToSound t;
        t.lastRequest = 0.0;
        int requests = stations.allRequests();
        const auto seconds = [start] { return std::chrono::duration<double> (Clock::now() - start).count(); };
        if (kelvotest::pumpUntil ([&]
            {
                if (const int now = stations.allRequests(); now != requests)
                {
                    requests = now;
                    t.lastRequest = seconds();
                }
                return product.hears (frequency);
            }, waitMs))
            t.sound = seconds();
        return t;
    }

    /** The host state of a new instance whose station is this address (empty: none);
        made without ever running the message loop, so that instance opens nothing. */
    juce::MemoryBlock stateWithStation (const juce::String& url)
    {
        KelvoAudioProcessor p;
        wmk::ValueTreePath ("/current/other/url[value]", p.getStore().getStore()).resolveCreating().setProperty ("value", url, nullptr);
        wmk::ValueTreePath ("/current/__metadata[name]", p.getStore().getStore()).resolveCreating()
            .setProperty ("name", url.isEmpty() ? juce::String ("Untitled") : url, nullptr);
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    struct ConnectIntent : ::testing::Test
    {
        ConnectIntent()
        {
            producttest::settingsFile().deleteFile();
        }

        kelvotest::ScopedEnvironmentVariable installation { "KELVO_INSTALL_DIR", kelvotest::build::streamlibStageDir };
        Stations stations;
    };
}

// A host restoring its project, or the standalone its last state, straight after making
// the instance: only that state's station is ever requested. A state that names no
// station (the directory was unreachable when it was saved) leaves the default playing.
TEST_F (ConnectIntent, AStateRestoredAtStartIsTheOnlyConnection)
{
    ASSERT_TRUE (stations.ok) << stations.station.getLog();
    kelvotest::ToneStation::pointSettingsAt (stations.station.getDirectory().getServerAddress());

    struct Case { const char* name; juce::String restoredUrl; const char* expectedMount; const char* unwantedMount; int frequency; };
    const Case cases[] = {
        { "another station remembered", stations.lowUrl(), lowMount, kelvotest::ToneStation::mount, lowFrequency },
        { "no station remembered", {}, kelvotest::ToneStation::mount, lowMount, kelvotest::ToneStation::frequency },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto state = stateWithStation (c.restoredUrl);
        const int expectedBefore = stations.requestsFor (c.expectedMount), unwantedBefore = stations.requestsFor (c.unwantedMount);

        RunningProduct product;
        product.restore (state);

        ASSERT_TRUE (product.waitToHear (c.frequency)) << "status " << product.statusCode() << "\n" << stations.log();
        const auto playing = product.outputPosition();
        kelvotest::pumpFor (3000);

        EXPECT_TRUE (product.hears (c.frequency)) << "keeps playing";
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return product.statusCode() == KelvoState::statusPlaying; }, waitMs));
        EXPECT_EQ (product.quietBlocksSince (playing), 0);
        EXPECT_EQ (stations.requestsFor (c.expectedMount) - expectedBefore, 1) << stations.log();
        EXPECT_EQ (stations.requestsFor (c.unwantedMount) - unwantedBefore, 0) << stations.log();
    }

    EXPECT_EQ (stations.notices ("selected", kelvotest::ToneStation::mount), 1) << stations.log();
}

// Undo, an A/B compare or a validator restores the very state that plays: the station
// keeps playing without a gap, and the directory hears of nothing.
TEST_F (ConnectIntent, RestoringTheStateThatPlaysChangesNothing)
{
    ASSERT_TRUE (stations.ok) << stations.station.getLog();
    kelvotest::ToneStation::pointSettingsAt (stations.station.getDirectory().getServerAddress());

    RunningProduct product;
    ASSERT_TRUE (product.waitToHear (kelvotest::ToneStation::frequency)) << stations.log();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return stations.notices ("selected", kelvotest::ToneStation::mount) == 1; }, waitMs)) << stations.log();

    juce::MemoryBlock state;
    product.get().getStateInformation (state);
    const auto requests = stations.requestsFor (kelvotest::ToneStation::mount);
    const auto start = product.outputPosition();

    for (int i = 0; i < 6; ++i)
    {
        product.restore (state);
        kelvotest::pumpFor (400);
    }
    kelvotest::pumpFor (1000);

    EXPECT_EQ (stations.requestsFor (kelvotest::ToneStation::mount), requests) << stations.log();
    EXPECT_EQ (stations.notices ("selected", kelvotest::ToneStation::mount), 1) << stations.log();
    EXPECT_EQ (product.quietBlocksSince (start), 0);
    EXPECT_TRUE (product.hears (kelvotest::ToneStation::frequency));
    EXPECT_EQ (product.statusCode(), KelvoState::statusPlaying);

    // A restore of another station still connects to it at once.
    product.restore (stateWithStation (stations.lowUrl()));
    EXPECT_TRUE (product.waitToHear (lowFrequency)) << stations.log();
    EXPECT_EQ (stations.requestsFor (lowMount), 1) << stations.log();
}

// Fifty restores (from the host's thread) or station choices 1 ms apart, alternating two
// stations: the last plays about as soon as a single choice would, and the ones before
// it are dropped without ever being requested.
TEST_F (ConnectIntent, OnlyTheLastOfABurstOfChoicesIsOpened)
{
    ASSERT_TRUE (stations.ok) << stations.station.getLog();
    kelvotest::ToneStation::pointSettingsAt (stations.station.getDirectory().getServerAddress());

    RunningProduct product;
    ASSERT_TRUE (product.waitToHear (kelvotest::ToneStation::frequency)) << stations.log();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return stations.notices ("selected", kelvotest::ToneStation::mount) == 1; }, waitMs)) << stations.log();

    const auto toneState = stateWithStation (stations.toneUrl());
    const auto lowState = stateWithStation (stations.lowUrl());
    constexpr int burst = 50;

    struct Case { const char* name; bool fromHostThread; };
    const Case cases[] = { { "host restores", true }, { "station choices", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        stations.waitForNoticesToSettle();
        const int before = stations.requestsFor (kelvotest::ToneStation::mount) + stations.requestsFor (lowMount);
        const int noticesBefore = stations.notices ("selected", kelvotest::ToneStation::mount) + stations.notices ("selected", lowMount);
        const int lowNoticesBefore = stations.notices ("selected", lowMount);
        const int toneNoticesBefore = stations.notices ("selected", kelvotest::ToneStation::mount);

        // Even choices the 1 kHz station, odd ones the 440 Hz one: the last is 440 Hz.
        if (c.fromHostThread)
        {
            std::atomic<bool> done { false };
            std::thread host ([&]
            {
                for (int i = 0; i < burst; ++i)
                {
                    product.restore (i % 2 == 0 ? toneState : lowState);
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
                done = true;
            });
            kelvotest::pumpUntil ([&] { return done.load(); }, waitMs);
            host.join();
        }
        else
        {
            for (int i = 0; i < burst; ++i)
            {
                product.setUrl (i % 2 == 0 ? stations.toneUrl() : stations.lowUrl());
                kelvotest::pumpFor (1);
            }
        }

        const auto t = waitToHearNoting (product, stations, lowFrequency, Clock::now());
        ASSERT_GE (t.sound, 0.0) << stations.log();
        RecordProperty (c.fromHostThread ? "restoresToSoundSeconds" : "choicesToSoundSeconds", juce::String (t.sound, 3).toStdString());
        RecordProperty (c.fromHostThread ? "restoresToLastRequestSeconds" : "choicesToLastRequestSeconds", juce::String (t.lastRequest, 3).toStdString());
        std::cout << c.name << ": the last station was requested " << t.lastRequest << " s and sounded "
                  << t.sound << " s after the burst" << std::endl;

        // Without dropping, each choice opened its own connection, one after another (about
        // three a second): the last was requested 14 to 16 s later. Waiting out the settling
        // time once per queued choice would take 5 s. A loaded machine may open a few before
        // a newer choice arrives (they are cut off at once), never most of them. How long
        // the station then takes to sound is its own and the machine's business.
        EXPECT_LT (t.lastRequest, 3.0);
        const int opened = stations.requestsFor (kelvotest::ToneStation::mount) + stations.requestsFor (lowMount) - before;
        EXPECT_GE (opened, 1);
        EXPECT_LE (opened, 10) << stations.log();

        // The directory hears of the last choice, and never of one a newer choice replaced:
        // every 1 kHz choice of the burst was. Its notices go out one after another: once
        // the last station's is in, all are.
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return stations.notices ("selected", lowMount) > lowNoticesBefore; }, waitMs));
        stations.waitForNoticesToSettle();
        const int noticed = stations.notices ("selected", kelvotest::ToneStation::mount) + stations.notices ("selected", lowMount) - noticesBefore;
        EXPECT_EQ (stations.notices ("selected", kelvotest::ToneStation::mount), toneNoticesBefore) << stations.log();
        EXPECT_GE (noticed, 1) << stations.log();
        EXPECT_LE (noticed, opened) << stations.log();

        kelvotest::pumpFor (1500);
        EXPECT_TRUE (product.hears (lowFrequency)) << "the last choice stays";
        EXPECT_EQ (product.statusUrl(), stations.lowUrl());

        // Back to the 1 kHz station for the next case, its notice in before that case counts:
        // a quiet spell is no proof on a loaded machine, where notices trail by seconds.
        const int toneNotices = stations.notices ("selected", kelvotest::ToneStation::mount);
        product.setUrl (stations.toneUrl());
        ASSERT_TRUE (product.waitToHear (kelvotest::ToneStation::frequency)) << stations.log();
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return stations.notices ("selected", kelvotest::ToneStation::mount) > toneNotices; }, waitMs))
            << stations.log();
    }
}

// After a station ended, choosing the same entry of LOAD again is meant: it connects.
// (Typing the same address in OPEN URL is driven through the real window in the editor's
// end-to-end tests.)
TEST_F (ConnectIntent, TheSameStationChosenAgainAfterItEndedConnectsAgain)
{
    ASSERT_TRUE (stations.ok) << stations.station.getLog();
    kelvotest::ToneStation::pointSettingsAt (stations.station.getDirectory().getServerAddress());

    RunningProduct product;
    ASSERT_TRUE (product.waitToHear (kelvotest::ToneStation::frequency)) << stations.log();

    auto& target = product.get().getPresetTarget();
    const auto entry = target.getDefaultPreset();
    ASSERT_NE (entry, nullptr);

    // While it plays, choosing it again changes nothing.
    const int playingRequests = stations.requestsFor (kelvotest::ToneStation::mount);
    ASSERT_TRUE (target.loadPreset (entry).wasOk());
    kelvotest::pumpFor (1000);
    EXPECT_EQ (stations.requestsFor (kelvotest::ToneStation::mount), playingRequests) << stations.log();

    stations.station.stopTone();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return product.statusCode() == KelvoState::statusError; }, waitMs));
    ASSERT_TRUE (stations.station.restartTone()) << stations.station.getLog();

    const int endedRequests = stations.requestsFor (kelvotest::ToneStation::mount);
    kelvotest::pumpFor (1000);
    EXPECT_EQ (stations.requestsFor (kelvotest::ToneStation::mount), endedRequests) << "nothing reconnects by itself";

    ASSERT_TRUE (target.loadPreset (entry).wasOk());
    EXPECT_TRUE (product.waitToHear (kelvotest::ToneStation::frequency)) << stations.log();
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return product.statusCode() == KelvoState::statusPlaying; }, waitMs));
    EXPECT_EQ (stations.requestsFor (kelvotest::ToneStation::mount), endedRequests + 1) << stations.log();
}

// A newer choice arrives while an older open has passed its last "still wanted?" check
// but the library has not yet taken it on (held there by the hook), so the newer choice's
// interruption finds nothing to interrupt. The older station accepts and never answers:
// left alone, its open would hold the newer station back for the library's whole time
// limit. The newer station is opened at once all the same, once, and the directory never
// hears of the older one.
TEST_F (ConnectIntent, TheNewestChoiceNeverWaitsForAnOpenItOvertook)
{
    ASSERT_TRUE (stations.ok) << stations.station.getLog();
    kelvotest::ToneStation::pointSettingsAt (stations.station.getDirectory().getServerAddress());
    stations.relay.on ("/silent.mp3", [] (kelvotest::LoopbackHttpServer::Connection& c) { while (c.pause (20)) {} });
    const auto silent = juce::String (stations.relay.url ("/silent.mp3"));

    juce::WaitableEvent reachedTheGap, leaveTheGap;
    RunningProduct product;
    product.get().getPlayer().setOpenHook ([&] (const juce::String& url)
    {
        if (url == silent)
        {
            reachedTheGap.signal();
            leaveTheGap.wait (waitMs);
        }
    });
    ASSERT_TRUE (product.waitToHear (kelvotest::ToneStation::frequency)) << stations.log();

    product.setUrl (silent);
    ASSERT_TRUE (reachedTheGap.wait (waitMs));
    const auto chosen = Clock::now();
    product.setUrl (stations.lowUrl());
    leaveTheGap.signal();

    const auto t = waitToHearNoting (product, stations, lowFrequency, chosen);
    ASSERT_GE (t.sound, 0.0) << stations.log();
    RecordProperty ("overtakingChoiceToSoundSeconds", juce::String (t.sound, 3).toStdString());
    RecordProperty ("overtakingChoiceToRequestSeconds", juce::String (t.lastRequest, 3).toStdString());
    std::cout << "the newer station was requested " << t.lastRequest << " s and sounded " << t.sound
              << " s after it was chosen" << std::endl;

    // The silent station's open, let run, held the newer one back until the library gave
    // up on it, five seconds and more; interrupted, it holds nothing back. How long the
    // newer station then takes to sound is its own and the machine's business.
    EXPECT_LT (t.lastRequest, 3.0);
    EXPECT_LE (stations.relay.countRequests ("/silent.mp3"), 1);
    EXPECT_EQ (stations.requestsFor (lowMount), 1) << "an interruption reached the newest open\n" << stations.log();
    EXPECT_EQ (product.statusUrl(), stations.lowUrl());

    kelvotest::pumpFor (1000);
    EXPECT_TRUE (product.hears (lowFrequency)) << "the newer station stays";
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return stations.notices ("selected", lowMount) == 1; }, waitMs)) << stations.log();
    stations.waitForNoticesToSettle();
    EXPECT_EQ (stations.notices ("selected", "/silent.mp3"), 0) << stations.log();
}

// PAUSE at every point of a station's life: while it opens (it opens silent, with one
// request), in its first moments of sound, while it plays or is paused, and after it
// failed, ended or was released after a long pause (PAUSE connects again). Real icecast2
// stations behind a loopback relay whose request log shows every connection (one of them
// answering late), the real streaming library, and blocks paced to real time.

#include "OutputCapture.h"
#include "../product/ProductTestSupport.h"

#include "KelvoAudioProcessor.h"
#include "kelvo/Kelvo.h"

#include "support/AudioThreadRunner.h"
#include "support/BuildPaths.h"
#include "support/IcecastRelay.h"
#include "support/JuceTestEnvironment.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/ToneFrequency.h"
#include "support/ToneStation.h"

#include "wmk_plugin/store/value_tree_path.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>

// Its own namespace: the test programs compile their sources in batches.
namespace pause_while_opening_tests
{

namespace
{
    constexpr int hostBlock = 512;
    constexpr int waitMs = 20000;
    constexpr int slowAnswerMs = 3000;
    constexpr int lowFrequency = 440;
    constexpr const char* lowMount = "/low.mp3";
    constexpr const char* slowMount = "/slow.mp3";       // the 440 Hz station, answering late
    constexpr const char* flakyMount = "/flaky.mp3";     // the 1 kHz station, refusing its first request

    using endtoend::OutputCapture;
    using endtoend::rms;

    const double toneRms = Kelvo::fixedGain * kelvotest::ToneStation::sourceAmplitude / std::sqrt (2.0);

    /** The 1 kHz and 440 Hz stations on one icecast2, each also reached through relays
        that answer only after slowAnswerMs or refuse their first request. */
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

            const auto port = station.getIcecastPort();
            const std::string type = "Content-Type: audio/mpeg\r\n";
            for (auto* mount : { kelvotest::ToneStation::mount, lowMount })
                relay.on (mount, kelvotest::icecastRelay (port, mount, type));

            relay.on (slowMount, [pass = kelvotest::icecastRelay (port, lowMount, type)] (kelvotest::LoopbackHttpServer::Connection& c)
            {
                if (c.pause (slowAnswerMs))
                    pass (c);
            });

            relay.on (flakyMount, [this, pass = kelvotest::icecastRelay (port, kelvotest::ToneStation::mount, type)] (kelvotest::LoopbackHttpServer::Connection& c)
            {
                if (flakyRequests.fetch_add (1) > 0)
                    pass (c);
            });

            station.getDirectory().setBody ("/kelvo/source/list",
                kelvotest::StationDirectoryServer::makePaddedStationList ({ { "Default Tone", "A", url (kelvotest::ToneStation::mount) },
                                                                           { "Low Tone", "A", url (lowMount) },
                                                                           { "Slow Low Tone", "A", url (slowMount) } }));
            ok = ok && station.writeListAsCache (producttest::cacheFile());
            kelvotest::ToneStation::pointSettingsAt (station.getDirectory().getServerAddress());
        }

        juce::String url (const char* mount) const    { return relay.url (mount); }
        int requestsFor (const char* mount) const     { return relay.countRequests (mount); }

        juce::String log() const
        {
            juce::String text = "relay:\n";
            for (const auto& l : relay.getRequestLines())
                text << l << "\n";
            // The server's and encoders' logs too: a station that stops sounding may have lost them.
            return text + "directory:\n" + station.getRequestLines().joinIntoString ("\n") + "\n" + juce::String (station.getLog());
        }

        kelvotest::ToneStation station;
        std::atomic<int> flakyRequests { 0 };
        kelvotest::LoopbackHttpServer relay;
        bool ok = false;
    };

    /** A processor as a host runs it at the given rate, its left output captured. */
    class RunningProduct
    {
    public:
        explicit RunningProduct (double sampleRate) : rate (sampleRate), capture ((int) sampleRate * 150)
        {
            processor = std::make_unique<KelvoAudioProcessor>();
            processor->enableAllBuses();
            processor->prepareToPlay (rate, hostBlock);
            buffer.setSize (2, hostBlock);
            runner.start ([this]
            {
                buffer.clear();
                processor->processBlock (buffer, midi);
                midi.clear();
                capture.push (buffer.getReadPointer (0), hostBlock);
            }, (int) std::lround (1.0e6 * hostBlock / rate));
        }

        ~RunningProduct()
        {
            runner.stop();
            processor.reset();
        }

        KelvoAudioProcessor& get()   { return *processor; }
        int statusCode()             { return (int) processor->getStore().getStatus().getProperty ("status", -1); }
        juce::String statusUrl()     { return processor->getStore().getStatus()["url"].toString(); }
        bool isPaused()              { return processor->getPlayer().isPaused(); }

        /** The title bar's PAUSE. */
        void pressPause()            { processor->getRouter().sendMessage ("notify/pause_play_pressed"); }

        /** OPEN URL with a typed address. */
        void setUrl (const juce::String& url)
        {
            wmk::ValueTreePath ("/current/other/url[value]", processor->getStore().getStore()).resolveCreating().setProperty ("value", url, nullptr);
        }

        juce::String currentUrl()
        {
            return wmk::ValueTreePath ("/current/other/url[value]", processor->getStore().getStore()).resolveCreating()["value"].toString();
        }

        /** A station of the LOAD menu. */
        bool load (const juce::String& name)
        {
            auto& target = processor->getPresetTarget();
            auto category = target.getDirectoryRoot() != nullptr ? target.getDirectoryRoot()->getChild ("A") : nullptr;
            auto entry = category != nullptr ? category->getChild (name) : nullptr;
            return entry != nullptr && target.loadPreset (entry).wasOk();
        }

        int outputPosition() const   { return capture.size(); }

        /** Whether the last quarter second of output, all of it made since position, is the
            tone of this frequency. */
        bool hearsSince (int position, int frequency) const
        {
            return capture.size() - position >= (int) rate / 4 && endtoend::endsWithTone (capture, rate, frequency, toneRms);
        }

        /** Runs the message loop until output made from now on is the tone: what played
            before a press would otherwise pass for what the press brought. */
        bool waitToHear (int frequency, int timeoutMs = waitMs)
        {
            const int from = outputPosition();
            return kelvotest::pumpUntil ([&] { return hearsSince (from, frequency); }, timeoutMs);
        }

        /** Output blocks since a position whose level reaches a fifth of the tone's. */
        int loudBlocksSince (int position) const
        {
            return endtoend::blocksSince (capture, position, hostBlock, 0.2 * toneRms, true);
        }

        /** Runs the message loop until the newest output block is loud; false after timeoutMs. */
        bool waitForFirstSound (int timeoutMs = waitMs)
        {
            return kelvotest::pumpUntil ([&]
            {
                const auto end = capture.size();
                return end >= hostBlock && rms (capture.from (end - hostBlock), hostBlock) >= 0.2 * toneRms;
            }, timeoutMs);
        }

        /** Waits until the status copy shows this address playing (paused or not). */
        bool waitUntilOpen (const juce::String& url, int timeoutMs = waitMs)
        {
            return kelvotest::pumpUntil ([&] { return statusCode() == KelvoState::statusPlaying && statusUrl() == url; }, timeoutMs);
        }

        const double rate;

    private:
        std::unique_ptr<KelvoAudioProcessor> processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        OutputCapture capture;
        kelvotest::AudioThreadRunner runner;
    };

    struct PauseWhileOpening : ::testing::Test
    {
        PauseWhileOpening()
        {
            producttest::settingsFile().deleteFile();
        }

        kelvotest::ScopedEnvironmentVariable installation { "KELVO_INSTALL_DIR", kelvotest::build::streamlibStageDir };
        Stations stations;
    };
}

// PAUSE before the station's first sound, whether it is still waiting for the server or
// has just begun (the status copy still says "connecting" for up to a quarter second):
// the station opens silent, with one request, and the next PAUSE plays it.
TEST_F (PauseWhileOpening, PauseBeforeTheFirstSoundOpensTheStationPaused)
{
    ASSERT_TRUE (stations.ok) << stations.station.getLog();

    // At the first sound of a new instance's station, which opens without any wait of the
    // test's making; the late server is chosen while the default plays.
    struct Case { const char* name; const char* mount; int frequency; double rate; };
    const Case cases[] = {
        { "the server answers after 3 s, PAUSE after 1 s", slowMount, lowFrequency, 48000.0 },
        { "PAUSE at the first sound, 44.1 kHz", kelvotest::ToneStation::mount, kelvotest::ToneStation::frequency, 44100.0 },
        { "PAUSE at the first sound, 96 kHz", kelvotest::ToneStation::mount, kelvotest::ToneStation::frequency, 96000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool atFirstSound = c.mount == kelvotest::ToneStation::mount;
        const auto url = stations.url (c.mount);
        const int before = stations.requestsFor (c.mount);
        RunningProduct product (c.rate);

        if (atFirstSound)
        {
            ASSERT_TRUE (product.waitForFirstSound()) << stations.log();
        }
        else
        {
            ASSERT_TRUE (product.waitToHear (kelvotest::ToneStation::frequency)) << stations.log();
            product.setUrl (url);
            kelvotest::pumpFor (1000);
            ASSERT_EQ (product.statusCode(), KelvoState::statusConnecting) << "still waiting for the server";
        }

        const int pausedAt = product.outputPosition();
        product.pressPause();
        ASSERT_TRUE (product.waitUntilOpen (url)) << stations.log();
        kelvotest::pumpFor (1500);

        EXPECT_TRUE (product.isPaused());
        EXPECT_EQ (product.loudBlocksSince (pausedAt + hostBlock), 0) << "heard after PAUSE";
        EXPECT_EQ (stations.requestsFor (c.mount) - before, 1) << stations.log();

        product.pressPause();
        EXPECT_TRUE (product.waitToHear (c.frequency)) << stations.log();
        EXPECT_FALSE (product.isPaused());
        EXPECT_EQ (stations.requestsFor (c.mount) - before, 1) << stations.log();
    }
}

// PAUSE toggles a station that plays without reconnecting it; after the station failed,
// ended or was let go after a long pause, PAUSE connects it again.
TEST_F (PauseWhileOpening, PauseTogglesAnOpenStationAndConnectsAgainOtherwise)
{
    ASSERT_TRUE (stations.ok) << stations.station.getLog();
    RunningProduct product (48000.0);
    const auto tone = stations.url (kelvotest::ToneStation::mount);
    ASSERT_TRUE (product.waitToHear (kelvotest::ToneStation::frequency)) << stations.log();
    ASSERT_TRUE (product.waitUntilOpen (tone)) << stations.log();
    const int toneRequests = stations.requestsFor (kelvotest::ToneStation::mount);

    // Playing -> paused -> playing, on the one connection.
    for (int round = 0; round < 2; ++round)
    {
        product.pressPause();
        const int pausedAt = product.outputPosition();
        kelvotest::pumpFor (1000);
        EXPECT_TRUE (product.isPaused());
        EXPECT_EQ (product.loudBlocksSince (pausedAt + hostBlock), 0);
        product.pressPause();
        EXPECT_TRUE (product.waitToHear (kelvotest::ToneStation::frequency));
    }
    EXPECT_EQ (stations.requestsFor (kelvotest::ToneStation::mount), toneRequests) << stations.log();

    // Released after a long pause (its timer's minute is not waited for).
    product.pressPause();
    product.get().getApplicationLogic().timerCallback (KelvoApplicationLogic::kDisconnectAfterLongPauseTimer);
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return product.statusCode() == KelvoState::statusStopped; }, waitMs));
    product.pressPause();
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return stations.requestsFor (kelvotest::ToneStation::mount) > toneRequests; }, waitMs));
    EXPECT_TRUE (product.waitToHear (kelvotest::ToneStation::frequency)) << stations.log();
    EXPECT_EQ (stations.requestsFor (kelvotest::ToneStation::mount), toneRequests + 1) << stations.log();

    // Ended: the station's source stops while it plays.
    stations.station.stopTone();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return product.statusCode() == KelvoState::statusError; }, waitMs));
    EXPECT_EQ (product.get().getStore().getStatus()["error_text"].toString(), "Transmission Ended");
    ASSERT_TRUE (stations.station.restartTone()) << stations.station.getLog();
    product.pressPause();
    EXPECT_TRUE (product.waitToHear (kelvotest::ToneStation::frequency)) << stations.log();
    EXPECT_EQ (stations.requestsFor (kelvotest::ToneStation::mount), toneRequests + 2) << stations.log();

    // Failed: the first request is refused; PAUSE while paused on the failure connects again.
    const auto flaky = stations.url (flakyMount);
    product.setUrl (flaky);
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return product.statusCode() == KelvoState::statusError && product.statusUrl() == flaky; }, waitMs))
        << stations.log();
    product.pressPause();
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return stations.requestsFor (flakyMount) > 1; }, waitMs)) << stations.log();
    EXPECT_TRUE (product.waitToHear (kelvotest::ToneStation::frequency)) << stations.log();
    EXPECT_FALSE (product.isPaused());
    EXPECT_EQ (stations.requestsFor (flakyMount), 2) << stations.log();
}

// Random user sequences of PAUSE, LOAD and OPEN URL at random moments (the late station
// among the choices), each ending with PAUSE: once the last station has opened, the
// product is paused or playing exactly as the presses since the last choice say.
TEST_F (PauseWhileOpening, RandomSequencesEndAsTheLastPauseSays)
{
    ASSERT_TRUE (stations.ok) << stations.station.getLog();
    RunningProduct product (48000.0);
    ASSERT_TRUE (product.waitToHear (kelvotest::ToneStation::frequency)) << stations.log();

    struct Choice { const char* name; const char* mount; int frequency; };
    const Choice choices[] = { { "Default Tone", kelvotest::ToneStation::mount, kelvotest::ToneStation::frequency },
                               { "Low Tone", lowMount, lowFrequency },
                               { "Slow Low Tone", slowMount, lowFrequency } };

    juce::Random random (20261216);
    int current = 0;
    bool paused = false;
    int mismatches = 0;

    for (int sequence = 0; sequence < 20; ++sequence)
    {
        juce::StringArray steps;
        const int length = 2 + random.nextInt (4);

        for (int step = 0; step < length; ++step)
        {
            const int action = step == length - 1 ? 0 : random.nextInt (3);
            if (action == 0)
            {
                product.pressPause();
                paused = ! paused;
                steps.add ("PAUSE");
            }
            else
            {
                // A different station each time: typing the address that is already
                // there changes nothing the product could see.
                current = (current + 1 + random.nextInt (2)) % 3;
                const auto& c = choices[current];
                if (action == 1)
                    ASSERT_TRUE (product.load (c.name)) << c.name;
                else
                    product.setUrl (stations.url (c.mount));
                paused = false;
                steps.add ((action == 1 ? "LOAD " : "URL ") + juce::String (c.mount));
            }
            kelvotest::pumpFor (random.nextInt (700));
        }

        const auto& c = choices[current];
        const auto url = stations.url (c.mount);
        SCOPED_TRACE ("sequence " + juce::String (sequence) + ": " + steps.joinIntoString (", "));
        ASSERT_EQ (product.currentUrl(), url);
        ASSERT_TRUE (product.waitUntilOpen (url)) << stations.log();

        bool asPressed = false;
        if (paused)
        {
            const int from = product.outputPosition();
            kelvotest::pumpFor (1000);
            asPressed = product.isPaused() && product.loudBlocksSince (from) == 0;
        }
        else
        {
            asPressed = product.waitToHear (c.frequency) && ! product.isPaused();
        }

        EXPECT_TRUE (asPressed) << (paused ? "meant paused" : "meant playing") << ", player paused " << product.isPaused();
        mismatches += asPressed ? 0 : 1;
    }

    std::printf ("[ figure ] %d of 20 random sequences ended otherwise than the last PAUSE says\n", mismatches);
}

}  // namespace pause_while_opening_tests

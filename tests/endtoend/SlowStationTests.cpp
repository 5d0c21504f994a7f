// The product processor against stations on a slow or stuck network: instances close
// at once whatever the open is waiting for, and a station that re-buffers is never
// reported as failing.

#include "KelvoAudioProcessor.h"
#include "kelvo/BassBinding.h"

#include "support/BuildPaths.h"
#include "support/AudioThreadRunner.h"
#include "support/JuceTestEnvironment.h"
#include "support/LoopbackHttpServer.h"
#include "support/QuietProgram.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/StationDirectoryServer.h"
#include "support/ToneStation.h"

#include "wmk_plugin/store/value_tree_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <memory>

// Its own namespace: the test programs compile their sources in batches.
namespace slow_station_tests
{

using kelvotest::LoopbackHttpServer;

namespace
{
    constexpr double hostRate = 48000.0;

    struct StagedLibrary
    {
        kelvotest::ScopedEnvironmentVariable installDir { "KELVO_INSTALL_DIR", kelvotest::build::streamlibStageDir };
    };

    std::unique_ptr<KelvoAudioProcessor> preparedProcessor (int block)
    {
        auto p = std::make_unique<KelvoAudioProcessor>();
        p->enableAllBuses();
        p->prepareToPlay (hostRate, block);
        return p;
    }

    void tuneTo (KelvoAudioProcessor& p, const std::string& url)
    {
        wmk::ValueTreePath ("/current/other/url[value]", p.getStore().getStore()).resolveCreating()
            .setProperty ("value", juce::String (url), nullptr);
    }

    /** 30 s of a 1 kHz tone as a 48 kHz stereo MP3 at 128 kb/s (16,000 bytes a second). */
    const std::string& toneMp3()
    {
        static const std::string bytes = []
        {
            char pattern[] = "/tmp/kelvo-slow-XXXXXX";
            const std::string dir = mkdtemp (pattern);
            const std::string file = dir + "/tone.mp3";
            EXPECT_EQ (kelvotest::runProgram ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                                "sine=frequency=1000:sample_rate=48000:duration=30", "-ac", "2",
                                                "-c:a", "libmp3lame", "-b:a", "128k", file }), 0);
            auto b = kelvotest::readFile (file);
            std::remove (file.c_str());
            rmdir (dir.c_str());
            return b;
        }();
        return bytes;
    }
}

// A host scanning plug-ins or closing a project destroys instances whose station may be
// stuck anywhere in its open: not one of them may hold the host.
TEST (SlowStations, AnInstanceWhoseStationIsStillOpeningClosesAtOnce)
{
    StagedLibrary library;
    kelvotest::StationDirectoryServer directory;
    kelvotest::ToneStation::pointSettingsAt (directory.getServerAddress());

    LoopbackHttpServer stations;
    stations.on ("/accepts-and-never-answers", [] (LoopbackHttpServer::Connection& c) { while (c.pause (20)) {} });
    stations.on ("/trickles-after-its-headers", [] (LoopbackHttpServer::Connection& c)
    {
        if (c.send ("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n"))
            for (size_t i = 0; c.send (toneMp3().data() + i % toneMp3().size(), 1) && c.pause (20); ++i) {}
    });
    stations.on ("/sends-256-kib-of-headers-slowly", [] (LoopbackHttpServer::Connection& c)
    {
        if (! c.send ("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n"))
            return;
        const std::string line = "X-Padding: " + std::string (240, 'p') + "\r\n";
        for (size_t sent = 0; sent < 256 * 1024 && c.send (line) && c.pause (100); sent += line.size()) {}
    });
    toneMp3();

    // How long an instance that opens nothing takes to close, on this machine now. An open
    // that held the teardown would add the library's whole 5 s time limit or more; a loaded
    // machine's scheduling adds some hundreds of milliseconds at most: the open may add 1 s.
    auto closingTime = [] (std::unique_ptr<KelvoAudioProcessor>& processor)
    {
        const auto started = std::chrono::steady_clock::now();
        processor.reset();
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
    };
    auto idle = preparedProcessor (512);
    kelvotest::pumpFor (300);
    const double idleMs = closingTime (idle);
    std::printf ("[ figure ] teardown of an instance that opens nothing: %.1f ms\n", idleMs);

    for (auto* path : { "/accepts-and-never-answers", "/trickles-after-its-headers", "/sends-256-kib-of-headers-slowly" })
    {
        SCOPED_TRACE (path);
        auto processor = preparedProcessor (512);
        tuneTo (*processor, stations.url (path));

        // Destroyed while the open waits in the middle of the reply.
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return stations.countRequests (path) > 0; }, 20000));
        kelvotest::pumpFor (300);
        EXPECT_EQ ((int) processor->getStore().getStatus().getProperty ("status", -1), 0);

        const double ms = closingTime (processor);
        std::printf ("[ figure ] teardown while opening %s: %.1f ms\n", path, ms);
        EXPECT_LT (ms, idleMs + 1000.0);
    }
}

// The station delivers 45 % of real time: the player re-buffers again and again. Whatever
// the host's block size, that is "connecting" and "playing", never an error, and nothing
// tells the directory that the station failed.
TEST (SlowStations, AStationBelowRealTimeRebuffersWithoutAnyError)
{
    StagedLibrary library;
    kelvotest::StationDirectoryServer directory;
    kelvotest::ToneStation::pointSettingsAt (directory.getServerAddress());

    LoopbackHttpServer stations;
    stations.on ("/slow.mp3", [] (LoopbackHttpServer::Connection& c)
    {
        // 16,000 bytes a second at full speed: 360 bytes every 50 ms is 45 %.
        if (! c.send ("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n"))
            return;
        const auto& mp3 = toneMp3();
        for (size_t i = 0; c.send (mp3.data() + i, std::min<size_t> (360, mp3.size() - i)) && c.pause (50);)
            i = (i + 360) % mp3.size();
    });
    toneMp3();

    for (const int block : { 512, 4096, 8192 })
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        auto processor = preparedProcessor (block);
        // A small buffer, so that it runs dry several times within seconds.
        BassBinding::getFunctions()->SetConfig (BASS_CONFIG_NET_BUFFER, 1000);
        BassBinding::getFunctions()->SetConfig (BASS_CONFIG_NET_PREBUF, 50);

        juce::StringArray statuses;
        int errorTextWhilePlaying = 0;
        auto status = processor->getStore().getStatus();
        struct Watcher : juce::ValueTree::Listener
        {
            std::function<void (juce::ValueTree&, const juce::Identifier&)> changed;
            void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& p) override { changed (t, p); }
        } watcher;
        const auto url = stations.url ("/slow.mp3");
        watcher.changed = [&] (juce::ValueTree& t, const juce::Identifier& p)
        {
            // The start-up station from the directory is not the one under test.
            if (p != juce::Identifier ("status") || t["url"].toString() != juce::String (url))
                return;
            statuses.add (t["status"].toString());
            if ((int) t["status"] == 1 && t["error_text"].toString().isNotEmpty())
                ++errorTextWhilePlaying;
        };
        status.addListener (&watcher);

        // The audio thread counts how often sound stops after it had started.
        std::atomic<int> soundBlocks { 0 }, dryRuns { 0 };
        bool sounding = false;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        kelvotest::AudioThreadRunner runner;
        runner.start ([&]
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            const bool loud = buffer.getMagnitude (0, 0, block) > 0.01f;
            if (loud)
                ++soundBlocks;
            if (sounding && buffer.getMagnitude (0, block - 64, 64) == 0.0f)
                ++dryRuns;
            sounding = loud;
        }, (int) std::lround (1.0e6 * block / hostRate));

        tuneTo (*processor, url);
        const bool rebuffered = kelvotest::pumpUntil ([&] { return dryRuns.load() >= 3; }, 30000);
        runner.stop();
        status.removeListener (&watcher);

        std::printf ("[ figure ] 45 %% of real time, block %d: statuses %s, %d times dry, %d sounding blocks\n",
                     block, statuses.joinIntoString (",").toRawUTF8(), dryRuns.load(), soundBlocks.load());
        EXPECT_TRUE (rebuffered) << dryRuns.load();
        for (const auto& s : statuses)
            EXPECT_TRUE (s == "0" || s == "1") << statuses.joinIntoString (",");
        EXPECT_EQ (errorTextWhilePlaying, 0);
        EXPECT_EQ (processor->getStore().getStatus()["error_text"].toString(), juce::String());
        processor->releaseResources();
    }

    for (const auto& line : directory.getRequestLines())
        EXPECT_FALSE (line.contains ("/notify/failure") && line.contains ("slow.mp3")) << line;
}

}  // namespace slow_station_tests

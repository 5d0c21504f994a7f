// Heap held while the product plays a station for a long time, beside the same product
// with no station. The real processor is fed 512-sample blocks at 48 kHz paced to real
// time on an audio thread, with the loopback icecast2 tone station (MP3, 128 kb/s) from
// the station directory, once without and once with its editor open on the desktop, and
// with the editor open while the station is switched every few seconds, and while a clip
// is saved every few seconds.
// Every few seconds the heap in use (mallinfo2().uordblks) and the resident set are
// sampled; after the warm-up, the growth per hour is their least-squares slope.
//
//     soak_bench [--soak_seconds=120] [--soak_warmup=60] [--soak_interval=5] [benchmark flags]
//
// soak_seconds is each case's whole length, warm-up included. The editor's cases need an
// X display (scripts/xvfb.sh). It runs in a temporary HOME of its own. For a whole day:
//     bash scripts/xvfb.sh build/bench/soak_bench --soak_seconds=86400 --soak_interval=60 --benchmark_filter=Soak/station/

#include "KelvoAudioProcessor.h"

#include "support/BuildPaths.h"
#include "support/JuceTestEnvironment.h"
#include "support/PacedProcessor.h"
#include "support/StationDirectoryServer.h"
#include "support/TempHome.h"
#include "support/ToneStation.h"
#include "ui/SavedSamplesComponent.h"
#include "ui/StreamSamplerComponent.h"

#include "wmk_core/system_functions/folders.h"
#include "wmk_plugin/store/global_config.h"
#include "wmk_plugin/store/value_tree_path.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// No allocation counting here: the support library's counting operator new lives in
// the test entry point, which this program does not use.
long long kelvotest::allocationsOnThisThread() noexcept { return 0; }

namespace
{
    struct Options
    {
        int seconds = 120, warmup = 60, interval = 5;
    };

    Options options;

    enum class Case { noStation, station, stationWithEditor, switchingWithEditor, clipsWithEditor };

    // Every few seconds, one action: switching between two addresses of the same tone (a
    // new connection each time), or saving a marked portion of the recording as a clip
    // (the clips before it are deleted, so the list of saved clips keeps its length).
    constexpr double actionSeconds = 4.0;

    /** Returns the number of clips deleted: those the previous calls saved. */
    int saveAClip (KelvoAudioProcessor& processor)
    {
        auto& sampler = processor.getLiveStreamSampler();
        int deleted = 0;
        for (const auto& f : sampler.getSavedSamples().getFolder().findChildFiles (juce::File::findFiles, false, "*.wav"))
            deleted += f.deleteFile() ? 1 : 0;

        if (auto* view = sampler.getView())
        {
            // About four seconds, recorded about ten seconds ago.
            const auto w = view->getWidth();
            view->selectPixels (w * 3 / 4, w * 7 / 8);
            processor.getRouter().sendMessage ("notify/save_selection");
        }
        return deleted;
    }

    struct Sample
    {
        double seconds, heapKb, rssKb;
    };

    double heapInUseKb()
    {
        return (double) mallinfo2().uordblks / 1024.0;
    }

    double residentKb()
    {
        long pages = 0, resident = 0;
        std::ifstream statm ("/proc/self/statm");
        statm >> pages >> resident;
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / 1024.0;
    }

    /** Least-squares slope per hour of one of the samples' values. */
    double growthPerHour (const std::vector<Sample>& samples, double Sample::* value)
    {
        if (samples.size() < 2)
            return 0.0;
        double mt = 0.0, mv = 0.0;
        for (const auto& s : samples)
        {
            mt += s.seconds;
            mv += s.*value;
        }
        mt /= (double) samples.size();
        mv /= (double) samples.size();
        double num = 0.0, den = 0.0;
        for (const auto& s : samples)
        {
            num += (s.seconds - mt) * (s.*value - mv);
            den += (s.seconds - mt) * (s.seconds - mt);
        }
        return den > 0.0 ? 3600.0 * num / den : 0.0;
    }

    /** The settings a user has after the first opening: the crash question answered and
        the tour seen, so nothing covers the window. No notices: the directory fixture
        keeps every request line, which would count as growth of this process. */
    void writeReturningUserSettings (const juce::String& server)
    {
        juce::ValueTree root ("store");
        wmk::GlobalConfig config (root);
        config.getPropertyAsValue ("server") = server;
        config.getPropertyAsValue ("send_connection_data") = false;
        config.getPropertyAsValue ("send_crash_reports") = false;
        config.getPropertyAsValue ("RunTourOnOpen") = 2;
        config.write();
    }

    struct Row
    {
        std::string name;
        double heapStartKb = 0.0, heapEndKb = 0.0, heapPerHour = 0.0, rssPerHour = 0.0;
    };

    std::vector<Row> rows;

    void soak (benchmark::State& state, Case which, const char* name)
    {
        const bool playing = which != Case::noStation;
        const bool withEditor = which != Case::noStation && which != Case::station;
        const bool switching = which == Case::switchingWithEditor;
        const bool savingClips = which == Case::clipsWithEditor;

        if (withEditor && std::getenv ("DISPLAY") == nullptr)
        {
            state.SkipWithError ("no X display (run under scripts/xvfb.sh)");
            return;
        }

        for (auto _ : state)
        {
            wmk::getAppDataFolder().getChildFile ("cache.dat").deleteFile();

            // Icecast's watchdog outlives the case.
            kelvotest::ToneStation station (options.seconds + 120);
            if (playing)
            {
                if (! station.start() || ! station.writeListAsCache (wmk::getAppDataFolder().getChildFile ("cache.dat")))
                {
                    state.SkipWithError (("the loopback station did not start:\n" + station.getLog()).c_str());
                    return;
                }
                writeReturningUserSettings (station.getDirectory().getServerAddress());
            }
            else
            {
                // A directory nobody answers on: no list, so nothing plays.
                writeReturningUserSettings ("http://127.0.0.1:" + juce::String (kelvotest::StationDirectoryServer::unusedPort()));
            }

            const auto start = juce::Time::getMillisecondCounterHiRes();
            const auto elapsed = [start] { return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0; };

            Row row;
            row.name = name;
            // Reserved now: the samples must not count as growth.
            std::vector<Sample> samples;
            samples.reserve ((size_t) ((options.seconds - options.warmup) / options.interval + 2));
            {
                kelvotest::PacedProcessor running;
                auto& processor = running.get();
                const auto status = processor.getStore().getStatus();

                std::unique_ptr<juce::AudioProcessorEditor> editor;
                if (withEditor)
                {
                    editor.reset (processor.createEditorIfNeeded());
                    editor->setTopLeftPosition (0, 0);
                    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
                    editor->setVisible (true);
                }

                if (playing && ! kelvotest::pumpUntil ([&] { return (int) status.getProperty ("status", -1) == 1; }, 30000))
                {
                    state.SkipWithError (("the station did not play:\n" + station.getLog()).c_str());
                    return;
                }

                int actions = 0, clipsSaved = 0;
                auto nextAction = elapsed() + actionSeconds;
                const auto pumpUntilSecond = [&] (double second)
                {
                    kelvotest::pumpUntil ([&]
                    {
                        if (elapsed() >= nextAction)
                        {
                            if (switching)
                                wmk::ValueTreePath ("/current/other/url[value]", processor.getStore().getStore())
                                    .resolveCreating().setProperty ("value", station.getToneUrl() + (++actions % 2 == 0 ? "?a" : "?b"), nullptr);
                            if (savingClips)
                                clipsSaved += saveAClip (processor);
                            nextAction += actionSeconds;
                        }
                        return elapsed() >= second;
                    }, options.seconds * 1000);
                };

                pumpUntilSecond (options.warmup);
                for (auto next = (double) options.warmup; next <= (double) options.seconds; next += options.interval)
                {
                    pumpUntilSecond (next);
                    samples.push_back ({ elapsed(), heapInUseKb(), residentKb() });
                    // As it goes, so that a long soak shows its course (flat, rising, levelling off).
                    std::printf ("%s %8.0f s  heap %10.1f KB  RSS %10.1f KB\n", name, samples.back().seconds,
                                 samples.back().heapKb, samples.back().rssKb);
                    std::fflush (stdout);
                }

                // A switch may just have started a connection.
                if (switching)
                    kelvotest::pumpUntil ([&] { return (int) status.getProperty ("status", -1) == 1; }, 30000);
                if (savingClips)
                    state.counters["clips_saved"] = clipsSaved;
                if (playing && (int) status.getProperty ("status", -1) != 1)
                    state.SkipWithError ("the station stopped playing during the soak");

                editor.reset();
            }

            if (! samples.empty())
            {
                row.heapStartKb = samples.front().heapKb;
                row.heapEndKb = samples.back().heapKb;
            }
            row.heapPerHour = growthPerHour (samples, &Sample::heapKb);
            row.rssPerHour = growthPerHour (samples, &Sample::rssKb);
            state.SetIterationTime (elapsed());

            state.counters["heap_kb_per_hour"] = row.heapPerHour;
            state.counters["rss_kb_per_hour"] = row.rssPerHour;
            state.counters["heap_kb"] = row.heapEndKb;
            rows.push_back (row);
        }
    }

    /** Takes this program's own flags out of the command line; false on a bad value. */
    bool parseOwnFlags (int& argc, char** argv)
    {
        int kept = 1;
        for (int i = 1; i < argc; ++i)
        {
            const std::string arg (argv[i]);
            const auto value = [&] (const char* flag, int& target)
            {
                const auto prefix = std::string (flag) + "=";
                if (arg.compare (0, prefix.size(), prefix) != 0)
                    return false;
                target = std::atoi (arg.c_str() + prefix.size());
                return true;
            };
            if (! value ("--soak_seconds", options.seconds) && ! value ("--soak_warmup", options.warmup)
                && ! value ("--soak_interval", options.interval))
                argv[kept++] = argv[i];
        }
        argc = kept;
        return options.interval > 0 && options.warmup >= 0 && options.seconds >= options.warmup + options.interval;
    }
}

int main (int argc, char** argv)
{
    if (! parseOwnFlags (argc, argv))
    {
        std::fprintf (stderr, "usage: soak_bench [--soak_seconds=120] [--soak_warmup=60] [--soak_interval=5] [benchmark flags]\n"
                              "(soak_seconds must exceed soak_warmup by at least one interval)\n");
        return 2;
    }

    const kelvotest::ProgramHome home (kelvotest::build::stagingDir);

    {
        juce::ScopedJuceInitialiser_GUI gui;

        for (const auto& [name, which] : { std::pair { "Soak/no_station", Case::noStation },
                                           std::pair { "Soak/station", Case::station },
                                           std::pair { "Soak/station_editor", Case::stationWithEditor },
                                           std::pair { "Soak/switching_editor", Case::switchingWithEditor },
                                           std::pair { "Soak/clips_editor", Case::clipsWithEditor } })
            benchmark::RegisterBenchmark (name, soak, which, name)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);

        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    std::printf ("\n%d s per case, growth per hour over the last %d s (samples every %d s)\n",
                 options.seconds, options.seconds - options.warmup, options.interval);
    std::printf ("%-22s %14s %14s %18s %18s\n", "case", "heap start KB", "heap end KB", "heap KB per hour", "RSS KB per hour");
    for (const auto& r : rows)
        std::printf ("%-22s %14.1f %14.1f %18.1f %18.1f\n", r.name.c_str(), r.heapStartKb, r.heapEndKb, r.heapPerHour, r.rssPerHour);
    return 0;
}

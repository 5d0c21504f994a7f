// Time from the last of N quick restores to its station's first sound, beside a single
// plain station choice in the same run.
//
// The product's processor runs as a host runs it (48 kHz, blocks of 512 paced to real
// time on an audio thread) on a loopback icecast2 with two tone stations, 1 kHz and
// 440 Hz, and the loopback station directory. Each iteration starts with the 1 kHz
// station playing; a host thread then restores N states 1 ms apart, alternating the two
// stations so that the last is the 440 Hz one, and the time runs from the end of that
// burst until the output carries 440 Hz. "opened" counts the connections the relay in
// front of icecast2 saw per iteration. The reference ("Choice/plain") sets the 440 Hz
// station once, as choosing it from the directory does: no client of the product can
// sound sooner than that.

#include "KelvoAudioProcessor.h"
#include "kelvo/Kelvo.h"

#include "support/BuildPaths.h"
#include "support/AudioThreadRunner.h"
#include "support/IcecastRelay.h"
#include "support/JuceTestEnvironment.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempHome.h"
#include "support/ToneFrequency.h"
#include "support/ToneStation.h"

#include "wmk_plugin/store/value_tree_path.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

// The audio thread's allocation count is the tests' concern, not this measurement's.
long long kelvotest::allocationsOnThisThread() noexcept { return 0; }

namespace
{
    constexpr double hostRate = 48000.0;
    constexpr int hostBlock = 512;
    constexpr int lowFrequency = 440;
    constexpr const char* lowMount = "/low.mp3";
    constexpr int waitMs = 30000;

    using Clock = std::chrono::steady_clock;

    /** The left output's recent samples, written by the audio thread. */
    class RecentOutput
    {
    public:
        void push (const float* data, int n) noexcept
        {
            auto at = written.load (std::memory_order_relaxed);
            for (int i = 0; i < n; ++i)
                ring[(size_t) (at++ % capacity)] = data[i];
            written.store (at, std::memory_order_release);
        }

        /** Whether the last window of output is the tone of this frequency at a clear level. */
        bool carries (int frequency) const
        {
            const auto end = written.load (std::memory_order_acquire);
            if (end < window)
                return false;
            kelvotest::ZeroCrossingCounter crossings;
            double sum = 0.0;
            for (long long i = end - window; i < end; ++i)
            {
                const auto v = ring[(size_t) (i % capacity)];
                crossings.add (v);
                sum += (double) v * v;
            }
            const auto level = std::sqrt (sum / window);
            return level > 0.5 * Kelvo::fixedGain * kelvotest::ToneStation::sourceAmplitude / std::sqrt (2.0)
                && std::abs (crossings.getFrequency (hostRate) - frequency) < 0.03 * frequency;
        }

    private:
        static constexpr long long capacity = 1 << 16, window = 4096;
        std::vector<float> ring = std::vector<float> ((size_t) capacity);
        std::atomic<long long> written { 0 };
    };

    struct Setup
    {
        kelvotest::ToneStation station { 900 };
        kelvotest::LoopbackHttpServer relay;
        std::unique_ptr<KelvoAudioProcessor> processor;
        juce::AudioBuffer<float> buffer { 2, hostBlock };
        juce::MidiBuffer midi;
        RecentOutput output;
        kelvotest::AudioThreadRunner runner;
        juce::MemoryBlock toneState, lowState;
        bool ok = false;
        std::string failure;

        Setup()
        {
            ok = station.start();
            failure = ok ? "" : "the tone station";
            auto low = kelvotest::ToneStation::toneSource();
            low.mount = lowMount;
            low.frequency = lowFrequency;
            ok = ok && station.addStation (low);
            failure = ok || ! failure.empty() ? failure : "the 440 Hz station";
            for (auto* mount : { kelvotest::ToneStation::mount, lowMount })
                relay.on (mount, kelvotest::icecastRelay (station.getIcecastPort(), mount, "Content-Type: audio/mpeg\r\n"));
            if (! ok)
                return;

            processor = std::make_unique<KelvoAudioProcessor>();
            processor->enableAllBuses();
            processor->prepareToPlay (hostRate, hostBlock);
            runner.start ([this]
            {
                buffer.clear();
                processor->processBlock (buffer, midi);
                midi.clear();
                output.push (buffer.getReadPointer (0), hostBlock);
            }, (int) std::lround (1.0e6 * hostBlock / hostRate));

            toneState = stateWith (relay.url (kelvotest::ToneStation::mount));
            lowState = stateWith (relay.url (lowMount));
            ok = play (relay.url (kelvotest::ToneStation::mount), kelvotest::ToneStation::frequency);
            failure = ok ? "" : "the product playing the 1 kHz station, status " + processor->getStore().getStatus()["status"].toString().toStdString()
                                   + " " + processor->getStore().getStatus()["error_text"].toString().toStdString();
        }

        ~Setup()
        {
            runner.stop();
            processor.reset();
        }

        void setUrl (const juce::String& url)
        {
            wmk::ValueTreePath ("/current/other/url[value]", processor->getStore().getStore()).resolveCreating().setProperty ("value", url, nullptr);
        }

        juce::MemoryBlock stateWith (const juce::String& url)
        {
            setUrl (url);
            juce::MemoryBlock block;
            processor->getStateInformation (block);
            return block;
        }

        bool play (const juce::String& url, int frequency)
        {
            setUrl (url);
            return kelvotest::pumpUntil ([&] { return output.carries (frequency); }, waitMs);
        }

        int opened() const   { return relay.countRequests (kelvotest::ToneStation::mount) + relay.countRequests (lowMount); }
    };

    std::unique_ptr<Setup> setup;

    /** Pumps the message loop until the 440 Hz station sounds; seconds from start, or -1. */
    double secondsToLowTone (Clock::time_point start)
    {
        if (! kelvotest::pumpUntil ([] { return setup->output.carries (lowFrequency); }, waitMs))
            return -1.0;
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    void restoreBurst (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        double opened = 0.0;

        for (auto _ : state)
        {
            if (! setup->play (setup->relay.url (kelvotest::ToneStation::mount), kelvotest::ToneStation::frequency))
            {
                state.SkipWithError ("the 1 kHz station did not play");
                return;
            }
            const int before = setup->opened();

            std::atomic<bool> done { false };
            std::thread host ([&]
            {
                for (int i = 0; i < n; ++i)
                {
                    const bool last440 = (n - 1 - i) % 2 == 0;
                    const auto& block = last440 ? setup->lowState : setup->toneState;
                    setup->processor->setStateInformation (block.getData(), (int) block.getSize());
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
                done = true;
            });
            kelvotest::pumpUntil ([&] { return done.load(); }, waitMs);
            host.join();

            const auto seconds = secondsToLowTone (Clock::now());
            if (seconds < 0.0)
            {
                state.SkipWithError ("the last station never sounded");
                return;
            }
            state.SetIterationTime (seconds);
            opened += setup->opened() - before;
        }
        state.counters["opened"] = opened / (double) state.iterations();
    }

    void plainChoice (benchmark::State& state)
    {
        for (auto _ : state)
        {
            if (! setup->play (setup->relay.url (kelvotest::ToneStation::mount), kelvotest::ToneStation::frequency))
            {
                state.SkipWithError ("the 1 kHz station did not play");
                return;
            }
            const auto start = Clock::now();
            setup->setUrl (setup->relay.url (lowMount));
            const auto seconds = secondsToLowTone (start);
            if (seconds < 0.0)
            {
                state.SkipWithError ("the station never sounded");
                return;
            }
            state.SetIterationTime (seconds);
        }
        state.counters["opened"] = 1.0;
    }
}

int main (int argc, char** argv)
{
    const kelvotest::ProgramHome home (kelvotest::build::stagingDir);

    {
        juce::ScopedJuceInitialiser_GUI gui;
        setup = std::make_unique<Setup>();
        if (! setup->ok)
        {
            std::fprintf (stderr, "did not start: %s\n%s\n", setup->failure.c_str(), setup->station.getLog().c_str());
            setup.reset();
            return 1;
        }

        benchmark::RegisterBenchmark ("Choice/plain", plainChoice)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ("RestoreBurst", restoreBurst)->Arg (1)->Arg (5)->Arg (50)
            ->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);

        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        setup.reset();
    }
    return 0;
}

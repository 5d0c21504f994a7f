// The player's whole audio path per host block (48 kHz, 512 samples, a 1 s stereo response
// loaded, Vintage on and off, a 44.1 kHz stereo sine from the scriptable fake streaming
// library) side by side with the two convolvers alone on 512 samples, timed in a separate loop of
// the same benchmark. Both are timed in thread CPU time per block; the ratio player /
// convolvers is printed at the end. The fake runs with
// its call log off and its oscillator sine, so its own costs do not count as the player's.

#include "BenchSupport.h"
#include "kelvo/Kelvo.h"
#include "support/FakeStreamingLibrary.h"
#include "support/MinimalProcessor.h"
#include "support/PlayerParameters.h"
#include "support/WavFile.h"
#include "wmk_core/objects/audio_sample_file.h"

#include <fftconvolver/TwoStageFFTConvolver.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include <sys/resource.h>

namespace
{
    constexpr double hostRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr size_t responseLength = 48000;   // 1 s at the host rate

    using benchsupport::threadSeconds;

    long threadPageFaults() noexcept
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    }

    std::vector<float> makeResponse (unsigned seed)   { return benchsupport::makeResponse (responseLength, seed); }

    void pumpFor (int ms)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + ms;
        while (juce::Time::getMillisecondCounterHiRes() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    /** The player in a processor on the framework base, playing the fake's sine with
        Vintage on or off; a private HOME and install folder while it lives. */
    struct PlayingPlayer
    {
        explicit PlayingPlayer (float vintage) : parameters { 1.0f, 0.0f, vintage }
        {
            if (install.getProblem().isNotEmpty() || install.control ("reset") != 0
                || install.control ("rate=44100\nchans=2\ngenerator=osc:440\nactive=1\nreads=full\nlog=0") != 0)
                return;

            processor = std::make_unique<kelvotest::MinimalProcessor> (parameters.playerFactory (statusTree));
            processor->enableAllBuses();
            processor->prepareToPlay (hostRate, blockSize);

            // The same response on both channels, as a stereo file through the product's loader.
            const auto h = makeResponse (1);
            juce::AudioBuffer<float> audio (2, (int) responseLength);
            for (int c = 0; c < 2; ++c)
                audio.copyFrom (c, 0, h.data(), (int) responseLength);
            response = kelvotest::sampleFrom (audio, hostRate);
            if (response == nullptr)
                return;

            player().connect ("http://fake/sine");
            player().loadImpulseResponse (response.get());
            for (int i = 0; i < 100; ++i)
            {
                pumpFor (5);
                block();
            }
            pumpFor (300);
            for (int i = 0; i < 400; ++i)   // the parameters' smoothing settles
                block();

            // Playing means a sounding output.
            float peak = 0.0f;
            for (int i = 0; i < 200; ++i)
                peak = std::max (peak, block().getMagnitude (0, blockSize));
            ready = peak > 1e-4f && statusTree["status"].toString() != "";
        }

        ~PlayingPlayer()
        {
            if (processor != nullptr)
                processor->releaseResources();
            processor.reset();
            response = nullptr;
        }

        Kelvo& player() { return static_cast<Kelvo&> (processor->getSubProcessor()); }

        juce::AudioBuffer<float>& block()
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            return buffer;
        }

        // The fake's installation folder is also HOME while the player lives.
        kelvotest::FakeInstallation install;
        kelvotest::ScopedEnvironmentVariable home { "HOME", install.getFolder().getFullPathName().toStdString() };
        juce::ValueTree statusTree { "status" };
        kelvotest::PlayerParameters parameters;   // full volume, not muted
        std::unique_ptr<kelvotest::MinimalProcessor> processor;
        wmk::AudioSampleFile::Ptr response;
        juce::AudioBuffer<float> buffer { 2, blockSize };
        juce::MidiBuffer midi;
        bool ready = false;
    };

    double playerMean[2] {}, convolverMean[2] {};   // by Vintage off, on

    /** The player's blocks alone, then as many blocks of two convolvers alone on the
        same response, in two separate loops: interleaved, each would push the other's
        data out of the caches and the ratio would mix both effects. */
    void BM_KelvoProcess (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const int vintage = (int) state.range (0);
        PlayingPlayer host ((float) vintage);
        if (! host.ready)
        {
            state.SkipWithError ("the player did not play the fake stream");
            return;
        }

        double total = 0.0;
        const auto faultsBefore = threadPageFaults();
        for (auto _ : state)
        {
            const auto start = threadSeconds();
            benchmark::DoNotOptimize (host.block().getReadPointer (0));
            const auto elapsed = threadSeconds() - start;
            state.SetIterationTime (elapsed);
            total += elapsed;
        }
        // Fresh memory touched on the audio thread shows here (none is expected).
        state.counters["page_faults"] = (double) (threadPageFaults() - faultsBefore);

        // The player's own output, the same sound its convolvers saw, is their input.
        const auto h = makeResponse (1);
        fftconvolver::TwoStageFFTConvolver convolvers[2];
        for (auto& c : convolvers)
            c.init (64, 512, h.data(), h.size());
        const auto& in = host.block();
        std::vector<float> out (blockSize);

        double convolverTotal = 0.0;
        for (int64_t n = 0; n < (int64_t) state.iterations(); ++n)
        {
            const auto start = threadSeconds();
            for (int c = 0; c < 2; ++c)
                convolvers[c].process (in.getReadPointer (c), out.data(), blockSize);
            benchmark::DoNotOptimize (out.data());
            convolverTotal += threadSeconds() - start;
        }

        playerMean[vintage] = 1e6 * total / (double) state.iterations();
        convolverMean[vintage] = 1e6 * convolverTotal / (double) state.iterations();
        state.counters["mean_us"] = playerMean[vintage];
        state.counters["convolvers_alone_us"] = convolverMean[vintage];
        state.counters["player_over_convolvers"] = playerMean[vintage] / convolverMean[vintage];
    }
}

BENCHMARK (BM_KelvoProcess)->ArgName ("vintage")->Arg (1)->Arg (0)->UseManualTime()->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    if (! benchsupport::runBenchmarks (argc, argv))
        return 1;

    std::printf ("\nper 512-sample block at 48 kHz, 1 s response   player us   convolvers us   player/convolvers (target <= 1.25x)\n");
    for (int vintage : { 1, 0 })
        if (playerMean[vintage] > 0.0 && convolverMean[vintage] > 0.0)
            std::printf ("  Vintage %-3s                                 %9.2f   %13.2f   %8.3fx\n", vintage != 0 ? "on" : "off",
                         playerMean[vintage], convolverMean[vintage], playerMean[vintage] / convolverMean[vintage]);
    return 0;
}

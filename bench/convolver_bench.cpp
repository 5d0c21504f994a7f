// The project's convolver side by side with a direct convolution and JUCE's convolution
// (zero latency, non-uniform with a 64-sample head), stereo at 48 kHz. Each iteration is
// one stereo block, timed in thread CPU time; per-block mean, 99th percentile and maximum are reported as counters,
// and a table of ratios against JUCE is printed at the end.

#include "BenchSupport.h"

#include <fftconvolver/TwoStageFFTConvolver.h>

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int channels = 2;
    // Indexed by the first benchmark argument, 0 to 2, both in the runs and in main's table.
    const double responseSeconds[] = { 0.1, 1.0, 3.0 };

    using benchsupport::makeResponse;
    using benchsupport::threadSeconds;

    std::vector<float> makeInput (size_t length, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        std::vector<float> x (length);
        for (auto& v : x)
            v = dist (rng);
        return x;
    }

    // Rounded sample count: 0.1 s at 48000 Hz is 4800 samples, and 3 s is 144000.
    size_t responseLength (int index) { return (size_t) std::lround (responseSeconds[index] * sampleRate); }

    struct Figures { double mean = 0, p99 = 0, max = 0; };
    // Filled by timeBlocks and read by main after every benchmark has run; evicted rows use 0 as
    // the block because those runs take only the response argument.
    std::map<std::tuple<int, int, int>, Figures> results;   // (implementation, response, block)
    enum Implementation { twoStage, direct, juceConvolution, twoStageEvicted, juceEvicted };

    // Inside a busy host other plug-ins run between two of our blocks: writing through a
    // buffer larger than the caches between blocks (outside the timed region) evicts our data.
    const double evictedResponseSeconds[] = { 0.1, 1.0, 2.0 };
    constexpr size_t evictedBlock = 512;

    size_t evictedResponseLength (const benchmark::State& state)
    {
        return (size_t) std::lround (evictedResponseSeconds[state.range (0)] * sampleRate);
    }

    // Writes a different byte each call (wrapping after 255) over a static 4 MiB buffer, then
    // forces the stores to memory before the next block is timed.
    void evictCaches()
    {
        static std::vector<unsigned char> other (4 << 20);
        static unsigned char value = 0;
        std::memset (other.data(), ++value, other.size());
        benchmark::DoNotOptimize (other.data());
        benchmark::ClobberMemory();
    }

    /** Times one stereo block per iteration and publishes mean / p99 / max in microseconds;
        afterBlock (checks, bookkeeping) runs outside the timed region. */
    template <typename ProcessBlock, typename AfterBlock>
    void timeBlocks (benchmark::State& state, Implementation impl, ProcessBlock&& processBlock, AfterBlock&& afterBlock)
    {
        // Per-block times in microseconds; push_back stops once the reserved 65536 entries are
        // full, so longer runs report figures for their first 65536 blocks only.
        std::vector<double> times;
        times.reserve (1 << 16);

        for (auto _ : state)
        {
            // Only processBlock sits between the two thread CPU readings; afterBlock runs outside
            // them, and with manual time its cost does not reach the reported time.
            const double start = threadSeconds();
            processBlock();
            const double seconds = threadSeconds() - start;
            afterBlock();
            state.SetIterationTime (seconds);
            if (times.size() < times.capacity())
                times.push_back (seconds * 1e6);
        }

        std::sort (times.begin(), times.end());
        Figures f;
        for (auto t : times)
            f.mean += t;
        f.mean /= (double) times.size();
        // Nearest-rank 99th percentile of the sorted times: for 1000 blocks, ceil(990) - 1 gives
        // index 989; for a single block the index is 0, and the min keeps the index inside the
        // vector.
        f.p99 = times[std::min (times.size() - 1, (size_t) std::ceil (0.99 * (double) times.size()) - 1)];
        f.max = times.back();

        state.counters["mean_us"] = f.mean;
        state.counters["p99_us"] = f.p99;
        state.counters["max_us"] = f.max;
        state.counters["p99_over_mean"] = f.p99 / f.mean;
        const bool evicted = impl == twoStageEvicted || impl == juceEvicted;   // one argument, one block size
        results[{ impl, (int) state.range (0), evicted ? 0 : (int) state.range (1) }] = f;
    }

    // Gives every implementation the same noise input (seeds 1 and 2, 65536 samples per channel)
    // and owns the per-channel output blocks.
    struct Stream
    {
        explicit Stream (size_t block, bool evictBetweenBlocks = false)
            : blockSize (block), evict (evictBetweenBlocks), input { makeInput (1 << 16, 1), makeInput (1 << 16, 2) },
              output (channels, std::vector<float> (block)) {}

        const float* next (int channel) const { return input[(size_t) channel].data() + offset; }
        void advance()
        {
            // Taking the modulo by 65536 - blockSize keeps offset + blockSize inside the input:
            // with 2048-sample blocks the offset steps 0, 2048, … 61440 and then wraps to 0 at
            // 63488.
            offset = (offset + blockSize) % ((1 << 16) - blockSize);
            if (evict)
                evictCaches();
        }

        size_t blockSize, offset = 0;
        bool evict;
        std::vector<float> input[channels];
        std::vector<std::vector<float>> output;
    };

    void runTwoStage (benchmark::State& state, Implementation impl, size_t length, size_t block, bool evict)
    {
        fftconvolver::TwoStageFFTConvolver conv[channels];
        for (int c = 0; c < channels; ++c)
        {
            const auto h = makeResponse (length, 10 + (unsigned) c);
            // Head block 64 and tail block 512; the seeds 10 and 11 match the other
            // implementations, so every one convolves the same responses.
            conv[c].init (64, 512, h.data(), h.size());
        }

        Stream s (block, evict);
        timeBlocks (state, impl, [&]
        {
            for (int c = 0; c < channels; ++c)
                conv[c].process (s.next (c), s.output[(size_t) c].data(), block);
        }, [&] { s.advance(); });
    }

    void BM_TwoStageFFTConvolver (benchmark::State& state)
    {
        runTwoStage (state, twoStage, responseLength ((int) state.range (0)), (size_t) state.range (1), false);
    }

    void BM_TwoStageEvicted (benchmark::State& state)
    {
        runTwoStage (state, twoStageEvicted, evictedResponseLength (state), evictedBlock, true);
    }

    // Time-domain convolution used as a speed and accuracy reference; a two-stage convolver runs
    // the same input outside the timed region to measure the error.
    void BM_DirectConvolution (benchmark::State& state)
    {
        const auto block = (size_t) state.range (1);
        const auto length = responseLength ((int) state.range (0));
        std::vector<float> h[channels];
        std::vector<float> history[channels];
        fftconvolver::TwoStageFFTConvolver conv[channels];
        for (int c = 0; c < channels; ++c)
        {
            h[c] = makeResponse (length, 10 + (unsigned) c);
            // The history holds the last length - 1 input samples followed by the current block:
            // for 4800 taps and 512-sample blocks, that is 5311 floats.
            history[c].assign (length - 1 + block, 0.0f);
            conv[c].init (64, 512, h[c].data(), h[c].size());
        }

        Stream s (block);
        std::vector<float> check (block);
        double maxError = 0.0;

        timeBlocks (state, direct, [&]
        {
            for (int c = 0; c < channels; ++c)
            {
                auto& hist = history[c];
                // Shifts the newest length - 1 samples to the front and then appends the new
                // block, so hist[length - 1 + i] is sample i of this block.
                std::memmove (hist.data(), hist.data() + block, (length - 1) * sizeof (float));
                std::memcpy (hist.data() + length - 1, s.next (c), block * sizeof (float));
                float* out = s.output[(size_t) c].data();
                std::fill (out, out + block, 0.0f);
                for (size_t k = 0; k < length; ++k)
                {
                    const float g = h[c][k];
                    // src[i] is the input sample k steps before output sample i, so out[i] becomes
                    // the sum of h[k] × x[n + i - k] over all taps.
                    const float* src = hist.data() + length - 1 - k;
                    for (size_t i = 0; i < block; ++i)
                        out[i] += g * src[i];
                }
            }
        }, [&]
        {
            for (int c = 0; c < channels; ++c)
            {
                // The check convolver reads the same block as the timed pass because advance runs
                // only after it, so its state stays in step with the history.
                conv[c].process (s.next (c), check.data(), block);
                for (size_t i = 0; i < block; ++i)
                    maxError = std::max (maxError, (double) std::abs (check[i] - s.output[(size_t) c][i]));
            }
            s.advance();
        });

        // The largest absolute difference between the two results, taken over every block and both
        // channels.
        state.counters["max_error_vs_two_stage"] = maxError;
    }

    void runJuce (benchmark::State& state, Implementation impl, size_t length, size_t block, bool evict)
    {
        // Non-uniform partitioning with a 64-sample head, the same head size as the two-stage
        // convolver.
        juce::dsp::Convolution conv { juce::dsp::Convolution::NonUniform { 64 } };
        conv.prepare ({ sampleRate, (juce::uint32) block, (juce::uint32) channels });

        juce::AudioBuffer<float> ir (channels, (int) length);
        for (int c = 0; c < channels; ++c)
        {
            const auto h = makeResponse (length, 10 + (unsigned) c);
            ir.copyFrom (c, 0, h.data(), (int) length);
        }
        // Trimming and normalisation are off, so JUCE convolves exactly the response samples the
        // other implementations use.
        conv.loadImpulseResponse (std::move (ir), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                  juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);

        juce::AudioBuffer<float> buffer (channels, (int) block);
        juce::dsp::AudioBlock<float> audioBlock (buffer);
        juce::dsp::ProcessContextReplacing<float> context (audioBlock);

        // The response loads on a background thread and is installed by process();
        // then let the cross-fade from the old engine finish before timing.
        for (int waited = 0; conv.getCurrentIRSize() != (int) length && waited < 20000; ++waited)
        {
            // At most 20000 rounds of a process call and a 1 ms sleep, so at least 20 s pass
            // before the run is skipped.
            conv.process (context);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        if (conv.getCurrentIRSize() != (int) length)
        {
            state.SkipWithError ("JUCE's convolution never installed the response");
            return;
        }
        // About a quarter second of audio before timing: 48000 / 4 = 12000 samples, which is 24
        // blocks of 512.
        for (size_t done = 0; done < (size_t) sampleRate / 4; done += block)
            conv.process (context);

        Stream s (block, evict);
        timeBlocks (state, impl, [&]
        {
            // The buffer is processed in place, so fresh input is copied in before each call, and
            // the copy counts as part of the timed block.
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, s.next (c), (int) block);
            conv.process (context);
        }, [&] { s.advance(); });
    }

    void BM_JuceConvolution (benchmark::State& state)
    {
        runJuce (state, juceConvolution, responseLength ((int) state.range (0)), (size_t) state.range (1), false);
    }

    void BM_JuceEvicted (benchmark::State& state)
    {
        runJuce (state, juceEvicted, evictedResponseLength (state), evictedBlock, true);
    }


    // Registers 3 responses × 6 block sizes = 18 runs; manual time makes the reported time the
    // thread CPU time passed to SetIterationTime.
    void blockArguments (benchmark::internal::Benchmark* b)
    {
        for (int r = 0; r < 3; ++r)
            for (int block : { 64, 128, 256, 512, 1024, 2048 })
                b->Args ({ r, block });
        b->ArgNames ({ "response", "block" })->UseManualTime()->Unit (benchmark::kMicrosecond);
    }
}

BENCHMARK (BM_TwoStageFFTConvolver)->Apply (blockArguments);
BENCHMARK (BM_JuceConvolution)->Apply (blockArguments);
// The direct reference is slow; one block size per response is enough to compare.
BENCHMARK (BM_DirectConvolution)->ArgsProduct ({ { 0, 1, 2 }, { 512 } })->ArgNames ({ "response", "block" })
                                ->UseManualTime()->Unit (benchmark::kMicrosecond);

// 2 channels, 512-sample blocks, caches evicted between blocks.
BENCHMARK (BM_TwoStageEvicted)->DenseRange (0, 2)->ArgName ("response")->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_JuceEvicted)->DenseRange (0, 2)->ArgName ("response")->UseManualTime()->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    if (! benchsupport::runBenchmarks (argc, argv))
        return 1;

    std::printf ("\nresponse  block   two-stage mean/p99/max us      JUCE mean us   direct mean us   direct/two-stage   JUCE/two-stage  p99/mean\n");
    for (int r = 0; r < 3; ++r)
        for (int block : { 64, 128, 256, 512, 1024, 2048 })
        {
            // Rows exist only for two-stage runs; the direct column has figures only at 512-sample
            // blocks and shows dashes elsewhere.
            const auto it = results.find ({ twoStage, r, block });
            if (it == results.end())
                continue;
            const auto& t = it->second;
            // Checking count before operator[] keeps missing keys from being inserted; a missing
            // JUCE run gives j = 0, and its ratio column prints 0.
            const auto j = results.count ({ juceConvolution, r, block }) ? results[{ juceConvolution, r, block }].mean : 0.0;
            const auto d = results.count ({ direct, r, block }) ? results[{ direct, r, block }].mean : 0.0;
            char directText[64] = "             -                  -";
            if (d > 0)
                std::snprintf (directText, sizeof (directText), "%14.2f   %14.2fx", d, d / t.mean);
            std::printf ("%5.1f s  %5d   %8.2f %8.2f %8.2f   %12.2f   %s   %12.2fx   %6.2f\n",
                         responseSeconds[r], block, t.mean, t.p99, t.max, j, directText, j / t.mean, t.p99 / t.mean);
        }

    std::printf ("\ncaches evicted between 512-sample blocks\n"
                 "response   two-stage mean/p99 us   JUCE mean/p99 us   JUCE/two-stage (target >= 12x at 1 s, 2 s)   p99/mean (target <= 2)\n");
    for (int r = 0; r < 3; ++r)
    {
        // An evicted row is printed only when both implementations ran for that response.
        const auto ours = results.find ({ twoStageEvicted, r, 0 });
        const auto theirs = results.find ({ juceEvicted, r, 0 });
        if (ours == results.end() || theirs == results.end())
            continue;
        const auto& t = ours->second;
        const auto& j = theirs->second;
        std::printf ("%5.1f s   %9.2f %9.2f     %8.2f %8.2f   %10.2fx                                 %6.2f\n",
                     evictedResponseSeconds[r], t.mean, t.p99, j.mean, j.p99, j.mean / t.mean, t.p99 / t.mean);
    }
    return 0;
}

#pragma once

// Helpers shared by the benchmark programs.

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <random>
#include <vector>

namespace benchsupport
{
    // CPU time of this thread: the machine may be shared, and time spent preempted says
    // nothing about the block's own cost.
    inline double threadSeconds() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
    }

    /** A room-like response: noise at 0.1 decaying by e^-4 over its length. */
    inline std::vector<float> makeResponse (size_t length, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> h (length);
        for (size_t i = 0; i < length; ++i)
            h[i] = 0.1f * dist (rng) * (float) std::exp (-4.0 * (double) i / (double) length);
        return h;
    }

    /** Runs the registered benchmarks as Google Benchmark's own main does; false when the
        command line had arguments it does not know. */
    inline bool runBenchmarks (int& argc, char** argv)
    {
        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            return false;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return true;
    }
}

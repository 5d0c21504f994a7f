#include <fftconvolver/TwoStageFFTConvolver.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

// FFTW's planner is not thread-safe: convolvers initialised on several threads at once
// (several plug-in instances loading responses) must share the plans safely.
TEST (FFTConvolverStress, InitialisesOnFourThreadsAtOnce)
{
    std::vector<float> h (3000);
    for (size_t i = 0; i < h.size(); ++i)
        h[i] = std::sin (0.01f * (float) i) / (1.0f + (float) i);

    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t]
        {
            for (int round = 0; round < 5; ++round)
            {
                fftconvolver::TwoStageFFTConvolver conv;
                // Different tail sizes per thread make them plan different FFT sizes concurrently.
                if (! conv.init (64, (size_t) 512 << ((t + round) % 4), h.data(), h.size()))
                {
                    ++mismatches;
                    continue;
                }

                std::vector<float> impulse (4000, 0.0f), y (4000);
                impulse[0] = 1.0f;
                conv.process (impulse.data(), y.data(), y.size());

                for (size_t n = 0; n < h.size(); ++n)
                    if (std::abs (y[n] - h[n]) > 1e-5f)
                    {
                        ++mismatches;
                        break;
                    }
            }
        });

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (mismatches.load(), 0);
}

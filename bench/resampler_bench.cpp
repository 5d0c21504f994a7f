// The player's stereo resampling per 512-sample host block (a 44.1 kHz stream at 48 kHz)
// side by side with two juce::LagrangeInterpolators doing the same: each block is given
// the frames it needs, starting where the last one stopped using input.

#include "kelvo/StereoLagrangeResampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    constexpr double ratio = 44100.0 / 48000.0;
    constexpr int blockSize = 512;
    constexpr int streamFrames = 441000;

    /** Ten seconds of a stereo stream; each block reads on from where the last one stopped. */
    struct Stream
    {
        Stream()
        {
            for (auto& c : channels)
            {
                c.resize (streamFrames);
                for (int i = 0; i < streamFrames; ++i)
                    c[(size_t) i] = 0.5f * (float) std::sin (0.0627 * i);
            }
        }

        const float* at (int channel) const noexcept   { return channels[channel].data() + position; }

        void advance (int used) noexcept
        {
            position += used;
            if (position + 2 * blockSize > streamFrames)
                position = 0;
        }

        std::vector<float> channels[2];
        std::vector<float> out[2] { std::vector<float> (blockSize), std::vector<float> (blockSize) };
        int position = 0;
        const int available = (int) std::ceil (blockSize * ratio);
    };

    void BM_TwoJuceLagrangeInterpolators (benchmark::State& state)
    {
        Stream s;
        juce::LagrangeInterpolator interpolators[2];
        for (auto _ : state)
        {
            const int used = interpolators[0].process (ratio, s.at (0), s.out[0].data(), blockSize, s.available, 0);
            interpolators[1].process (ratio, s.at (1), s.out[1].data(), blockSize, s.available, 0);
            benchmark::DoNotOptimize (s.out[1].data());
            s.advance (used);
        }
    }

    void BM_StereoLagrangeResampler (benchmark::State& state)
    {
        Stream s;
        auto resampler = std::make_unique<StereoLagrangeResampler>();
        for (auto _ : state)
        {
            const int used = resampler->process (ratio, s.at (0), s.at (1), s.out[0].data(), s.out[1].data(), blockSize, s.available);
            benchmark::DoNotOptimize (s.out[1].data());
            s.advance (used);
        }
    }
}

BENCHMARK (BM_TwoJuceLagrangeInterpolators)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StereoLagrangeResampler)->Unit (benchmark::kMicrosecond);

/*
 * Checks StereoLagrangeResampler bit for bit against two juce::LagrangeInterpolator instances, one
 * per channel. The cases cover several rate ratios, cycling block sizes, one input used for both
 * channels, input that runs short or is absent, and a fresh start after reset. Input is fed as the
 * player feeds it: unused frames are moved to the front and new random frames are appended behind
 * them. A second test shows that a call needing more input than it is given outputs silence and
 * consumes nothing.
 */
#include "kelvo/StereoLagrangeResampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
    struct Case
    {
        const char* name;
        double ratio;
        // ratio is input frames per output frame: 44100 / 48000 ≈ 0.919 consumes fewer frames than
        // it outputs.
        std::vector<int> blockSizes;   // cycled
        int shortfall;                 // input frames fewer than the outputs need
        // When set, channel 0's input is passed for both channels.
        bool mono;
    };

    bool sameBits (const float* a, const float* b, int n)
    {
        // Compares bits rather than values, so even a 0.0 against -0.0 difference fails.
        return std::memcmp (a, b, sizeof (float) * (size_t) n) == 0;
    }
}

// The player relies on this being juce's Lagrange interpolator to the bit, only cheaper:
// driven the way the player drives it (the unused input carried over), and past the end
// of the input, where the interpolator pushes zeros.
TEST (StereoLagrangeResampler, MatchesJuceLagrangeToTheBit)
{
    // A shortfall of 100000 is larger than any request, so that case always has 0 frames
    // available.
    const Case cases[] = {
        { "44.1 kHz to 48 kHz",           44100.0 / 48000.0, { 512 },              0, false },
        { "48 kHz to 44.1 kHz, odd sizes", 48000.0 / 44100.0, { 1, 7, 512, 2048, 3 }, 0, false },
        { "equal rates",                  1.0,               { 64, 5, 4 },         0, false },
        { "22.05 kHz to 96 kHz",          22050.0 / 96000.0, { 480, 13 },          0, false },
        { "96 kHz to 22.05 kHz",          96000.0 / 22050.0, { 1024, 2, 333 },     0, false },
        { "mono, one input for both",     44100.0 / 48000.0, { 256, 100 },         0, true },
        { "input runs short",             44100.0 / 48000.0, { 512, 31 },          40, false },
        { "no input at all",              1.7,               { 16, 3 },            100000, false },
    };

    // The fixed seed makes every failure reproducible.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StereoLagrangeResampler resampler;
        juce::LagrangeInterpolator reference[2];

        // 9000 frames cover the largest request: 1024 outputs at 96000 / 22050 need ceil(4458.8) =
        // 4459.
        std::vector<float> input[2] { std::vector<float> (9000), std::vector<float> (9000) };
        int carried = 0;

        for (int call = 0; call < 60; ++call)
        {
            const int n = c.blockSizes[(size_t) call % c.blockSizes.size()];
            const int wanted = (int) std::ceil (n * c.ratio);
            // For example, n = 512 at 44100 / 48000 wants ceil(470.4) = 471. With a shortfall of
            // 40 only 431 are available, and the result is floored at 0.
            const int available = std::max (0, std::max (wanted, carried) - c.shortfall);
            for (auto& channel : input)
                for (int i = carried; i < available; ++i)
                    channel[(size_t) i] = dist (rng);

            // One buffer for both channels in the mono case.
            const float* in1 = c.mono ? input[0].data() : input[1].data();
            // Outputs start at 9.0, so any sample the resampler fails to write differs from the
            // reference.
            std::vector<float> out[2] { std::vector<float> ((size_t) n, 9.0f), std::vector<float> ((size_t) n, 9.0f) };
            std::vector<float> expected[2] { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };

            const int used = resampler.process (c.ratio, input[0].data(), in1, out[0].data(), out[1].data(), n, available);
            // The last argument 0 means no wrap-around, matching how the player calls it.
            const int expectedUsed = reference[0].process (c.ratio, input[0].data(), expected[0].data(), n, available, 0);
            reference[1].process (c.ratio, in1, expected[1].data(), n, available, 0);

            ASSERT_EQ (used, expectedUsed) << "call " << call;
            ASSERT_TRUE (sameBits (out[0].data(), expected[0].data(), n)) << "call " << call;
            ASSERT_TRUE (sameBits (out[1].data(), expected[1].data(), n)) << "call " << call;

            // Floored at 0 for when used reaches or passes available. The leftover frames then
            // move to the front, as the player carries them.
            carried = std::max (0, available - used);
            for (auto& channel : input)
                std::memmove (channel.data(), channel.data() + used, sizeof (float) * (size_t) carried);
        }

        // After a reset both start again from silence at the same place.
        resampler.reset();
        for (auto& r : reference)
            r.reset();
        // After reset only channel 0 is compared, both fed from the front of the buffer.
        std::vector<float> out[2] { std::vector<float> (100), std::vector<float> (100) }, expected (100);
        resampler.process (c.ratio, input[0].data(), input[1].data(), out[0].data(), out[1].data(), 100, 200);
        reference[0].process (c.ratio, input[0].data(), expected.data(), 100, 200, 0);
        EXPECT_TRUE (sameBits (out[0].data(), expected.data(), 100));
    }
}

TEST (StereoLagrangeResampler, ACallNeedingMoreInputThanItHoldsIsSilentAndUsesNothing)
{
    StereoLagrangeResampler resampler;
    std::vector<float> input (16, 0.5f), out0 (8, 1.0f), out1 (8, 1.0f);

    // A ratio of 5000 needs about 40000 input frames for 8 outputs but gets 16, so 0 is returned
    // and both outputs become zeros.
    EXPECT_EQ (resampler.process (5000.0, input.data(), input.data(), out0.data(), out1.data(), 8, 16), 0);
    EXPECT_EQ (out0, std::vector<float> (8, 0.0f));
    EXPECT_EQ (out1, std::vector<float> (8, 0.0f));

    // Nothing moved: a fitting call still matches a fresh interpolator.
    juce::LagrangeInterpolator reference;
    std::vector<float> expected (8);
    // The same resampler now matches a fresh interpolator, so the refused call left its state
    // unchanged.
    EXPECT_EQ (resampler.process (1.5, input.data(), input.data(), out0.data(), out1.data(), 8, 16),
               reference.process (1.5, input.data(), expected.data(), 8, 16, 0));
    EXPECT_TRUE (sameBits (out0.data(), expected.data(), 8));
}

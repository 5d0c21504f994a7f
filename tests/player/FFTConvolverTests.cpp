/*
 * Checks the two-stage FFT convolver against direct convolution summed in double precision, for
 * response lengths around and beyond the 64 and 512 partition sizes and for block patterns from
 * single samples to random sizes. Each length's input, response and reference are built once and
 * cached; long cases are compared on a sparse set of samples. Further tests cover other partition
 * sizes, zero latency, silence without a response, reset, in-place processing and no allocation in
 * process().
 */
#include "support/AudioThreadRunner.h"

#include <fftconvolver/TwoStageFFTConvolver.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace
{
    std::vector<float> noise (size_t n, unsigned seed, double decayPerSample = 0.0)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> v (n);
        for (size_t i = 0; i < n; ++i)
            v[i] = dist (rng) * (float) std::exp (-decayPerSample * (double) i);
        return v;
    }

    // Output samples checked: all near the start and every stride-th one after it. A
    // wrong partition spoils a whole region, so a sparse check of long cases finds it.
    bool isChecked (size_t n, size_t stride) { return n < 4096 || n % stride == 0; }

    std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h, size_t stride)
    {
        std::vector<double> y (x.size(), 0.0);
        for (size_t n = 0; n < x.size(); ++n)
        {
            if (! isChecked (n, stride))
                continue;
            double sum = 0.0;
            // k <= n keeps x[n - k] in range, so the reference starts from empty history, as the
            // convolver does after init.
            for (size_t k = 0; k < h.size() && k <= n; ++k)
                sum += (double) h[k] * (double) x[n - k];
            y[n] = sum;
        }
        return y;
    }

    double l1Norm (const std::vector<float>& h)
    {
        double sum = 0.0;
        for (auto v : h)
            sum += std::abs ((double) v);
        return sum;
    }

    // Feeds x through the convolver in blocks of the given sizes (cycled) and returns the output.
    std::vector<float> convolveInBlocks (fftconvolver::TwoStageFFTConvolver& conv,
                                         const std::vector<float>& x, const std::vector<size_t>& sizes)
    {
        std::vector<float> y (x.size(), 0.0f);
        size_t done = 0, which = 0;
        while (done < x.size())
        {
            // Cycles through the sizes and shortens the last block to what is left of x.
            const size_t n = std::min (sizes[which++ % sizes.size()], x.size() - done);
            conv.process (x.data() + done, y.data() + done, n);
            done += n;
        }
        return y;
    }

    std::vector<size_t> randomBlockSequence()
    {
        std::mt19937 rng (99);
        // A fixed seed gives the same 200 sizes from 1 to 3000 each run, mixing blocks shorter and
        // longer than both partitions.
        std::uniform_int_distribution<size_t> dist (1, 3000);
        std::vector<size_t> sizes (200);
        for (auto& s : sizes)
            s = dist (rng);
        return sizes;
    }

    struct Response
    {
        std::vector<float> h, x;
        std::vector<double> expected;
        double tolerance;
        size_t stride;
    };

    // References are expensive for the long responses: compute each once.
    const Response& responseOfLength (size_t length)
    {
        static std::map<size_t, Response> cache;
        auto& r = cache[length];
        // A default-constructed entry has an empty h, which marks it as not yet filled.
        if (r.h.empty())
        {
            // A decay of 3 / length brings the response near e^-3 at its end; seeding by length
            // makes each response distinct and repeatable, and x runs 5000 samples past the
            // response.
            r.h = noise (length, (unsigned) length, 3.0 / (double) length);
            r.x = noise (length + 5000, 7);
            // Above 10,000 samples only every seventh output past 4096 is compared, to keep the
            // direct reference affordable.
            r.stride = length > 10000 ? 7 : 1;
            r.expected = directConvolution (r.x, r.h, r.stride);
            // The bound scales with the L1 norm of h: each output sums terms weighted by h with
            // inputs at most 1 in size, so rounding grows with it.
            r.tolerance = 1e-5 * l1Norm (r.h);
        }
        return r;
    }

    void expectMatchesReference (const std::vector<float>& y, const Response& r)
    {
        double worst = 0.0;
        size_t worstIndex = 0;
        for (size_t n = 0; n < y.size(); ++n)
        {
            if (! isChecked (n, r.stride))
                continue;
            // Only the largest error and its index are kept, so a failure prints one line.
            const double err = std::abs ((double) y[n] - r.expected[n]);
            if (err > worst)
            {
                worst = err;
                worstIndex = n;
            }
        }
        EXPECT_LE (worst, r.tolerance) << "worst error at sample " << worstIndex;
    }
}

//==============================================================================
class FFTConvolverExactness : public ::testing::TestWithParam<std::tuple<size_t, int>> {};

TEST_P (FFTConvolverExactness, MatchesDirectConvolution)
{
    // blockChoice indexes blockPatterns; the instantiation's Range (0, 8) covers all eight.
    const auto [irLength, blockChoice] = GetParam();
    const std::vector<std::vector<size_t>> blockPatterns { { 1 }, { 17 }, { 64 }, { 100 }, { 512 }, { 2048 }, { 4096 },
                                                           randomBlockSequence() };
    const auto& r = responseOfLength (irLength);

    fftconvolver::TwoStageFFTConvolver conv;
    // 64-sample head partitions and 512-sample tail partitions.
    ASSERT_TRUE (conv.init (64, 512, r.h.data(), r.h.size()));

    expectMatchesReference (convolveInBlocks (conv, r.x, blockPatterns[(size_t) blockChoice]), r);
}

std::string exactnessCaseName (const ::testing::TestParamInfo<std::tuple<size_t, int>>& info)
{
    static const char* blocks[] = { "1", "17", "64", "100", "512", "2048", "4096", "random" };
    // Gives names such as ir4097_block512.
    return "ir" + std::to_string (std::get<0> (info.param)) + "_block" + blocks[std::get<1> (info.param)];
}

INSTANTIATE_TEST_SUITE_P (IrLengthsAndBlocks, FFTConvolverExactness,
                          ::testing::Combine (::testing::Values<size_t> (1, 63, 64, 65, 511, 512, 513, 4097, 4800, 8193, 12289, 48000),
                                              ::testing::Range (0, 8)),
                          exactnessCaseName);

TEST (FFTConvolver, OtherBlockSizesAreExactToo)
{
    const auto& r = responseOfLength (4800);
    // Pairs include equal sizes, a head larger than the tail (512, 64) and a tail that is not a
    // power of two (100, 300).
    const std::pair<size_t, size_t> sizes[] = { { 1, 1 }, { 32, 4096 }, { 64, 64 }, { 100, 300 }, { 512, 64 } };

    for (const auto& [head, tail] : sizes)
    {
        SCOPED_TRACE (testing::Message() << "head " << head << " tail " << tail);
        fftconvolver::TwoStageFFTConvolver conv;
        ASSERT_TRUE (conv.init (head, tail, r.h.data(), r.h.size()));
        expectMatchesReference (convolveInBlocks (conv, r.x, { 37, 512, 1 }), r);
    }
}

TEST (FFTConvolver, HasNoLatency)
{
    const std::vector<float> h { 0.5f, -0.25f, 0.125f };
    fftconvolver::TwoStageFFTConvolver conv;
    ASSERT_TRUE (conv.init (64, 512, h.data(), h.size()));

    float x = 0.8f, y = 0.0f;
    // One sample in gives its output at once: y = 0.8 × 0.5.
    conv.process (&x, &y, 1);
    EXPECT_FLOAT_EQ (y, 0.8f * 0.5f);
}

TEST (FFTConvolver, IsSilentWithoutResponse)
{
    fftconvolver::TwoStageFFTConvolver conv;
    auto x = noise (3000, 3);
    std::vector<float> y (x.size(), 1.0f);

    conv.process (x.data(), y.data(), y.size());                 // never initialised
    EXPECT_TRUE (std::all_of (y.begin(), y.end(), [] (float v) { return v == 0.0f; }));

    const auto h = noise (1000, 4);
    ASSERT_TRUE (conv.init (64, 512, h.data(), h.size()));
    // An empty response replaces the earlier one, and the output is silent again.
    ASSERT_TRUE (conv.init (64, 512, nullptr, 0));             // replaced by an empty response
    std::fill (y.begin(), y.end(), 1.0f);
    conv.process (x.data(), y.data(), y.size());
    EXPECT_TRUE (std::all_of (y.begin(), y.end(), [] (float v) { return v == 0.0f; }));

    // A null pointer with a nonzero length is refused, and the convolver reports no response.
    EXPECT_FALSE (conv.init (64, 512, nullptr, 100));
    EXPECT_EQ (conv.getImpulseResponseLength(), 0u);
}

TEST (FFTConvolver, ResetClearsHistory)
{
    const auto h = noise (2000, 5);
    fftconvolver::TwoStageFFTConvolver conv;
    ASSERT_TRUE (conv.init (64, 512, h.data(), h.size()));

    auto x = noise (777, 6);
    // In-place processing fills the internal history that reset() must then clear.
    conv.process (x.data(), x.data(), x.size());
    conv.reset();

    // After a reset an impulse must give back the response alone, from the first sample.
    std::vector<float> impulse (3000, 0.0f), y (3000);
    impulse[0] = 1.0f;
    // Splitting at 100 makes the check cross a block boundary after the reset.
    conv.process (impulse.data(), y.data(), 100);
    conv.process (impulse.data() + 100, y.data() + 100, y.size() - 100);

    for (size_t n = 0; n < y.size(); ++n)
        ASSERT_NEAR (y[n], n < h.size() ? h[n] : 0.0f, 1e-5) << "sample " << n;
}

TEST (FFTConvolver, ProcessesInPlace)
{
    const auto& r = responseOfLength (4800);
    fftconvolver::TwoStageFFTConvolver conv;
    ASSERT_TRUE (conv.init (64, 512, r.h.data(), r.h.size()));

    auto y = r.x;
    size_t done = 0;
    while (done < y.size())
    {
        const size_t n = std::min<size_t> (300, y.size() - done);
        conv.process (y.data() + done, y.data() + done, n);
        done += n;
    }
    expectMatchesReference (y, r);
}

TEST (FFTConvolver, ProcessDoesNotAllocate)
{
    const auto h = noise (48000, 8);
    fftconvolver::TwoStageFFTConvolver conv;
    ASSERT_TRUE (conv.init (64, 512, h.data(), h.size()));

    auto x = noise (20000, 9);
    std::vector<float> y (x.size());

    // Counts heap allocations made on this thread only.
    const auto before = kelvotest::allocationsOnThisThread();
    // Sizes follow (n * 7 + 3) % 1500 + 1: 1, 11, 81, 571, 1001 and so on, all from 1 to 1500.
    for (size_t done = 0, n = 1; done < x.size(); done += n, n = (n * 7 + 3) % 1500 + 1)
        conv.process (x.data() + done, y.data() + done, std::min (n, x.size() - done));
    // reset() is inside the counted region too.
    conv.reset();
    EXPECT_EQ (kelvotest::allocationsOnThisThread() - before, 0);
}

#include "kelvo/StereoLagrangeResampler.h"

#include <algorithm>
#include <cstring>

namespace
{
    /** One output from its five samples (oldest first) at offset: juce's Lagrange weights,
        each sample multiplied by its factors in the same order, summed from 0 up. T is a
        float or four of them; the same operations either way, lane by lane. */
    template <typename T>
    inline T lagrange (T y0, T y1, T y2, T y3, T y4, T offset) noexcept
    {
        const T d0 = -2.0f - offset, d1 = -1.0f - offset, d2 = 0.0f - offset, d3 = 1.0f - offset, d4 = 2.0f - offset;

        y0 *= d1 * (1.0f / 1);   y0 *= d2 * (1.0f / 2);   y0 *= d3 * (1.0f / 3);   y0 *= d4 * (1.0f / 4);
        y1 *= d0 * (1.0f / -1);  y1 *= d2 * (1.0f / 1);   y1 *= d3 * (1.0f / 2);   y1 *= d4 * (1.0f / 3);
        y2 *= d0 * (1.0f / -2);  y2 *= d1 * (1.0f / -1);  y2 *= d3 * (1.0f / 1);   y2 *= d4 * (1.0f / 2);
        y3 *= d0 * (1.0f / -3);  y3 *= d1 * (1.0f / -2);  y3 *= d2 * (1.0f / -1);  y3 *= d4 * (1.0f / 1);
        y4 *= d0 * (1.0f / -4);  y4 *= d1 * (1.0f / -3);  y4 *= d2 * (1.0f / -2);  y4 *= d3 * (1.0f / -1);

        T result = T() + 0.0f;
        result += y0;
        result += y1;
        result += y2;
        result += y3;
        result += y4;
        return result;
    }

    using Float4 = float __attribute__ ((vector_size (16)));

    inline Float4 load4 (const float* p) noexcept
    {
        Float4 v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }
}

void StereoLagrangeResampler::reset() noexcept
{
    for (auto& m : memory)
        std::fill (std::begin (m), std::end (m), 0.0f);
    position = 1.0;
}

int StereoLagrangeResampler::process (double ratio, const float* in0, const float* in1, float* out0, float* out1,
                                      int n, int available) noexcept
{
    n = std::clamp (n, 0, maxOutputFrames);

    // Positions first, exactly as the interpolator steps them (in doubles).
    double pos = position;
    int pushes = 0;
    for (int i = 0; i < n; ++i)
    {
        while (pos >= 1.0)
        {
            if (++pushes > maxInputFrames)
            {
                std::fill (out0, out0 + n, 0.0f);
                std::fill (out1, out1 + n, 0.0f);
                return 0;
            }
            pos -= 1.0;
        }
        pushedBefore[(size_t) i] = pushes;
        offsets[(size_t) i] = (float) pos;
        pos += ratio;
    }

    // The interpolator reads its first pushed sample even when none is said to be
    // available; after the input runs out it pushes zeros.
    const int reads = pushes > 0 ? std::min (pushes, std::max (available, 1)) : 0;
    const float* inputs[2] = { in0, in1 };

    for (size_t c = 0; c < 2; ++c)
    {
        auto* ext = extended[c].data();
        std::copy (std::begin (memory[c]), std::end (memory[c]), ext);
        std::copy (inputs[c], inputs[c] + reads, ext + history);
        std::fill (ext + history + reads, ext + history + pushes, 0.0f);
    }

    // The last group of four is filled up with copies of the last output's place.
    for (int i = n; i % 4 != 0; ++i)
    {
        pushedBefore[(size_t) i] = pushes;
        offsets[(size_t) i] = 0.0f;
    }

    float* outputs[2] = { out0, out1 };
    for (size_t c = 0; c < 2; ++c)
    {
        const float* ext = extended[c].data();
        for (int i = 0; i < n; i += 4)
        {
            const auto j = (size_t) i;
            const float* a = ext + pushedBefore[j];
            const float* b = ext + pushedBefore[j + 1];
            const float* d = ext + pushedBefore[j + 2];
            const float* e = ext + pushedBefore[j + 3];
            const Float4 v = lagrange (Float4 { a[0], b[0], d[0], e[0] }, Float4 { a[1], b[1], d[1], e[1] },
                                       Float4 { a[2], b[2], d[2], e[2] }, Float4 { a[3], b[3], d[3], e[3] },
                                       Float4 { a[4], b[4], d[4], e[4] }, load4 (&offsets[j]));
            if (i + 4 <= n)
                std::memcpy (outputs[c] + i, &v, sizeof (v));
            else
                for (int k = 0; k < n - i; ++k)
                    outputs[c][i + k] = v[k];
        }
        std::copy (ext + pushes, ext + pushes + history, memory[c]);
    }

    position = pos;
    return reads;
}

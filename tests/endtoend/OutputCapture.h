#pragma once

#include "support/ToneFrequency.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace endtoend
{
    /** The left output channel, appended by the audio thread without locks or allocation. */
    class OutputCapture
    {
    public:
        explicit OutputCapture (int capacity) : samples ((size_t) capacity) {}

        void push (const float* data, int n) noexcept
        {
            const auto used = count.load (std::memory_order_relaxed);
            n = juce::jmin (n, (int) samples.size() - used);
            if (n > 0)
                std::copy (data, data + n, samples.begin() + used);
            count.store (used + n, std::memory_order_release);
        }

        int size() const noexcept                      { return count.load (std::memory_order_acquire); }
        const float* from (int index) const noexcept   { return samples.data() + index; }

    private:
        std::vector<float> samples;
        std::atomic<int> count { 0 };
    };

    inline double rms (const float* x, int n)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) x[i] * x[i];
        return n > 0 ? std::sqrt (sum / n) : 0.0;
    }

    /** Whether the capture's last quarter second is a tone of this frequency at no less than
        half the level toneRms. */
    inline bool endsWithTone (const OutputCapture& capture, double rate, int frequency, double toneRms)
    {
        const int n = (int) rate / 4;
        const auto end = capture.size();
        if (end < n)
            return false;
        kelvotest::ZeroCrossingCounter crossings;
        crossings.add (capture.from (end - n), (size_t) n);
        return rms (capture.from (end - n), n) > 0.5 * toneRms
            && std::abs (crossings.getFrequency (rate) - frequency) < 0.03 * frequency;
    }

    /** Whole blocks since a position whose level is at least (loud) or below (quiet) level. */
    inline int blocksSince (const OutputCapture& capture, int position, int block, double level, bool loud)
    {
        int count = 0;
        for (int at = position; at + block <= capture.size(); at += block)
            if ((rms (capture.from (at), block) >= level) == loud)
                ++count;
        return count;
    }
}

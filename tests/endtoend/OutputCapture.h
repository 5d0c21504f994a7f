#pragma once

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
}

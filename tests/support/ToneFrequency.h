#pragma once

// Plain C++: programs that link neither JUCE's product code nor the support library
// use it too.

#include <cstddef>

namespace kelvotest
{

/** Counts the rising zero crossings of a signal fed in pieces. A crossing counts when the
    signal, having been below -threshold, reaches +threshold, so noise around zero (dither,
    codec hiss, silence) adds none.
*/
class ZeroCrossingCounter
{
public:
    explicit ZeroCrossingCounter (float noiseThreshold = 0.03f) noexcept : threshold (noiseThreshold) {}

    void add (float v) noexcept
    {
        if (v < -threshold)
            below = true;
        else if (below && v >= threshold)
        {
            below = false;
            if (crossings == 0)
                first = position;
            last = position;
            ++crossings;
        }
        ++position;
    }

    /** Every stride-th of n samples (one channel of interleaved frames). */
    void add (const float* samples, std::size_t n, std::size_t stride = 1) noexcept
    {
        for (std::size_t i = 0; i < n; i += stride)
            add (samples[i]);
    }

    long getCount() const noexcept                { return crossings; }
    std::size_t getSamplesSeen() const noexcept   { return position; }

    /** Crossings per second from the first to the last crossing; 0 with fewer than two. */
    double getFrequency (double sampleRate) const noexcept
    {
        return crossings < 2 || last == first ? 0.0 : (double) (crossings - 1) * sampleRate / (double) (last - first);
    }

    /** Starts a new count (a new window); where the signal stands is kept. */
    void restartCount() noexcept
    {
        crossings = 0;
        position = first = last = 0;
    }

private:
    float threshold;
    bool below = false;
    long crossings = 0;
    std::size_t position = 0, first = 0, last = 0;
};

} // namespace kelvotest

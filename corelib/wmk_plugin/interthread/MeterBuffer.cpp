#include "MeterBuffer.h"

namespace wmk
{

MeterBuffer::MeterBuffer()
{
    ring.clear();
}

void MeterBuffer::write (const juce::AudioBuffer<float>& block, int numSamples)
{
    // A block longer than the ring only leaves its tail behind, and channels beyond
    // the ring's two have nowhere to go.
    numSamples = juce::jlimit (0, block.getNumSamples(), numSamples);
    const int n = juce::jmin (numSamples, capacity);
    const int sourceStart = numSamples - n;
    const int numChannels = juce::jmin (block.getNumChannels(), channels);

    const juce::ScopedLock sl (lock);

    if (fillCountdown > 0)
        fillCountdown = juce::jmax (0, fillCountdown - numSamples);

    if (n == 0)
        return;

    const int k = juce::jmin (n, capacity - writePosition);

    // copyFrom writes zeros for a block marked clear, and skips them while the ring is
    // still marked clear itself.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        ring.copyFrom (ch, writePosition, block, ch, sourceStart, k);
        if (n > k)
            ring.copyFrom (ch, 0, block, ch, sourceStart + k, n - k);
    }

    writePosition += n;
    if (writePosition >= capacity)
        writePosition -= capacity;
}

juce::AudioBuffer<float> MeterBuffer::read() const
{
    juce::AudioBuffer<float> out (channels, capacity);

    const juce::ScopedLock sl (lock);
    const int tail = capacity - writePosition;

    for (int ch = 0; ch < channels; ++ch)
    {
        out.copyFrom (ch, 0, ring, ch, writePosition, tail);
        if (writePosition > 0)
            out.copyFrom (ch, tail, ring, ch, 0, writePosition);
    }

    return out;
}

int MeterBuffer::getFillCountdown() const
{
    const juce::ScopedLock sl (lock);
    return fillCountdown;
}

} // namespace wmk

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace wmk
{

/** The last 9,000 samples of two channels, for scopes and goniometers.

    Written by stream listeners and read by painting code, both on the message
    thread; every call takes the internal lock so the two never see half a write.
*/
class MeterBuffer
{
public:
    static constexpr int channels = 2;
    static constexpr int capacity = 9000;

    MeterBuffer();

    /** Appends the first numSamples samples of block (at most two channels are kept;
        of a longer block only its last capacity samples). A block marked clear
        writes silence.
    */
    void write (const juce::AudioBuffer<float>& block, int numSamples);

    /** A copy of the ring in time order, oldest sample first (2 x capacity). */
    juce::AudioBuffer<float> read() const;

    /** Samples still to be written before the ring has been filled once. */
    int getFillCountdown() const;

private:
    juce::CriticalSection lock;
    int fillCountdown = capacity;
    juce::AudioBuffer<float> ring { channels, capacity };
    int writePosition = 0;

    JUCE_DECLARE_NON_COPYABLE (MeterBuffer)
};

} // namespace wmk

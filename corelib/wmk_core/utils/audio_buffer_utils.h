#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace wmk
{

/** Makes sure the buffer holds at least the given channels and samples.

    A buffer that is large enough in both is left alone, content and memory
    included. Otherwise it is re-allocated to exactly that shape without keeping
    its content (so the channel count may go down); the new memory is cleared when
    the buffer is marked clear. Allocates: not for the audio thread's steady state.
*/
template <typename SampleType>
void expandTo (juce::AudioBuffer<SampleType>& buffer, int channels, int samples)
{
    if (buffer.getNumChannels() >= channels && buffer.getNumSamples() >= samples)
        return;

    buffer.setSize (channels, samples, false, false, false);
}

} // namespace wmk

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace wmk
{

/** The product's processing unit. Made only by the processor's factory, owned and
    deleted by the processor, which hands it every block after running the queues.

    process, processBypassed and prepare run on the host's audio thread.
*/
class WembrikSubProcessor
{
public:
    virtual ~WembrikSubProcessor() = default;

    virtual void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    virtual void processBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;

    /** Called from prepareToPlay after the processor has stored the new sample rate. */
    virtual void prepare (int /*blockSize*/) {}
};

} // namespace wmk

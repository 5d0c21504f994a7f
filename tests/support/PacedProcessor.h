#pragma once

#include "KelvoAudioProcessor.h"
#include "support/AudioThreadRunner.h"

namespace kelvotest
{

/** The product's processor as a host runs it: prepared at 48 kHz with blocks of 512,
    then fed silent blocks on an audio thread paced to real time, from construction
    until destruction. Constructed and destroyed on the message thread.
*/
class PacedProcessor
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    PacedProcessor();
    ~PacedProcessor();

    KelvoAudioProcessor& get() noexcept                              { return processor; }

    /** Blocks the audio thread has processed so far: how much time the host has played,
        however late a loaded machine ran them. Any thread. */
    long long getBlocksProcessed() const noexcept                    { return runner.getCallCount(); }

    /** Heap allocations made by the blocks so far (there should be none). */
    long long getAudioThreadAllocations() const noexcept             { return runner.getAllocationCount(); }

private:
    KelvoAudioProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    AudioThreadRunner runner;

    JUCE_DECLARE_NON_COPYABLE (PacedProcessor)
};

} // namespace kelvotest

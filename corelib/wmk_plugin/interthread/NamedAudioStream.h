#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

#include "wmk_plugin/interthread/SpscByteRing.h"

namespace wmk
{

/** A named, lock-free ring of whole audio blocks.

    One writer, the audio thread, appends blocks with streamFifoWrite() and never
    waits; a block that does not fit is dropped whole and counted. One reader, the
    AudioStreamListenerManager that holds the stream, takes them out in order on
    the message thread.

    Record layout: int32 channel count, int32 sample count, then the samples as
    floats, channel after channel. Every record is contiguous in the buffer.
*/
class NamedAudioStream
{
public:
    NamedAudioStream (const juce::String& name, int capacityBytes);
    ~NamedAudioStream();

    static constexpr int headerBytes = 2 * (int) sizeof (int32_t);

    /** Bytes a block of that shape takes in the ring. */
    static constexpr int64_t recordSize (int numChannels, int numSamples) noexcept
    {
        return headerBytes + (int64_t) sizeof (float) * numChannels * numSamples;
    }

    /** Set by the writer; handed to the listeners with every block. */
    std::atomic<double> sampleRate { 44100.0 };

    /** Blocks refused since the last accepted one. */
    std::atomic<int32_t> droppedBlocks { 0 };

    /** Size of the record the reader took last (reader side). */
    int32_t lastRecordSize = 0;

    const juce::String name;

    int getCapacity() const noexcept;
    int getNumReadyBytes() const noexcept;
    int getFreeSpace() const noexcept;

    //==============================================================================
    // Reader side: message thread, the holding manager only.

    /** Copies the oldest record into block (resized to its shape) and notes its size.
        Returns false, leaving block alone, when nothing is ready. The record stays
        in the ring until finishRead().
    */
    bool readBlock (juce::AudioBuffer<float>& block);

    /** Frees the record taken by the last readBlock(). */
    void finishRead() noexcept;

    /** Makes reader the stream's only reading manager; false if another holds it. */
    bool claimReader (const void* reader) noexcept;
    void releaseReader (const void* reader) noexcept;

private:
    friend void streamFifoWrite (NamedAudioStream&, const juce::AudioBuffer<float>&) noexcept;

    SpscByteRing ring;
    const void* holder = nullptr;

    JUCE_DECLARE_NON_COPYABLE (NamedAudioStream)
};

/** Appends block as one record (audio thread: no allocation, lock or wait). If it
    does not fit, the block is dropped whole and droppedBlocks counts it; an accepted
    block resets droppedBlocks to 0.
*/
void streamFifoWrite (NamedAudioStream& stream, const juce::AudioBuffer<float>& block) noexcept;

} // namespace wmk

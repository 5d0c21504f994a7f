/*
 * Carries whole audio blocks from the audio thread to one reader through an SpscByteRing, each
 * stored contiguously as two int32 counts followed by the floats of each channel in turn.
 * streamFifoWrite reserves, fills and publishes a record in one finishWrite. The reader copies the
 * oldest record with readBlock and frees it with finishRead. claimReader and releaseReader let one
 * manager at a time read a stream.
 */
#include "NamedAudioStream.h"

#include <cstring>

namespace wmk
{

NamedAudioStream::NamedAudioStream (const juce::String& streamName, int capacityBytes)
    : name (streamName), ring (capacityBytes)
{
}

NamedAudioStream::~NamedAudioStream()
{
    // A manager still reading this stream would read freed memory.
    jassert (holder == nullptr);
}

int NamedAudioStream::getCapacity() const noexcept     { return ring.getCapacity(); }
int NamedAudioStream::getNumReadyBytes() const noexcept { return ring.getNumReady(); }
int NamedAudioStream::getFreeSpace() const noexcept     { return ring.getFreeSpace(); }

void streamFifoWrite (NamedAudioStream& stream, const juce::AudioBuffer<float>& block) noexcept
{
    const int numChannels = block.getNumChannels();
    const int numSamples = block.getNumSamples();
    // Example: 2 channels of 512 samples take 8 + 4 × 2 × 512 = 4104 bytes.
    const auto size = NamedAudioStream::recordSize (numChannels, numSamples);

    // The 64-bit size is compared with the capacity before the int cast, so an oversized block is
    // dropped rather than truncated. prepareWrite then refuses one larger than the free space.
    char* dest = size < stream.ring.getCapacity() ? stream.ring.prepareWrite ((int) size) : nullptr;

    if (dest == nullptr)
    {
        stream.droppedBlocks.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    const int32_t counts[2] = { numChannels, numSamples };
    std::memcpy (dest, counts, sizeof (counts));
    dest += sizeof (counts);

    const auto channelBytes = sizeof (float) * (size_t) numSamples;
    for (int ch = 0; ch < numChannels; ++ch, dest += channelBytes)
        std::memcpy (dest, block.getReadPointer (ch), channelBytes);

    // Reset before publishing, so the count covers only refusals since the last accepted block.
    stream.droppedBlocks.store (0, std::memory_order_relaxed);
    stream.ring.finishWrite ((int) size);
}

bool NamedAudioStream::readBlock (juce::AudioBuffer<float>& block)
{
    const char* src = ring.readPointer();
    if (src == nullptr)
        return false;

    int32_t counts[2];
    std::memcpy (counts, src, sizeof (counts));
    const int numChannels = counts[0], numSamples = counts[1];
    const auto size = recordSize (numChannels, numSamples);

    // Only whole records are ever published; anything else means the ring is broken.
    if (numChannels < 0 || numSamples < 0 || size > ring.getNumReady())
    {
        jassertfalse;
        return false;
    }

    block.setSize (numChannels, numSamples, false, false, true);
    src += sizeof (counts);

    for (int ch = 0; ch < numChannels; ++ch, src += sizeof (float) * (size_t) numSamples)
        block.copyFrom (ch, 0, reinterpret_cast<const float*> (src), numSamples);

    // Kept for finishRead. Until then the record stays in place, and another readBlock returns the
    // same record again.
    lastRecordSize = (int32_t) size;
    return true;
}

void NamedAudioStream::finishRead() noexcept
{
    jassert (lastRecordSize > 0);
    ring.finishRead (lastRecordSize);
    lastRecordSize = 0;
}

bool NamedAudioStream::claimReader (const void* reader) noexcept
{
    // A repeated claim by the current holder succeeds.
    if (holder != nullptr && holder != reader)
        return false;

    holder = reader;
    return true;
}

void NamedAudioStream::releaseReader (const void* reader) noexcept
{
    // A release from a reader that is not the holder is ignored.
    if (holder == reader)
        holder = nullptr;
}

} // namespace wmk

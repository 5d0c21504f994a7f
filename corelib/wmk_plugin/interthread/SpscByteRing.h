#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace wmk
{

/** A single-producer, single-consumer ring of contiguous byte records.

    The index arithmetic is juce::AbstractFifo's (one byte always stays unused, so
    free = capacity - ready - 1), but the indices are atomics published with release
    stores and read with acquire loads, so the bytes of a record are visible before
    its index is.

    The buffer is twice the capacity: a record always starts below the capacity and
    is written in one piece, running on into the second half rather than wrapping, so
    the reader sees it contiguously in place. Records can be up to capacity - 1 bytes.

    Exactly one thread writes (prepareWrite/finishWrite) and exactly one thread reads
    (readPointer/finishRead); neither side locks, allocates or waits.
*/
class SpscByteRing
{
public:
    /** Allocates 2 x capacityInBytes zeroed bytes, aligned to 16. */
    explicit SpscByteRing (int capacityInBytes);
    ~SpscByteRing();

    SpscByteRing (const SpscByteRing&) = delete;
    SpscByteRing& operator= (const SpscByteRing&) = delete;

    int getCapacity() const noexcept   { return capacity; }

    /** Bytes written and not yet read. Exact on the reader's and writer's thread. */
    int getNumReady() const noexcept
    {
        return numReady (readIndex.load (std::memory_order_acquire), writeIndex.load (std::memory_order_acquire));
    }

    /** capacity - ready - 1. */
    int getFreeSpace() const noexcept  { return capacity - getNumReady() - 1; }

    int getReadIndex() const noexcept  { return readIndex.load (std::memory_order_acquire); }
    int getWriteIndex() const noexcept { return writeIndex.load (std::memory_order_acquire); }

    //==============================================================================
    /** Writer: the start of numBytes contiguous bytes to fill, or nullptr when fewer
        than numBytes are free. Nothing is published until finishWrite.
    */
    char* prepareWrite (int numBytes) noexcept
    {
        const auto w = writeIndex.load (std::memory_order_relaxed);
        const auto r = readIndex.load (std::memory_order_acquire);

        if (numBytes <= 0 || capacity - numReady (r, w) - 1 < numBytes)
            return nullptr;

        return buffer + w;
    }

    /** Writer: publishes the numBytes filled since prepareWrite. */
    void finishWrite (int numBytes) noexcept
    {
        writeIndex.store (advance (writeIndex.load (std::memory_order_relaxed), numBytes), std::memory_order_release);
    }

    //==============================================================================
    /** Reader: the start of the oldest unread record, or nullptr when nothing is ready. */
    char* readPointer() noexcept
    {
        const auto r = readIndex.load (std::memory_order_relaxed);
        const auto w = writeIndex.load (std::memory_order_acquire);
        return r == w ? nullptr : buffer + r;
    }

    /** Reader: releases the numBytes of the record just read. */
    void finishRead (int numBytes) noexcept
    {
        readIndex.store (advance (readIndex.load (std::memory_order_relaxed), numBytes), std::memory_order_release);
    }

private:
    int numReady (int r, int w) const noexcept   { return w >= r ? w - r : capacity - (r - w); }
    int advance (int index, int numBytes) const noexcept
    {
        index += numBytes;
        return index >= capacity ? index - capacity : index;
    }

    const int capacity;
    std::atomic<int> readIndex { 0 }, writeIndex { 0 };
    char* buffer = nullptr;
};

} // namespace wmk

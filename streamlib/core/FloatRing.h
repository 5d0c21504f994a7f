#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace streamlib
{

/** Single-producer, single-consumer ring of interleaved float frames.

    The stream's own thread is the only writer; whoever pulls audio (normally the
    host's audio thread) is the only reader. Neither side allocates, locks or
    makes a system call; the storage is allocated once by allocate() before the
    stream is published.
*/
class FloatRing
{
public:
    void allocate (size_t capacityFrames, unsigned channelsPerFrame)
    {
        frames = capacityFrames;
        channels = channelsPerFrame;
        data.reset (new float[frames * channels]());
    }

    size_t getCapacityFrames() const noexcept  { return frames; }
    unsigned getChannels() const noexcept      { return channels; }

    size_t getNumReady() const noexcept
    {
        return (size_t) (writeCount.load (std::memory_order_acquire) - readCount.load (std::memory_order_acquire));
    }

    size_t getFreeSpace() const noexcept       { return frames - getNumReady(); }

    /** Writer side: copies up to numFrames frames, returns how many fitted. */
    size_t write (const float* src, size_t numFrames) noexcept
    {
        const auto w = writeCount.load (std::memory_order_relaxed);
        const auto r = readCount.load (std::memory_order_acquire);
        const size_t space = frames - (size_t) (w - r);
        const size_t n = numFrames < space ? numFrames : space;
        copyIn (src, (size_t) (w % frames), n);
        writeCount.store (w + n, std::memory_order_release);
        return n;
    }

    /** Reader side: copies up to numFrames frames, returns how many were read. */
    size_t read (float* dest, size_t numFrames) noexcept
    {
        const auto r = readCount.load (std::memory_order_relaxed);
        const auto w = writeCount.load (std::memory_order_acquire);
        const size_t ready = (size_t) (w - r);
        const size_t n = numFrames < ready ? numFrames : ready;
        copyOut (dest, (size_t) (r % frames), n);
        readCount.store (r + n, std::memory_order_release);
        return n;
    }

private:
    void copyIn (const float* src, size_t start, size_t n) noexcept
    {
        const size_t first = n < frames - start ? n : frames - start;
        std::memcpy (data.get() + start * channels, src, first * channels * sizeof (float));
        std::memcpy (data.get(), src + first * channels, (n - first) * channels * sizeof (float));
    }

    void copyOut (float* dest, size_t start, size_t n) const noexcept
    {
        const size_t first = n < frames - start ? n : frames - start;
        std::memcpy (dest, data.get() + start * channels, first * channels * sizeof (float));
        std::memcpy (dest + first * channels, data.get(), (n - first) * channels * sizeof (float));
    }

    std::unique_ptr<float[]> data;
    size_t frames = 0;
    unsigned channels = 0;
    alignas (64) std::atomic<uint64_t> writeCount { 0 };
    alignas (64) std::atomic<uint64_t> readCount { 0 };
};

} // namespace streamlib

#pragma once

#include "ui/SavedSamplesComponent.h"
#include "ui/StreamSamplerComponent.h"

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_core/system_functions/folders.h"
#include "wmk_core/utils/error_reporter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace rectest
{

/** A clips folder under the test HOME and a store with "config" and "status". */
struct ClipsFixture : public ::testing::Test
{
    ClipsFixture()
    {
        // Below the process's own temporary HOME: ctest runs the cases in parallel.
        root = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                   .getNonexistentChildFile ("rec", "", false);
        folder = root.getChildFile ("Kelvo Clips");
        store.getOrCreateChildWithName ("config", nullptr).setProperty ("save_folder", folder.getFullPathName(), nullptr);
        store.getOrCreateChildWithName ("status", nullptr);
        drainReports();
    }

    ~ClipsFixture() override
    {
        root.deleteRecursively();
        drainReports();
    }

    /** Every level >= 1 record waiting for the user, oldest first; the queue is emptied. */
    static std::vector<wmk::ErrorRecord> drainReports()
    {
        std::vector<wmk::ErrorRecord> records;
        if (auto* buffer = wmk::SystemErrorBuffer::getInstance())
        {
            for (auto r = buffer->pending.first(); ! r.isEmpty(); r = buffer->pending.first())
            {
                records.push_back (r);
                buffer->pending.remove (r);
            }
        }
        return records;
    }

    juce::Array<juce::File> wavFiles() const
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getFileName().compareNatural (b.getFileName()) < 0; });
        return files;
    }

    juce::File root, folder;
    juce::ValueTree store { "store" };
    wmk::MessageRouter router;
};

/** Counts every message of the given names sent on the router. */
struct MessageLog
{
    MessageLog (wmk::MessageRouter& router, const juce::StringArray& names) : handler (router)
    {
        for (const auto& n : names)
            handler.addHandler (n, [this, n] (const wmk::Msg& m) { received.push_back ({ n, m.payload }); });
    }

    int count (const juce::String& name) const
    {
        int c = 0;
        for (const auto& r : received)
            c += r.first == name ? 1 : 0;
        return c;
    }

    juce::String last() const   { return received.empty() ? juce::String() : received.back().first; }

    wmk::AutoMessageHandler<wmk::MessageRouter> handler;
    std::vector<std::pair<juce::String, juce::var>> received;
};

/** The 16-bit value that encodes a position of the ramp (within +-32767). */
inline int rampValue (juce::int64 position) noexcept
{
    return (int) (position % 65535) - 32767;
}

/** A stereo block of the ramp from position p: L = v / 32768, R = -v / 32768. */
inline juce::AudioBuffer<float> rampBlock (juce::int64 p, int n)
{
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
    {
        const auto v = (float) rampValue (p + i) / 32768.0f;
        b.setSample (0, i, v);
        b.setSample (1, i, -v);
    }
    return b;
}

/** Pushes the ramp in blocks so that the view's write position advances by total. */
inline void pushRamp (StreamSamplerComponent& view, juce::int64 total, int blockSize = 8192)
{
    for (juce::int64 done = 0; done < total;)
    {
        const auto n = (int) juce::jmin<juce::int64> (blockSize, total - done);
        // The ring's absolute position is the ramp's position, so contents can be checked.
        view.pushSamples (rampBlock (view.getWritePosition(), n), n);
        done += n;
    }
}

//==============================================================================
/** The chunks of a RIFF file, in order, with their offsets. */
struct RiffFile
{
    struct Chunk
    {
        juce::String id;
        juce::uint32 size = 0;
        size_t offset = 0;   // of the chunk's data
    };

    explicit RiffFile (const juce::File& f)
    {
        f.loadFileAsData (bytes);
        if (bytes.getSize() < 12)
            return;
        riffId = text (0, 4);
        riffSize = u32 (4);
        waveId = text (8, 4);

        for (size_t at = 12; at + 8 <= bytes.getSize();)
        {
            Chunk c { text (at, 4), u32 (at + 4), at + 8 };
            chunks.push_back (c);
            at = c.offset + c.size + (c.size & 1);
        }
    }

    const Chunk* find (const juce::String& id) const
    {
        for (auto& c : chunks)
            if (c.id == id)
                return &c;
        return nullptr;
    }

    juce::String text (size_t at, size_t n) const
    {
        return juce::String::fromUTF8 ((const char*) bytes.getData() + at, (int) n);
    }

    /** A zero-terminated field of at most n bytes. */
    juce::String field (size_t at, size_t n) const
    {
        const auto* p = (const char*) bytes.getData() + at;
        size_t len = 0;
        while (len < n && p[len] != 0)
            ++len;
        return juce::String::fromUTF8 (p, (int) len);
    }

    juce::uint32 u32 (size_t at) const  { return juce::ByteOrder::littleEndianInt ((const char*) bytes.getData() + at); }
    juce::uint16 u16 (size_t at) const  { return juce::ByteOrder::littleEndianShort ((const char*) bytes.getData() + at); }
    juce::int16 s16 (size_t at) const   { return (juce::int16) u16 (at); }
    juce::uint8 u8 (size_t at) const    { return ((const juce::uint8*) bytes.getData())[at]; }

    /** The frames of a 16-bit stereo data chunk. */
    std::vector<std::pair<int, int>> frames() const
    {
        std::vector<std::pair<int, int>> result;
        if (auto* d = find ("data"))
            for (size_t at = d->offset; at + 4 <= d->offset + d->size && at + 4 <= bytes.getSize(); at += 4)
                result.push_back ({ s16 (at), s16 (at + 2) });
        return result;
    }

    juce::MemoryBlock bytes;
    juce::String riffId, waveId;
    juce::uint32 riffSize = 0;
    std::vector<Chunk> chunks;
};

} // namespace rectest

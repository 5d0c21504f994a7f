// The frame search on bytes made here: a station's own layer III frames (48 kHz,
// 128 kb/s, stereo: 384 bytes each) after the junk a mid-stream join brings, in which
// lies a header of the station's own kind whose frame runs up to one of the station's
// headers. The search must start at the station's frame, not at the junk one: the
// junk frame would be decoded, and it would hide that the station's first frames
// reach back into bytes the listener never got.

#include "FrameSync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using streamlib::MpegFrameSync;

namespace
{
    constexpr size_t stationFrameBytes = 384;

    /** MPEG-1 layer III, 48 kHz, stereo, no CRC; bitrate by its table index. */
    std::vector<uint8_t> header (int bitrateIndex)
    {
        return { 0xFF, 0xFB, (uint8_t) ((bitrateIndex << 4) | 0x04), 0x00 };
    }

    /** A station frame: silent granules, which an encoder writes as all-zero side information. */
    std::vector<uint8_t> stationFrame()
    {
        auto f = header (9);   // 128 kb/s
        f.resize (stationFrameBytes, 0);
        return f;
    }

    /** A junk frame of the given length: its audio data would start in this frame, and its
        first granule claims more values than a granule has, as no encoder writes. */
    std::vector<uint8_t> junkFrame (int bitrateIndex, size_t bytes)
    {
        auto f = header (bitrateIndex);
        const uint8_t sideInfo[] = { 0x00, 0x00, 0x00, 0x00, 0xFF, 0x80 };   // main_data_begin 0, big_values 511
        f.insert (f.end(), std::begin (sideInfo), std::end (sideInfo));
        f.resize (bytes, 0x11);
        return f;
    }

    void append (std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes)
    {
        to.insert (to.end(), bytes.begin(), bytes.end());
    }
}

TEST (MpegFrameSync, AJunkFrameThatRunsIntoTheStationsFramesIsNotWhereTheStreamStarts)
{
    struct Case { const char* name; int bitrateIndex; size_t junkBytes; int stationFramesSkipped; };
    const Case cases[] = {
        { "junk frame ends at the station's first header",  1, 96,  0 },   // 32 kb/s
        { "junk frame ends at the station's second header", 10, 480, 1 },  // 160 kb/s
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<uint8_t> bytes (50, 0x00);   // the tail of a frame the listener joined in
        const size_t junkAt = bytes.size();
        append (bytes, junkFrame (c.bitrateIndex, c.junkBytes));

        // The station's frames begin inside the junk frame when it skips one of them.
        bytes.resize (junkAt + c.junkBytes - c.stationFramesSkipped * stationFrameBytes);
        const size_t stationAt = bytes.size();
        for (int i = 0; i < 20; ++i)
            append (bytes, stationFrame());

        ASSERT_TRUE (MpegFrameSync::sideInfoHoldsTogether (bytes.data(), bytes.size(), stationAt));
        ASSERT_FALSE (MpegFrameSync::sideInfoHoldsTogether (bytes.data(), bytes.size(), junkAt));

        MpegFrameSync::Header first;
        bool firm = false;
        EXPECT_EQ (MpegFrameSync::findStart (bytes.data(), bytes.size(), &first, &firm), (long) stationAt);
        EXPECT_EQ (first.frameBytes, (int) stationFrameBytes);
        EXPECT_TRUE (firm);
    }
}

//==============================================================================
// ADTS the same way: the station's frames (48 kHz stereo AAC LC, 341 bytes, buffer
// fullness 0x7FF as a variable-rate encoder writes it) after a junk header of the same
// fixed fields whose length runs exactly up to the station's first header. Only the
// junk header's other fields give it away.
namespace
{
    std::vector<uint8_t> adtsHeader (size_t frameBytes, int fullness, int rawBlocks = 0)
    {
        return { 0xFF, 0xF1, 0x4C, (uint8_t) (0x80 | ((frameBytes >> 11) & 3)), (uint8_t) ((frameBytes >> 3) & 0xFF),
                 (uint8_t) (((frameBytes & 7) << 5) | ((fullness >> 6) & 0x1F)), (uint8_t) (((fullness & 0x3F) << 2) | rawBlocks) };
    }

    std::vector<uint8_t> adtsFrame (size_t bytes, int fullness, int rawBlocks = 0)
    {
        auto f = adtsHeader (bytes, fullness, rawBlocks);
        f.resize (bytes, 0x21);
        return f;
    }
}

TEST (AdtsFrameSync, TheStationsChainWinsOverAJunkHeaderAndShortOrBrokenChainsAreNotFirm)
{
    using streamlib::AdtsFrameSync;
    constexpr size_t stationFrameBytes = 341;

    struct Case { const char* name; int junkFullness; int junkRawBlocks; bool junkIsTheStart; };
    const Case cases[] = {
        { "junk header with another buffer fullness", 0x2A5, 0, false },
        { "junk header with another raw block count", 0x7FF, 2, false },
        // Nothing tells a junk header with all the station's fields from its own first one.
        { "junk header alike in every field",         0x7FF, 0, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<uint8_t> bytes (40, 0x00);
        const size_t junkAt = bytes.size();
        append (bytes, adtsFrame (150, c.junkFullness, c.junkRawBlocks));
        const size_t stationAt = bytes.size();
        for (int i = 0; i < 12; ++i)
            append (bytes, adtsFrame (stationFrameBytes, 0x7FF));

        bool firm = false;
        EXPECT_EQ (AdtsFrameSync::findStart (bytes.data(), bytes.size(), &firm), (long) (c.junkIsTheStart ? junkAt : stationAt));
        EXPECT_TRUE (firm);
    }

    // Too few frames to agree, and a chain broken by bytes that are no header, say nothing firm.
    std::vector<uint8_t> fewFrames;
    for (int i = 0; i < AdtsFrameSync::headersToAgree - 1; ++i)
        append (fewFrames, adtsFrame (stationFrameBytes, 0x7FF));
    EXPECT_EQ (AdtsFrameSync::findStart (fewFrames.data(), fewFrames.size()), -1);

    std::vector<uint8_t> broken;
    for (int i = 0; i < 6; ++i)
        append (broken, adtsFrame (stationFrameBytes, 0x7FF));
    broken.resize (broken.size() + 100, 0x00);
    append (broken, adtsFrame (stationFrameBytes, 0x7FF));
    bool firm = true;
    EXPECT_EQ (AdtsFrameSync::findStart (broken.data(), broken.size(), &firm), 0);
    EXPECT_FALSE (firm);
}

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

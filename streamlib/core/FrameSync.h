#pragma once

#include <cstddef>
#include <cstdint>

namespace streamlib
{

/** Finds where MPEG audio really starts in bytes that may begin anywhere, as a server
    starting a new listener mid-stream sends them.

    A lone frame header is no proof: four bytes of sync pattern turn up inside frame
    data. The start is the first header followed by enough further headers, each exactly
    where the previous frame's length says, all of the same version, layer, rate and
    channel mode. Pure functions, any thread.
*/
struct MpegFrameSync
{
    /** One MPEG audio frame header, decoded. */
    struct Header
    {
        int version = 0;        // 1, 2, or 25 for MPEG-2.5
        int layer = 0;          // 1..3
        int sampleRate = 0;
        int channelMode = 0;    // 3 = mono
        int frameBytes = 0;
        bool crc = false;
        uint32_t sameStreamBits = 0;   // the fields that stay constant within one stream
    };

    static constexpr int headersToAgree = 4;

    /** Parses four bytes; false for anything that is not a usable header (free format included). */
    static bool parse (const uint8_t* bytes, Header& out) noexcept;

    /** Offset of the first header that starts a run of headersToAgree agreeing headers,
        or -1. The last header of the run must lie wholly inside the bytes. */
    static long findStart (const uint8_t* data, size_t size, Header* first = nullptr) noexcept;

    /** For layer III frames starting at data[0]: how many of the first frames take part of
        their audio from bytes before data (the bit reservoir), so decode to rubbish.
        Their successor is also spoiled, as its first half overlaps theirs: the count
        includes it. 0 for other layers or when the first frame stands alone. */
    static int framesSpoiledByAMidStreamStart (const uint8_t* data, size_t size) noexcept;
};

} // namespace streamlib

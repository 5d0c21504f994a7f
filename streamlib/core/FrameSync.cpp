#include "FrameSync.h"

namespace streamlib
{

bool MpegFrameSync::parse (const uint8_t* b, Header& out) noexcept
{
    const uint32_t h = ((uint32_t) b[0] << 24) | ((uint32_t) b[1] << 16) | ((uint32_t) b[2] << 8) | b[3];
    if ((h & 0xFFE00000u) != 0xFFE00000u)
        return false;

    const int versionBits = (int) ((h >> 19) & 3), layerBits = (int) ((h >> 17) & 3);
    const int bitrateIndex = (int) ((h >> 12) & 15), rateIndex = (int) ((h >> 10) & 3);
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || (h & 3) == 2)
        return false;

    static constexpr short bitrates[5][15] = {
        { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },   // MPEG-1 layer I
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },      // MPEG-1 layer II
        { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },       // MPEG-1 layer III
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },      // MPEG-2/2.5 layer I
        { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },           // MPEG-2/2.5 layers II, III
    };
    static constexpr int rates[3] = { 44100, 48000, 32000 };

    const bool mpeg1 = versionBits == 3;
    out.version = mpeg1 ? 1 : (versionBits == 2 ? 2 : 25);
    out.layer = 4 - layerBits;
    out.sampleRate = rates[rateIndex] >> (mpeg1 ? 0 : (versionBits == 2 ? 1 : 2));
    out.channelMode = (int) ((h >> 6) & 3);

    const int table = mpeg1 ? out.layer - 1 : (out.layer == 1 ? 3 : 4);
    const int bitrate = bitrates[table][bitrateIndex] * 1000;
    const int padding = (int) ((h >> 9) & 1);

    if (out.layer == 1)
        out.frameBytes = (12 * bitrate / out.sampleRate + padding) * 4;
    else if (out.layer == 3 && ! mpeg1)
        out.frameBytes = 72 * bitrate / out.sampleRate + padding;
    else
        out.frameBytes = 144 * bitrate / out.sampleRate + padding;

    out.crc = (h & 0x10000u) == 0;
    out.sameStreamBits = h & 0xFFFE0CC0u;
    return out.frameBytes > 4;
}

long MpegFrameSync::findStart (const uint8_t* data, size_t size, Header* first) noexcept
{
    for (size_t start = 0; start + 4 <= size; ++start)
    {
        Header head;
        if (data[start] != 0xFF || ! parse (data + start, head))
            continue;

        size_t pos = start + (size_t) head.frameBytes;
        int agreeing = 1;
        while (agreeing < headersToAgree && pos + 4 <= size)
        {
            Header next;
            if (! parse (data + pos, next) || next.sameStreamBits != head.sameStreamBits)
                break;
            ++agreeing;
            pos += (size_t) next.frameBytes;
        }

        if (agreeing == headersToAgree)
        {
            if (first != nullptr)
                *first = head;
            return (long) start;
        }
    }
    return -1;
}

int MpegFrameSync::framesSpoiledByAMidStreamStart (const uint8_t* data, size_t size) noexcept
{
    size_t pos = 0, reservoir = 0;
    for (int frame = 0; pos + 8 <= size && frame < 32; ++frame)
    {
        Header h;
        if (! parse (data + pos, h) || h.layer != 3)
            return 0;

        const size_t sideInfoAt = pos + 4 + (h.crc ? 2 : 0);
        if (sideInfoAt + 2 > size)
            return 0;
        // main_data_begin: how far back into earlier frames this frame's audio data starts.
        const size_t backstep = h.version == 1 ? (size_t) ((data[sideInfoAt] << 1) | (data[sideInfoAt + 1] >> 7))
                                               : (size_t) data[sideInfoAt];
        if (backstep <= reservoir)
            return frame == 0 ? 0 : frame + 1;

        const bool mono = h.channelMode == 3;
        const size_t sideInfo = h.version == 1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        reservoir += (size_t) h.frameBytes - 4 - (h.crc ? 2 : 0) - sideInfo;
        pos += (size_t) h.frameBytes;
    }
    return 0;
}

} // namespace streamlib

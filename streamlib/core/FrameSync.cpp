#include "FrameSync.h"

#include <algorithm>
#include <cstring>

namespace streamlib
{

namespace
{
    using Header = MpegFrameSync::Header;

    /** Reads bits from bytes that the caller has checked to hold them. */
    class BitReader
    {
    public:
        explicit BitReader (const uint8_t* d) noexcept : data (d) {}

        int read (int bits) noexcept
        {
            int value = 0;
            for (int i = 0; i < bits; ++i, ++pos)
                value = (value << 1) | ((data[pos >> 3] >> (7 - (pos & 7))) & 1);
            return value;
        }

    private:
        const uint8_t* data;
        size_t pos = 0;
    };

    struct SideInfo
    {
        int backstep = 0;      // main_data_begin: how far back into earlier frames the audio data starts
        int usedBits = 0;      // the granules' audio data (part2_3_length, summed)
        int dataBytes = 0;     // what the frame itself carries after its header and side information
    };

    enum class SideInfoRead { holds, fails, cutOff };

    /** The side information of the layer III frame at pos. An encoder never writes a value
        out of range, an unused Huffman table, a short-block type without its flag, or
        granule bits too few for the scale factors they carry. */
    SideInfoRead readSideInfo (const uint8_t* data, size_t size, size_t pos, const Header& h, SideInfo& out) noexcept
    {
        const bool mpeg1 = h.version == 1, mono = h.channelMode == 3;
        const int channels = mono ? 1 : 2;
        const size_t at = pos + 4 + (h.crc ? 2 : 0);
        const int bytes = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        if (at + (size_t) bytes > size)
            return SideInfoRead::cutOff;

        // Scale factor bits for long-block groups (slen1, slen2) by scalefac_compress, MPEG-1.
        static constexpr int slen1[16] = { 0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4 };
        static constexpr int slen2[16] = { 0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3 };

        out.dataBytes = h.frameBytes - 4 - (h.crc ? 2 : 0) - bytes;
        BitReader bits (data + at);
        out.backstep = bits.read (mpeg1 ? 9 : 8);
        bits.read (mpeg1 ? (mono ? 5 : 3) : channels);   // private bits
        int scfsi[2] {};
        if (mpeg1)
            for (int c = 0; c < channels; ++c)
                scfsi[c] = bits.read (4);

        out.usedBits = 0;
        for (int granule = 0; granule < (mpeg1 ? 2 : 1); ++granule)
        {
            for (int c = 0; c < channels; ++c)
            {
                const int part23 = bits.read (12);
                const int bigValues = bits.read (9);
                bits.read (8);   // global gain
                const int compress = bits.read (mpeg1 ? 4 : 9);
                int blockType = 0, mixed = 0, tables[3] {};
                if (bits.read (1) != 0)
                {
                    blockType = bits.read (2);
                    mixed = bits.read (1);
                    tables[0] = bits.read (5);
                    tables[1] = bits.read (5);
                    bits.read (9);   // sub-block gains
                    if (blockType == 0)
                        return SideInfoRead::fails;
                }
                else
                {
                    for (auto& t : tables)
                        t = bits.read (5);
                    bits.read (7);   // region counts
                }
                bits.read (mpeg1 ? 3 : 2);   // pre-emphasis (MPEG-1), scale factor scale, count1 table

                if (bigValues > 288)
                    return SideInfoRead::fails;
                for (int t : tables)
                    if (t == 4 || t == 14)
                        return SideInfoRead::fails;

                if (mpeg1)
                {
                    const int s1 = slen1[compress], s2 = slen2[compress];
                    const int reused = granule == 1 ? scfsi[c] : 0;
                    const int scaleFactorBits = blockType == 2 ? (mixed != 0 ? 17 : 18) * s1 + 18 * s2
                                                               : ((reused & 8) != 0 ? 0 : 6 * s1) + ((reused & 4) != 0 ? 0 : 5 * s1)
                                                                     + ((reused & 2) != 0 ? 0 : 5 * s2) + ((reused & 1) != 0 ? 0 : 5 * s2);
                    if (scaleFactorBits > part23)
                        return SideInfoRead::fails;
                }
                out.usedBits += part23;
            }
        }

        return SideInfoRead::holds;
    }

    /** Follows the chain of agreeing headers from start to the end of the bytes, calling
        visit (position, header) for each until it returns false; returns how many agreed
        and whether the chain ran on to the end (rather than meeting a header that does not
        agree). */
    template <typename Visit>
    int followChain (const uint8_t* data, size_t size, size_t start, const Header& head, bool& toTheEnd, Visit&& visit) noexcept
    {
        int agreeing = 1;
        bool visiting = visit (start, head);
        size_t pos = start + (size_t) head.frameBytes;
        toTheEnd = true;
        while (pos + 4 <= size)
        {
            Header next;
            if (! MpegFrameSync::parse (data + pos, next) || next.sameStreamBits != head.sameStreamBits)
            {
                toTheEnd = false;
                break;
            }
            ++agreeing;
            visiting = visiting && visit (pos, next);
            pos += (size_t) next.frameBytes;
        }
        return agreeing;
    }
}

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

bool MpegFrameSync::sideInfoHoldsTogether (const uint8_t* data, size_t size, size_t start) noexcept
{
    Header head;
    if (start + 4 > size || ! parse (data + start, head) || head.layer != 3)
        return false;

    bool holds = true, havePrevious = false, toTheEnd = false;
    SideInfo previous;
    followChain (data, size, start, head, toTheEnd, [&] (size_t pos, const Header& h)
    {
        SideInfo info;
        const auto read = readSideInfo (data, size, pos, h, info);
        if (read == SideInfoRead::cutOff)
            return false;
        // The previous frame's audio data must end where this frame's begins, or before.
        if (read == SideInfoRead::fails
            || (havePrevious && previous.usedBits > 8 * (previous.dataBytes + previous.backstep - info.backstep)))
        {
            holds = false;
            return false;
        }
        previous = info;
        havePrevious = true;
        return true;
    });

    // The last frame's data must at least fit what it and the reservoir hold.
    return holds && havePrevious && previous.usedBits <= 8 * (previous.dataBytes + previous.backstep);
}

long MpegFrameSync::findStart (const uint8_t* data, size_t size, Header* first, bool* firm) noexcept
{
    // Every header starts a chain of its own, also one that an earlier chain runs through:
    // a junk header whose length happens to land on the station's first one makes a chain
    // that agrees to the end, and only the later start is free of its junk frame.
    long best = -1;
    int bestRank = -1;
    Header bestHead;

    for (size_t start = 0; start + 4 <= size; ++start)
    {
        Header head;
        if (data[start] != 0xFF || ! parse (data + start, head))
            continue;

        bool toTheEnd = false;
        const int agreeing = followChain (data, size, start, head, toTheEnd, [] (size_t, const Header&) { return true; });
        if (agreeing < headersToAgree)
            continue;

        const int evidence = head.layer == 3 ? (sideInfoHoldsTogether (data, size, start) ? 3 : 1)
                                             : (head.layer == 2 ? 2 : 0);
        const int rank = (toTheEnd ? 100 : 0) + evidence * 10 + (head.version == 1 ? 2 : (head.version == 2 ? 1 : 0));
        if (rank > bestRank)
        {
            bestRank = rank;
            best = (long) start;
            bestHead = head;
        }
    }

    if (best >= 0 && first != nullptr)
        *first = bestHead;
    if (firm != nullptr)
        *firm = bestRank >= 100 + 2 * 10;
    return best;
}

bool MpegFrameSync::isFileInfoFrame (const uint8_t* data, size_t size) noexcept
{
    Header h;
    if (size < 4 || ! parse (data, h) || h.layer != 3)
        return false;

    auto holds = [&] (size_t at, const char* id)
    {
        return at + 4 <= size && at + 4 <= (size_t) h.frameBytes && std::memcmp (data + at, id, 4) == 0;
    };
    const size_t sideInfoBytes = h.version == 1 ? (h.channelMode == 3 ? 17 : 32) : (h.channelMode == 3 ? 9 : 17);
    const size_t xingAt = 4 + (h.crc ? 2 : 0) + sideInfoBytes;
    return holds (xingAt, "Xing") || holds (xingAt, "Info") || holds (4 + 32, "VBRI");
}

int MpegFrameSync::framesSpoiledByAMidStreamStart (const uint8_t* data, size_t size) noexcept
{
    size_t pos = 0, reservoir = 0;
    for (int frame = 0; pos + 4 <= size && frame < 32; ++frame)
    {
        Header h;
        SideInfo info;
        if (! parse (data + pos, h) || h.layer != 3 || readSideInfo (data, size, pos, h, info) == SideInfoRead::cutOff)
            return 0;

        if ((size_t) info.backstep <= reservoir)
            return frame == 0 ? 0 : frame + 1;

        reservoir += (size_t) info.dataBytes;
        pos += (size_t) h.frameBytes;
    }
    return 0;
}

//==============================================================================
namespace
{
    struct AdtsHeader
    {
        int frameBytes = 0;
        uint32_t fixedFields = 0;   // the same in every frame of one stream
        uint32_t otherFields = 0;   // copyright bits, buffer fullness, raw block count
    };

    bool parseAdts (const uint8_t* b, AdtsHeader& out) noexcept
    {
        // Sync word and layer 0.
        if (b[0] != 0xFF || (b[1] & 0xF6) != 0xF0)
            return false;
        if (((b[2] >> 2) & 15) > 12)
            return false;   // no such rate

        const int headerBytes = (b[1] & 1) != 0 ? 7 : 9;
        out.frameBytes = ((b[3] & 3) << 11) | (b[4] << 3) | (b[5] >> 5);
        // Version, layer and protection; profile, rate and channel configuration; original and home.
        out.fixedFields = ((uint32_t) (b[1] & 0x0F) << 16) | ((uint32_t) (b[2] & 0xFD) << 8) | (uint32_t) (b[3] & 0xF0);
        out.otherFields = ((uint32_t) (b[3] & 0x0C) << 16) | ((uint32_t) (b[5] & 0x1F) << 8) | (uint32_t) b[6];
        return out.frameBytes >= headerBytes;
    }
}

long AdtsFrameSync::findStart (const uint8_t* data, size_t size, bool* firm) noexcept
{
    long best = -1;
    int bestRank = -1;

    for (size_t start = 0; start + 7 <= size; ++start)
    {
        AdtsHeader head;
        if (data[start] != 0xFF || ! parseAdts (data + start, head))
            continue;

        // The bits of the other fields that every follower has alike.
        uint32_t allSet = ~0u, anySet = 0, followerFields = 0;
        int agreeing = 1;
        bool toTheEnd = true;
        for (size_t pos = start + (size_t) head.frameBytes; pos + 7 <= size;)
        {
            AdtsHeader next;
            if (! parseAdts (data + pos, next) || next.fixedFields != head.fixedFields)
            {
                toTheEnd = false;
                break;
            }
            ++agreeing;
            allSet &= next.otherFields;
            anySet |= next.otherFields;
            followerFields = next.otherFields;
            pos += (size_t) next.frameBytes;
        }
        if (agreeing < headersToAgree)
            continue;

        const uint32_t shared = ~(allSet ^ anySet);
        const bool fits = ((head.otherFields ^ followerFields) & shared & 0x0C1FFFu) == 0;
        const int rank = (toTheEnd ? 100 : 0) + (fits ? 10 : 0);
        if (rank > bestRank)
        {
            bestRank = rank;
            best = (long) start;
        }
    }

    if (firm != nullptr)
        *firm = bestRank >= 110;
    return best;
}

//==============================================================================
namespace
{
    /** The body's length of the ID3v2 header at data, or -1 when it is no such header. */
    long id3v2BodyLength (const uint8_t* data, size_t size) noexcept
    {
        if (size < Id3v2Tag::headerBytes || data[0] != 'I' || data[1] != 'D' || data[2] != '3' || data[3] == 0xFF || data[4] == 0xFF)
            return -1;

        // The size is syncsafe: seven bits a byte, the top bit always clear.
        long body = 0;
        for (int i = 6; i < 10; ++i)
        {
            if ((data[i] & 0x80) != 0)
                return -1;
            body = (body << 7) | data[i];
        }
        return body;
    }
}

size_t Id3v2Tag::length (const uint8_t* data, size_t size) noexcept
{
    const long body = id3v2BodyLength (data, size);
    if (body < 0)
        return 0;

    const bool footer = (data[5] & 0x10) != 0;
    return headerBytes + (size_t) body + (footer ? headerBytes : 0);
}

bool Id3v2TagRun::add (const uint8_t* data, size_t size) noexcept
{
    const long body = id3v2BodyLength (data, size);
    if (body < 0)
        return false;

    total += Id3v2Tag::length (data, size);
    largestBody = std::max (largestBody, (uint64_t) body);
    return total <= maxBytes;
}

} // namespace streamlib

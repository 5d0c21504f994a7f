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

//==============================================================================
// A tag before the audio is skipped by the length its header gives: a wrong length would
// leave part of the tag to the frame search or cut into the first frame.
TEST (Id3v2Tag, TheLengthCoversHeaderBodyAndAnnouncedFooterAndOnlyAValidHeaderCounts)
{
    using streamlib::Id3v2Tag;

    struct Case { const char* name; std::vector<uint8_t> header; size_t length; };
    const Case cases[] = {
        { "version 2.3, 1,023-byte body",        { 'I', 'D', '3', 3, 0, 0x00, 0x00, 0x00, 0x07, 0x7F }, 1033 },
        { "version 2.4 with a footer",           { 'I', 'D', '3', 4, 0, 0x10, 0x00, 0x00, 0x02, 0x01 }, 10 + 257 + 10 },
        { "every size byte used",                { 'I', 'D', '3', 4, 0, 0x00, 0x7F, 0x7F, 0x7F, 0x7F }, 10 + 0x0FFFFFFF },
        { "empty body",                          { 'I', 'D', '3', 2, 0, 0x00, 0x00, 0x00, 0x00, 0x00 }, 10 },
        { "size byte with its top bit set",      { 'I', 'D', '3', 3, 0, 0x00, 0x00, 0x00, 0x80, 0x00 }, 0 },
        { "version FF",                          { 'I', 'D', '3', 0xFF, 0, 0x00, 0x00, 0x00, 0x01, 0x00 }, 0 },
        { "revision FF",                         { 'I', 'D', '3', 3, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00 }, 0 },
        { "another signature",                   { 'I', 'D', '2', 3, 0, 0x00, 0x00, 0x00, 0x01, 0x00 }, 0 },
        { "header cut short",                    { 'I', 'D', '3', 3, 0, 0x00, 0x00, 0x00, 0x01 }, 0 },
    };

    for (auto& c : cases)
        EXPECT_EQ (Id3v2Tag::length (c.header.data(), c.header.size()), c.length) << c.name;
}

// Of the tags before the audio only the largest body may be a file's picture; every other
// byte of them counts against the budget for bytes that never decode, and more than a
// megabyte of tags is refused from the header that claims it, before its body is waited for.
TEST (Id3v2TagRun, OnlyTheLargestBodyIsFreeAndAMegabyteOfTagsIsRefusedByItsHeader)
{
    using streamlib::Id3v2TagRun;

    auto header = [] (size_t body, bool footer = false)
    {
        return std::vector<uint8_t> { 'I', 'D', '3', 4, 0, (uint8_t) (footer ? 0x10 : 0), (uint8_t) ((body >> 21) & 0x7F),
                                      (uint8_t) ((body >> 14) & 0x7F), (uint8_t) ((body >> 7) & 0x7F), (uint8_t) (body & 0x7F) };
    };

    struct Case { const char* name; std::vector<std::vector<uint8_t>> tags; bool accepted; uint64_t counted; };
    const Case cases[] = {
        { "one tag with a 300 KB picture",         { header (300 * 1024) },                          true,  10 },
        { "a small tag with a footer, then a picture", { header (280, true), header (300 * 1024) },  true,  20 + 280 + 10 },
        { "a picture, then a small tag",           { header (300 * 1024), header (1023) },           true,  10 + 10 + 1023 },
        { "a thousand empty tags",                 std::vector<std::vector<uint8_t>> (1000, header (0)), true, 10000 },
        { "a megabyte exactly",                    { header (1024 * 1024 - 10) },                    true,  10 },
        { "a byte more than a megabyte",           { header (1024 * 1024 - 9) },                     false, 10 },
        { "a header that claims 256 MB",           { { 'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F } }, false, 10 },
        { "two pictures of 600 KB",                { header (600 * 1024), header (600 * 1024) },     false, 20 + 600 * 1024 },
        { "no tag",                                { { 'I', 'D', '3', 3, 0, 0, 0x80, 0, 0, 0 } },    false, 0 },
    };

    for (auto& c : cases)
    {
        Id3v2TagRun run;
        bool accepted = true;
        for (auto& t : c.tags)
            accepted = run.add (t.data(), t.size());
        EXPECT_EQ (accepted, c.accepted) << c.name;
        EXPECT_EQ (run.counted(), c.counted) << c.name;
    }
}

// A file's first frame describes the file (the encoder's delay and padding among it); its
// header may not agree with the frames after it, so only its tag, where the frame's side
// information ends, tells it.
TEST (MpegFrameSync, AFilesInfoFrameIsToldByItsTagWhereTheSideInformationEnds)
{
    auto frame = [] (std::vector<uint8_t> head, size_t tagAt, const char* tag)
    {
        head.resize (208, 0);
        std::copy (tag, tag + 4, head.begin() + (long) tagAt);
        return head;
    };
    const std::vector<uint8_t> mpeg1Stereo { 0xFF, 0xFB, 0x94, 0x04 };   // 48 kHz, 128 kb/s: 384 bytes
    const std::vector<uint8_t> mpeg1Mono   { 0xFF, 0xFB, 0x94, 0xC4 };
    const std::vector<uint8_t> mpeg2Stereo { 0xFF, 0xF3, 0x80, 0x04 };   // 22.05 kHz, 64 kb/s: 208 bytes
    const std::vector<uint8_t> layer2      { 0xFF, 0xFD, 0x94, 0x04 };

    struct Case { const char* name; std::vector<uint8_t> bytes; bool infoFrame; };
    const Case cases[] = {
        { "Info after MPEG-1 stereo side information", frame (mpeg1Stereo, 36, "Info"), true },
        { "Xing after MPEG-1 mono side information",   frame (mpeg1Mono, 21, "Xing"),   true },
        { "Info after MPEG-2 stereo side information", frame (mpeg2Stereo, 21, "Info"), true },
        { "VBRI",                                      frame (mpeg1Stereo, 36, "VBRI"), true },
        { "Info where MPEG-1 side information ends, in an MPEG-2 frame", frame (mpeg2Stereo, 36, "Info"), false },
        { "a layer II frame",                          frame (layer2, 36, "Info"),      false },
        { "audio",                                     frame (mpeg1Stereo, 36, "\x12\x34\x56\x78"), false },
    };

    for (auto& c : cases)
        EXPECT_EQ (MpegFrameSync::isFileInfoFrame (c.bytes.data(), c.bytes.size()), c.infoFrame) << c.name;
}

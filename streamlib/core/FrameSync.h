#pragma once

#include <cstddef>
#include <cstdint>

namespace streamlib
{

/** Finds where MPEG audio really starts in bytes that may begin anywhere, as a server
    starting a new listener mid-stream sends them.

    A lone frame header is no proof: four bytes of sync pattern turn up inside frame
    data. Nor is a chain of them: a steady signal makes consecutive frames nearly alike,
    so a false header inside one frame finds its like in the next, exactly where its
    length says, frame after frame. Where several chains run, the station's own is told
    by what a chain inside another stream's data does not have. Pure functions, any thread.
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

    /** Offset of the first header of the station's own frames, or -1.

        Every chain of at least headersToAgree agreeing headers (version, layer, rate and
        channel mode, each where the previous frame's length says) is a candidate. The
        station's chain runs on to the end of the bytes; among those that do, layer III
        whose side information holds together comes first, then layer II, then layer III
        whose side information does not, then layer I (no station uses it, and its frames
        have nothing to check); then MPEG-1 before MPEG-2 and 2.5; then the earliest.

        firm is set when the chosen chain runs to the end and is layer II or layer III that
        holds together: more bytes would not change the choice. */
    static long findStart (const uint8_t* data, size_t size, Header* first = nullptr, bool* firm = nullptr) noexcept;

    /** Whether data starts with the frame that encoders put first in a file to describe it
        (a Xing, Info or VBRI header in place of audio). Nothing else looks like it, so it
        marks a file's first frame even where its header does not agree with the frames
        after it, as a stereo one before joint-stereo frames. */
    static bool isFileInfoFrame (const uint8_t* data, size_t size) noexcept;

    /** For layer III frames starting at data[0]: how many of the first frames take part of
        their audio from bytes before data (the bit reservoir), so decode to rubbish.
        Their successor is also spoiled, as its first half overlaps theirs: the count
        includes it. 0 for other layers or when the first frame stands alone. */
    static int framesSpoiledByAMidStreamStart (const uint8_t* data, size_t size) noexcept;

    /** Whether the layer III side information of the chain's frames that lie in the bytes
        could come from an encoder: each granule's fields in range, its scale factors
        within its bits, and each frame's audio data ending before the next frame's begins. */
    static bool sideInfoHoldsTogether (const uint8_t* data, size_t size, size_t start) noexcept;
};

/** The same for ADTS AAC: a chain is a header followed by further headers, each where the
    previous frame's length says, all with the same fixed fields (version, profile, rate,
    channel configuration, original and home bits), every frame at least as long as its
    header. As with MPEG, every header starts a chain of its own: a junk header inside
    frame data whose length lands on the station's first frame makes a chain that agrees
    to the end, yet its other fields (buffer fullness, raw block count, copyright bits)
    are not those its followers share. Pure functions, any thread.
*/
struct AdtsFrameSync
{
    static constexpr int headersToAgree = 4;

    /** Offset of the first header of the station's own frames, or -1: among chains of at
        least headersToAgree headers, one that runs on to the end of the bytes first, then
        one whose first header has the fields its followers share, then the earliest.

        firm is set when the chosen chain runs to the end and its first header fits its
        followers: more bytes would not change the choice. */
    static long findStart (const uint8_t* data, size_t size, bool* firm = nullptr) noexcept;
};

/** An ID3v2 tag before the audio. A server may put one before every listener's bytes
    and then send the live stream from wherever it is, so a tag says nothing about where
    the frames after it start. Pure function, any thread. */
struct Id3v2Tag
{
    static constexpr size_t headerBytes = 10;

    /** The whole length of the tag whose header starts at data (its header, its body and
        the footer that its flags announce), or 0 when the bytes are no such header. */
    static size_t length (const uint8_t* data, size_t size) noexcept;
};

/** The tags that a reply starts with, as they are skipped. A file's tag may be large (a
    picture), but one tag is all a file has: every other byte of them (headers, footers,
    the bodies of all tags but the largest) is no more audio than bytes that never decode,
    and counts against the same budget. */
struct Id3v2TagRun
{
    /** A tag, or tags in all, longer than this is no station's. */
    static constexpr uint64_t maxBytes = 1024 * 1024;

    /** Adds the tag whose header starts at data; false when it is no tag or when the tags
        in all would pass maxBytes, judged from the header alone. */
    bool add (const uint8_t* data, size_t size) noexcept;

    /** The bytes of the tags so far that count as not audio. */
    uint64_t counted() const noexcept   { return total - largestBody; }

    uint64_t total = 0, largestBody = 0;
};

} // namespace streamlib

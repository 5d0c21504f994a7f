// A listener who joins a station mid-stream starts at whatever byte the server is at.
// Steady signals make consecutive frames nearly alike, and inside them run chains of
// bytes that look like frame headers of another layer, rate or mode, each exactly where
// the previous one's length says. Whatever the start byte, only the station's own frames
// may play: its layer, rate and channels, at the signal's level.

#include "StreamLibTestHelpers.h"
#include "support/LoopbackHttpServer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <tuple>

using namespace streamlibtest;
using kelvotest::LoopbackHttpServer;

namespace
{
    constexpr float oneDb = 1.1220185f;
    constexpr float minus60Db = 0.001f;
    // What a server sends a new listener at once: enough to find the frames and play.
    constexpr size_t burstBytes = 48 * 1024;

    enum class Signal { sine, silence, chord };

    struct Encoding
    {
        const char* name;
        std::vector<std::string> codecArgs;   // ffmpeg's output options
        const char* extension;
        const char* contentType;
        int rate, channels;
        DWORD ctype;
        size_t steadyFrom;                    // the tested frame is the first one at or after this byte
        size_t step;                          // every step-th start byte of that frame (silence: every 4th)
    };

    /** A minute of a 1 kHz tone or of silence encoded by the ffmpeg program, and where
        its frames start as ffprobe reads them; made once per test program. */
    struct Station
    {
        std::string bytes;
        std::vector<size_t> frames;
    };

    const Station& encoded (const Encoding& e, Signal signal)
    {
        static std::map<std::string, Station> stations;
        const std::string key = std::string (e.name) + (signal == Signal::sine ? "/sine" : (signal == Signal::chord ? "/chord" : "/silence"));
        auto& station = stations[key];
        if (station.bytes.empty())
        {
            char pattern[] = "/tmp/kelvo-start-XXXXXX";
            const std::string dir = mkdtemp (pattern);
            const std::string file = dir + "/station." + e.extension, positions = dir + "/frames.txt";
            const std::string rate = std::to_string (e.rate);
            // The chord's tones are harmonics of 100 Hz: every 10 ms alike, so every moment's peak is the same.
            const std::string source = signal == Signal::sine    ? "sine=frequency=1000:sample_rate=" + rate + ":duration=60"
                                       : signal == Signal::chord ? "aevalsrc=0.1*sin(2*PI*400*t)+0.1*sin(2*PI*500*t)+0.1*sin(2*PI*600*t):s=" + rate + ":d=60"
                                                                 : "anullsrc=r=" + rate + ":cl=mono,atrim=duration=60";
            std::vector<std::string> args { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", source,
                                            "-ac", std::to_string (e.channels) };
            args.insert (args.end(), e.codecArgs.begin(), e.codecArgs.end());
            args.push_back (file);
            EXPECT_EQ (kelvotest::runProgram (args), 0) << "ffmpeg failed for " << key;
            EXPECT_EQ (kelvotest::runProgram ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pos",
                                                "-of", "csv=p=0", "-o", positions, file }), 0) << "ffprobe failed for " << key;
            station.bytes = kelvotest::readFile (file);
            std::istringstream lines (kelvotest::readFile (positions));
            for (std::string line; std::getline (lines, line);)
                if (! line.empty() && std::isdigit ((unsigned char) line[0]))
                    station.frames.push_back ((size_t) std::stoull (line));
            std::remove (file.c_str());
            std::remove (positions.c_str());
            rmdir (dir.c_str());
        }
        return station;
    }

    /** What one start delivered: the open's code, what the stream says it is, the peak
        of each channel over its first moments. */
    struct Start
    {
        int code = 0;
        BASS_CHANNELINFO info {};
        float peak[2] {};
        size_t frames = 0;
        std::vector<float> head;   // the first samples, interleaved
    };

    Start startAt (const std::string& url, double seconds)
    {
        constexpr size_t headSamples = 4096;
        Start s;
        const HSTREAM h = BASS_StreamCreateURL (url.c_str(), 0, 0xB00100, nullptr, nullptr);
        if (h == 0)
        {
            s.code = BASS_ErrorGetCode();
            return s;
        }
        BASS_ChannelGetInfo (h, &s.info);
        const unsigned chans = std::max<DWORD> (1, s.info.chans);
        std::vector<float> buffer (2048 * chans);
        const size_t wanted = (size_t) (seconds * s.info.freq);
        QuietClock quiet;
        bool stalled = false;
        while (s.frames < wanted)
        {
            const size_t asked = std::min (buffer.size(), (wanted - s.frames) * chans);
            const DWORD got = BASS_ChannelGetData (h, buffer.data(), (DWORD) (asked * sizeof (float)) | BASS_DATA_FLOAT);
            if (got == (DWORD) -1)
                break;
            if (got == 0)
            {
                if ((stalled = quiet.expired()))
                    break;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                continue;
            }
            quiet.progress();
            const size_t n = got / sizeof (float);
            s.head.insert (s.head.end(), buffer.begin(), buffer.begin() + (long) std::min (n, headSamples - std::min (headSamples, s.head.size())));
            for (size_t i = 0; i < n; ++i)
            {
                auto& p = s.peak[std::min<size_t> (i % chans, 1)];
                p = std::max (p, std::abs (buffer[i]));
            }
            s.frames += n / chans;
        }
        BASS_StreamFree (h);
        if (stalled)
            ADD_FAILURE() << url << ": " << s.frames << " frames, then no data for " << quiet.describe();
        return s;
    }

    std::string describe (const Start& s)
    {
        std::ostringstream o;
        o << "code " << s.code << ", type 0x" << std::hex << s.info.ctype << std::dec << ", " << s.info.freq << " Hz, "
          << s.info.chans << " channels, " << s.frames << " frames, peaks " << s.peak[0] << " and " << s.peak[1];
        return o.str();
    }

    /** Serves the file from any byte: "/from/<offset>" answers with a burst from there. */
    void serveFromAnyByte (LoopbackHttpServer& server, const std::string& path, const std::string& bytes, const char* contentType)
    {
        server.on (path + "/*", [&bytes, path, contentType] (LoopbackHttpServer::Connection& c)
        {
            const size_t offset = std::min (bytes.size(), (size_t) std::stoul (c.getPath().substr (path.size() + 1)));
            c.send ("HTTP/1.0 200 OK\r\nContent-Type: " + std::string (contentType) + "\r\n\r\n"
                    + bytes.substr (offset, burstBytes));
        });
    }

    /** The library keeps a freed stream's slot for a while (its tags may still be read);
        starting over frees them all, as many starts in quick succession need. */
    void freeAllSlots()
    {
        EXPECT_TRUE (BASS_Free());
        EXPECT_TRUE (BASS_Init (0, 44100, 0, nullptr, nullptr));
        BASS_SetConfig (BASS_CONFIG_NET_TIMEOUT, 5000);
        BASS_SetConfig (BASS_CONFIG_NET_BUFFER, 1000);
        BASS_SetConfig (BASS_CONFIG_NET_PREBUF, 50);
    }

    /** Starts at every step-th byte of the range; describes each start that failed the check. */
    std::vector<std::string> failingStarts (LoopbackHttpServer& server, const std::string& path, size_t from, size_t to, size_t step,
                                            double seconds, const std::function<bool (const Start&)>& isRight)
    {
        std::vector<std::string> failures;
        int sinceFreed = 0;
        for (size_t offset = from; offset < to; offset += step)
        {
            if (++sinceFreed == 48)
            {
                freeAllSlots();
                sinceFreed = 0;
            }
            const auto s = startAt (server.url (path + "/" + std::to_string (offset)), seconds);
            if (! isRight (s))
                failures.push_back ("byte " + std::to_string (offset) + ": " + describe (s));
        }
        return failures;
    }

    std::string firstFew (const std::vector<std::string>& lines)
    {
        std::string text;
        for (size_t i = 0; i < std::min<size_t> (lines.size(), 5); ++i)
            text += "\n  " + lines[i];
        return text;
    }

    //==============================================================================
    const Encoding encodings[] = {
        { "Mp3At48kHz128kbps",     { "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3" }, "mp3", "audio/mpeg", 48000, 2, BASS_CTYPE_STREAM_MP3, 44200, 1 },
        { "Mp3At48kHz192kbps",     { "-c:a", "libmp3lame", "-b:a", "192k", "-f", "mp3" }, "mp3", "audio/mpeg", 48000, 2, BASS_CTYPE_STREAM_MP3, 20000, 4 },
        { "Mp3At32kHz128kbps",     { "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3" }, "mp3", "audio/mpeg", 32000, 2, BASS_CTYPE_STREAM_MP3, 44200, 4 },
        { "Mp3At44kHz128kbps",     { "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3" }, "mp3", "audio/mpeg", 44100, 2, BASS_CTYPE_STREAM_MP3, 44200, 4 },
        { "Mpeg2Mp3At24kHz64kbps", { "-c:a", "libmp3lame", "-b:a", "64k", "-f", "mp3" },  "mp3", "audio/mpeg", 24000, 2, BASS_CTYPE_STREAM_MP3, 20000, 4 },
        { "Mp2At48kHz192kbps",     { "-c:a", "mp2", "-b:a", "192k", "-f", "mp2" },        "mp2", "audio/mpeg", 48000, 2, BASS_CTYPE_STREAM_MP2, 44200, 4 },
        { "MonoMp3At48kHz64kbps",  { "-c:a", "libmp3lame", "-b:a", "64k", "-f", "mp3" },  "mp3", "audio/mpeg", 48000, 1, BASS_CTYPE_STREAM_MP3, 10000, 4 },
        { "MonoMp3At48kHz128kbps", { "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3" }, "mp3", "audio/mpeg", 48000, 1, BASS_CTYPE_STREAM_MP3, 219000, 4 },
    };

    const Encoding adtsEncodings[] = {
        { "AacAt48kHz128kbps", { "-c:a", "aac", "-b:a", "128k", "-f", "adts" }, "aac", "audio/aac", 48000, 2, BASS_CTYPE_STREAM_AAC, 44200, 16 },
        { "AacAt44kHz128kbps", { "-c:a", "aac", "-b:a", "128k", "-f", "adts" }, "aac", "audio/aac", 44100, 2, BASS_CTYPE_STREAM_AAC, 44200, 16 },
    };

    // Parameters as the test list shows them.
    void PrintTo (const Encoding* e, std::ostream* os)   { *os << e->name; }
    void PrintTo (Signal s, std::ostream* os)            { *os << (s == Signal::sine ? "sine" : (s == Signal::chord ? "chord" : "silence")); }

    class StartByteTest : public LibraryTest
    {
    protected:
        void SetUp() override
        {
            LibraryTest::SetUp();
            freeAllSlots();
        }
    };

    using Case = std::tuple<const Encoding*, Signal>;
    class StreamLibStartByte : public StartByteTest, public ::testing::WithParamInterface<Case> {};
    class StreamLibAdtsStartByte : public StartByteTest, public ::testing::WithParamInterface<const Encoding*> {};

    bool withinOneDb (float peak, float expected)   { return peak <= expected * oneDb && peak >= expected / oneDb; }
}

// Every start byte of one steady frame: the station's own layer, rate and channels, the
// tone's level within 1 dB (a false chain decodes as noise, or as one channel of the
// two), and a silent station stays silent.
TEST_P (StreamLibStartByte, EveryStartByteOfASteadyFramePlaysTheStationsOwnFrames)
{
    const auto& e = *std::get<0> (GetParam());
    const auto signal = std::get<1> (GetParam());
    const auto& station = encoded (e, signal);
    const auto& starts = station.frames;
    ASSERT_GT (starts.size(), 1000u) << "ffprobe found too few frames";
    const auto frame = std::lower_bound (starts.begin(), starts.end(), e.steadyFrom);
    ASSERT_TRUE (frame != starts.end() && frame + 1 != starts.end());

    LoopbackHttpServer server;
    serveFromAnyByte (server, "/from", station.bytes, e.contentType);

    // The signal's level as a listener hears it who starts with the file.
    const auto whole = startAt (server.url ("/from/0"), 1.5);
    ASSERT_EQ (whole.code, 0);
    const float expected = std::max (whole.peak[0], whole.peak[1]);
    if (signal == Signal::sine)
    {
        EXPECT_NEAR (expected, 0.125f * (e.channels == 2 ? 0.70710678f : 1.0f), 0.125f * 0.2f) << describe (whole);
    }

    const size_t step = signal == Signal::silence ? 4 : e.step;
    const auto failures = failingStarts (server, "/from", *frame, *(frame + 1), step, 0.3, [&] (const Start& s)
    {
        const bool own = s.code == 0 && s.info.ctype == e.ctype && s.info.freq == (DWORD) e.rate
                         && s.info.chans == (DWORD) e.channels && s.frames > 0;
        for (int c = 0; c < e.channels; ++c)
            if (signal == Signal::sine ? ! withinOneDb (s.peak[c], expected) : s.peak[c] >= minus60Db)
                return false;
        return own;
    });

    const auto tried = (*(frame + 1) - *frame + step - 1) / step;
    EXPECT_TRUE (failures.empty()) << failures.size() << " of " << tried << " start bytes of the frame at byte " << *frame
                                   << " failed" << firstFew (failures);
}

INSTANTIATE_TEST_SUITE_P (Stations, StreamLibStartByte,
                          ::testing::Combine (::testing::Values (&encodings[0], &encodings[1], &encodings[2], &encodings[3],
                                                                 &encodings[4], &encodings[5], &encodings[6], &encodings[7]),
                                              ::testing::Values (Signal::sine, Signal::silence)),
                          [] (const ::testing::TestParamInfo<Case>& c)
                          {
                              return std::string (std::get<0> (c.param)->name)
                                     + (std::get<1> (c.param) == Signal::sine ? "Sine" : "Silence");
                          });

// ADTS AAC the same way: a start anywhere in a steady stream, or a reply whose first bytes
// hold a sync word with frame length 0 (the demuxer would take it for a header and give
// up), plays the station at the tone's level; the format error is for replies that are
// not audio at all.
TEST_P (StreamLibAdtsStartByte, EveryStartPlaysTheStationsOwnFrames)
{
    const auto& e = *GetParam();
    const auto& station = encoded (e, Signal::sine);
    const auto& starts = station.frames;
    ASSERT_GT (starts.size(), 1000u) << "ffprobe found too few frames";
    const auto frame = std::lower_bound (starts.begin(), starts.end(), e.steadyFrom);
    ASSERT_TRUE (frame != starts.end() && frame + 3 < starts.end());
    const std::string& bytes = station.bytes;

    LoopbackHttpServer server;
    serveFromAnyByte (server, "/from", bytes, e.contentType);

    const auto whole = startAt (server.url ("/from/0"), 1.5);
    ASSERT_EQ (whole.code, 0);
    const float expected = std::max (whole.peak[0], whole.peak[1]);
    EXPECT_NEAR (expected, 0.125f * 0.70710678f, 0.125f * 0.2f) << describe (whole);

    auto isRight = [&] (const Start& s)
    {
        return s.code == 0 && s.info.ctype == e.ctype && s.info.freq == (DWORD) e.rate && s.info.chans == (DWORD) e.channels
               && s.frames > 0 && withinOneDb (s.peak[0], expected) && withinOneDb (s.peak[1], expected);
    };

    // A sync word with frame length 0, at the very start or as the first sync word in the
    // tail of a frame that a mid-stream start begins with (as a live station sent it, at
    // byte 231).
    const std::string falseHeader ("\xFF\xF8\x60\x00\x00\x02\xBC", 7);
    std::string inTail = bytes.substr (*frame + 20, burstBytes);
    ASSERT_GT (*(frame + 1) - (*frame + 20), 231u + falseHeader.size());
    std::replace (inTail.begin(), inTail.begin() + 231, '\xFF', '\xFE');
    inTail.replace (231, falseHeader.size(), falseHeader);

    struct Reply { const char* path; std::string body; const char* typeHeader; };
    const Reply replies[] = {
        { "/false-first",         falseHeader + bytes.substr (*frame, burstBytes), "Content-Type: audio/aac\r\n" },
        { "/false-first-untyped", falseHeader + bytes.substr (*frame, burstBytes), "" },
        { "/false-in-a-tail",     inTail,                                          "Content-Type: audio/aac\r\n" },
    };
    std::vector<std::string> failures;
    for (const auto& r : replies)
    {
        server.on (r.path, LoopbackHttpServer::reply ("HTTP/1.0 200 OK", r.typeHeader, r.body));
        const auto s = startAt (server.url (r.path), 0.3);
        if (! isRight (s))
            failures.push_back (std::string (r.path) + ": " + describe (s));
    }

    const auto fromEveryStep = failingStarts (server, "/from", *frame, *(frame + 3), e.step, 0.3, isRight);
    failures.insert (failures.end(), fromEveryStep.begin(), fromEveryStep.end());
    EXPECT_TRUE (failures.empty()) << failures.size() << " of " << (*(frame + 3) - *frame + e.step - 1) / e.step + 3
                                   << " starts failed" << firstFew (failures);
}

INSTANTIATE_TEST_SUITE_P (Stations, StreamLibAdtsStartByte, ::testing::Values (&adtsEncodings[0], &adtsEncodings[1]),
                          [] (const ::testing::TestParamInfo<const Encoding*>& c) { return std::string (c.param->name); });

namespace
{
    // Stations that label their stream wrongly or not at all. Each row names start bytes
    // where the type or FFmpeg's probe once chose the format (a lone sync word inside AAC
    // frame data probes as MP3, FF F8 as a FLAC frame, MP3 frame data holds ADTS sync words),
    // and one frame around the first of them is tried at every step-th byte, with each type.
    struct MislabelledRow
    {
        const char* name;
        Encoding encoding;               // its contentType is the honest one, for the reference start
        std::vector<size_t> knownBad;    // start bytes that failed when the type or the probe decided
        size_t step;
        std::vector<const char*> types;  // nullptr: no Content-Type at all
        bool falseHeaderFirst;           // the reply begins with FF F8 60 00 00 02 BC
    };

    const MislabelledRow mislabelledRows[] = {
        { "AacAt44kHz96kbpsAsMpeg",
          { "AacAt44kHz96kbps", { "-c:a", "aac", "-b:a", "96k", "-f", "adts" }, "aac", "audio/aac", 44100, 2, BASS_CTYPE_STREAM_AAC, 0, 0 },
          { 69439, 154275, 202266 }, 16, { "audio/mpeg", nullptr }, false },
        { "AacAt48kHz128kbpsUntyped",
          { "AacAt48kHz128kbps", { "-c:a", "aac", "-b:a", "128k", "-f", "adts" }, "aac", "audio/aac", 48000, 2, BASS_CTYPE_STREAM_AAC, 0, 0 },
          { 27965 }, 16, { nullptr, "audio/mpeg" }, false },
        { "FalseAdtsHeaderBeforeAac",
          { "AacAt48kHz128kbps", { "-c:a", "aac", "-b:a", "128k", "-f", "adts" }, "aac", "audio/aac", 48000, 2, BASS_CTYPE_STREAM_AAC, 0, 0 },
          { 27965 }, 16, { nullptr, "audio/mpeg", "application/octet-stream" }, true },
        { "Mp3At48kHz128kbpsAsAac",
          { "Mp3At48kHz128kbps", { "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3" }, "mp3", "audio/mpeg", 48000, 2, BASS_CTYPE_STREAM_MP3, 0, 0 },
          { 44407, 44791, 50167, 55159 }, 16, { "audio/aac", nullptr }, false },
    };

    void PrintTo (const MislabelledRow* r, std::ostream* os)   { *os << r->name; }

    class StreamLibMislabelled : public StartByteTest, public ::testing::WithParamInterface<const MislabelledRow*>
    {
    protected:
        void SetUp() override
        {
            StartByteTest::SetUp();
            // As the product runs: every add-on's format may be chosen, FLAC among them.
            loadAllAddons();
        }
    };
}

// Whatever the type says, or when it says nothing, every start plays the station's own
// format, rate and channels at the tone's level: the frames in the bytes decide.
TEST_P (StreamLibMislabelled, EveryStartPlaysTheStationsOwnFramesWhateverTheType)
{
    const auto& row = *GetParam();
    const auto& e = row.encoding;
    const auto& station = encoded (e, Signal::sine);
    const auto& starts = station.frames;
    ASSERT_GT (starts.size(), 1000u) << "ffprobe found too few frames";
    const std::string& bytes = station.bytes;
    const std::string falseHeader ("\xFF\xF8\x60\x00\x00\x02\xBC", 7);

    // The named bytes, then every step-th byte of the frame around the first of them.
    std::vector<size_t> offsets = row.knownBad;
    auto frame = std::upper_bound (starts.begin(), starts.end(), row.knownBad.front());
    ASSERT_TRUE (frame != starts.begin() && frame != starts.end());
    for (size_t offset = *(frame - 1); offset < *frame; offset += row.step)
        offsets.push_back (offset);

    // The level as a listener hears it who starts on that frame with the honest type (at
    // the file's very start the encoder's first frames overshoot).
    LoopbackHttpServer server;
    serveFromAnyByte (server, "/honest", bytes, e.contentType);
    const auto reference = startAt (server.url ("/honest/" + std::to_string (*(frame - 1))), 1.5);
    ASSERT_EQ (reference.code, 0);
    const float expected = std::max (reference.peak[0], reference.peak[1]);
    EXPECT_NEAR (expected, 0.125f * 0.70710678f, 0.125f * 0.2f) << describe (reference);

    for (size_t t = 0; t < row.types.size(); ++t)
    {
        const std::string path = "/as" + std::to_string (t);
        const std::string typeHeader = row.types[t] != nullptr ? "Content-Type: " + std::string (row.types[t]) + "\r\n" : "";
        server.on (path + "/*", [&bytes, &falseHeader, &row, path, typeHeader] (LoopbackHttpServer::Connection& c)
        {
            const size_t offset = std::min (bytes.size(), (size_t) std::stoul (c.getPath().substr (path.size() + 1)));
            c.send ("HTTP/1.0 200 OK\r\n" + typeHeader + "\r\n" + (row.falseHeaderFirst ? falseHeader : std::string())
                    + bytes.substr (offset, burstBytes));
        });
    }

    std::vector<std::string> failures;
    int sinceFreed = 0;
    for (size_t t = 0; t < row.types.size(); ++t)
    {
        for (size_t offset : offsets)
        {
            if (++sinceFreed == 48)
            {
                freeAllSlots();
                loadAllAddons();
                sinceFreed = 0;
            }
            const auto s = startAt (server.url ("/as" + std::to_string (t) + "/" + std::to_string (offset)), 0.3);
            const bool right = s.code == 0 && s.info.ctype == e.ctype && s.info.freq == (DWORD) e.rate
                               && s.info.chans == (DWORD) e.channels && s.frames > 0
                               && withinOneDb (s.peak[0], expected) && withinOneDb (s.peak[1], expected);
            if (! right)
                failures.push_back (std::string (row.types[t] != nullptr ? row.types[t] : "no type") + ", byte "
                                    + std::to_string (offset) + ": " + describe (s));
        }
    }

    EXPECT_TRUE (failures.empty()) << failures.size() << " of " << offsets.size() * row.types.size() << " starts failed"
                                   << firstFew (failures);
}

INSTANTIATE_TEST_SUITE_P (Stations, StreamLibMislabelled,
                          ::testing::Values (&mislabelledRows[0], &mislabelledRows[1], &mislabelledRows[2], &mislabelledRows[3]),
                          [] (const ::testing::TestParamInfo<const MislabelledRow*>& c) { return std::string (c.param->name); });

// A live reply whose bytes are a firm chain of ADTS headers around payloads that never
// decode: the format error once the bytes have shown they are not audio, not a time-out
// after waiting for the create's limit.
TEST_F (StartByteTest, FramesThatNeverDecodeEndALiveReplyWithTheFormatError)
{
    std::string frame ("\xFF\xF1\x4C\x80\x2A\xBF\xFC", 7);   // 48 kHz stereo AAC LC, 341 bytes
    frame.resize (341, '\0');
    std::string second;
    for (int i = 0; i < 48; ++i)
        second += frame;

    LoopbackHttpServer server;
    server.on ("/endless", [&second] (LoopbackHttpServer::Connection& c)
    {
        if (! c.send ("HTTP/1.0 200 OK\r\nContent-Type: audio/aac\r\n\r\n"))
            return;
        while (! c.isStopping() && c.send (second))
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
    });

    const auto s = startAt (server.url ("/endless"), 0.1);
    EXPECT_EQ (s.code, BASS_ERROR_FILEFORM) << describe (s);
}

//==============================================================================
// A server that puts a tag before every listener's bytes and then sends the live stream
// from wherever it is: the tag says nothing about where the frames start. Whatever the
// tag and the type, every start plays the station's own format, rate and channels at
// its level, and a start on a frame boundary plays exactly what it plays without the tag.
namespace
{
    /** An ID3v2 tag of the given length with one title frame and zero padding; version 4
        may carry a footer (counted in the length). */
    std::string id3Tag (size_t totalBytes, int version = 3, bool footer = false)
    {
        const size_t body = totalBytes - 10 - (footer ? 10 : 0);
        auto syncsafe = [] (size_t n)
        {
            return std::string { (char) ((n >> 21) & 0x7F), (char) ((n >> 14) & 0x7F), (char) ((n >> 7) & 0x7F), (char) (n & 0x7F) };
        };
        const std::string title = std::string (1, '\0') + "Morning Show";   // ISO-8859-1
        const std::string frameSize = version == 4 ? syncsafe (title.size())
                                                   : std::string { 0, 0, 0, (char) title.size() };
        std::string frames = "TIT2" + frameSize + std::string (2, '\0') + title;
        frames.resize (body, '\0');
        const std::string flagsAndSize = std::string (1, footer ? '\x10' : '\0') + syncsafe (body);
        const std::string versionBytes { (char) version, 0 };
        return "ID3" + versionBytes + flagsAndSize + frames + (footer ? "3DI" + versionBytes + flagsAndSize : std::string());
    }

    struct TaggedRow
    {
        const char* name;
        Encoding encoding;               // its contentType is the honest one, for the reference start
        Signal signal;
        std::vector<size_t> named;       // start bytes where listeners heard another layer, one channel or an overshoot
    };

    const TaggedRow taggedRows[] = {
        { "Mp3At48kHz128kbps", encodings[0], Signal::sine, { 44160, 44208, 44256, 44304, 44352, 44400 } },
        { "Mp3At44kHz128kbps", encodings[3], Signal::sine, { 44200 } },
        { "AacChordAt44kHz128kbps",
          { "AacChordAt44kHz128kbps", { "-c:a", "aac", "-b:a", "128k", "-f", "adts" }, "aac", "audio/aac", 44100, 2, BASS_CTYPE_STREAM_AAC, 0, 16 },
          Signal::chord, { 69258 } },
    };

    void PrintTo (const TaggedRow* r, std::ostream* os)   { *os << r->name; }

    class StreamLibTaggedStart : public StartByteTest, public ::testing::WithParamInterface<const TaggedRow*> {};
}

TEST_P (StreamLibTaggedStart, ATagBeforeAnyStartByteChangesNothing)
{
    const auto& row = *GetParam();
    const auto& e = row.encoding;
    const auto& station = encoded (e, row.signal);
    const auto& starts = station.frames;
    ASSERT_GT (starts.size(), 1000u) << "ffprobe found too few frames";
    const std::string& bytes = station.bytes;

    auto frame = std::upper_bound (starts.begin(), starts.end(), row.named.front());
    ASSERT_TRUE (frame != starts.begin() && frame != starts.end());
    const size_t frameStart = *(frame - 1);

    LoopbackHttpServer server;
    serveFromAnyByte (server, "/honest", bytes, e.contentType);
    const auto reference = startAt (server.url ("/honest/" + std::to_string (frameStart)), 1.5);
    ASSERT_EQ (reference.code, 0);
    const float expected = std::max (reference.peak[0], reference.peak[1]);
    EXPECT_GT (expected, 0.05f) << describe (reference);

    constexpr size_t startStep = 16;
    const std::string tag = id3Tag (1033);
    const std::string tagsInARow = id3Tag (300, 4, true) + id3Tag (1033);
    const char* const types[] = { "audio/mpeg", "audio/aac", nullptr };
    struct Reply { std::string path; const std::string* tags; std::string typeHeader; };
    std::vector<Reply> replies;
    for (const char* type : types)
    {
        const std::string typeHeader = type != nullptr ? "Content-Type: " + std::string (type) + "\r\n" : "";
        for (const auto* tags : { &tag, &tagsInARow })
            replies.push_back ({ "/tagged" + std::to_string (replies.size()), tags, typeHeader });
    }
    for (const auto& r : replies)
    {
        server.on (r.path + "/*", [&bytes, r] (LoopbackHttpServer::Connection& c)
        {
            const size_t offset = std::min (bytes.size(), (size_t) std::stoul (c.getPath().substr (r.path.size() + 1)));
            c.send ("HTTP/1.0 200 OK\r\n" + r.typeHeader + "\r\n" + *r.tags + bytes.substr (offset, burstBytes));
        });
    }

    // One tag before every step-th byte of the frame and before the named bytes; tags in
    // a row before the named bytes and the frame's start.
    std::vector<std::pair<const Reply*, size_t>> tried;
    for (const auto& r : replies)
    {
        std::vector<size_t> offsets = row.named;
        offsets.push_back (frameStart);
        if (r.tags == &tag)
            for (size_t offset = frameStart + startStep; offset < *frame; offset += startStep)
                offsets.push_back (offset);
        for (size_t offset : offsets)
            tried.emplace_back (&r, offset);
    }

    std::vector<std::string> failures;
    int sinceFreed = 0;
    for (const auto& [reply, offset] : tried)
    {
        if (++sinceFreed == 48)
        {
            freeAllSlots();
            sinceFreed = 0;
        }
        const auto s = startAt (server.url (reply->path + "/" + std::to_string (offset)), 0.3);
        bool right = s.code == 0 && s.info.ctype == e.ctype && s.info.freq == (DWORD) e.rate
                     && s.info.chans == (DWORD) e.channels && s.frames > 0
                     && withinOneDb (s.peak[0], expected) && withinOneDb (s.peak[1], expected);
        // On a frame boundary nothing of the stream is skipped.
        if (offset == frameStart)
        {
            const auto untagged = startAt (server.url ("/honest/" + std::to_string (frameStart)), 0.3);
            right = right && ! untagged.head.empty() && s.head == untagged.head;
        }
        if (! right)
            failures.push_back ((reply->typeHeader.empty() ? std::string ("no type") : reply->typeHeader.substr (14, reply->typeHeader.size() - 16))
                                + (reply->tags == &tag ? ", tag" : ", tags in a row") + ", byte " + std::to_string (offset) + ": " + describe (s));
    }

    EXPECT_TRUE (failures.empty()) << failures.size() << " of " << tried.size() << " starts failed" << firstFew (failures);
}

INSTANTIATE_TEST_SUITE_P (Stations, StreamLibTaggedStart, ::testing::Values (&taggedRows[0], &taggedRows[1], &taggedRows[2]),
                          [] (const ::testing::TestParamInfo<const TaggedRow*>& c) { return std::string (c.param->name); });

//==============================================================================
// Replies sent at a station's pace: its burst on connect, then 128 kb/s. What no station
// sends is the format error once its bytes have shown it, whatever the type says, not a
// time-out after waiting for more; a station sent the same way plays.
namespace
{
    constexpr size_t pacedBurstBytes = 64 * 1024;
    constexpr size_t pacedBytesPerSecond = 16 * 1024;
    // After its burst a paced reply sends six seconds' more bytes, then holds the connection
    // open and silent. The library refuses within a second's bytes after the burst (80 KB
    // in all); one that waits for a probe's 256 KB or for the end of a tag gets no more and
    // ends with the time-out. Bytes rather than a clock: a loaded machine decides the same.
    constexpr size_t pacedBytesAfterBurst = 6 * pacedBytesPerSecond;

    std::string randomBytes (size_t n, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::string s (n, '\0');
        for (auto& c : s)
            c = (char) (rng() & 0xFF);
        return s;
    }

    struct PacedReply
    {
        std::string name;
        std::string burstPrefix;   // sent at once ahead of the body's burst
        std::string body;
        const char* type;          // nullptr: no Content-Type
        int code;                  // what the create must end with
    };

    /** Opens the reply sent at a station's pace; empty when it ended with the row's code,
        otherwise what happened, with the bytes sent before the create returned. */
    std::string openAtAStationsPace (const PacedReply& row)
    {
        std::atomic<size_t> sent { 0 };
        std::atomic<int64_t> firstByteAt { 0 };
        LoopbackHttpServer server;
        server.on ("/station", [&row, &sent, &firstByteAt] (LoopbackHttpServer::Connection& c)
        {
            const std::string typeHeader = row.type != nullptr ? "Content-Type: " + std::string (row.type) + "\r\n" : "";
            if (! c.send ("HTTP/1.0 200 OK\r\n" + typeHeader + "\r\n"))
                return;
            firstByteAt = std::chrono::steady_clock::now().time_since_epoch().count();
            const size_t burst = std::min (row.body.size(), pacedBurstBytes);
            sent = row.burstPrefix.size() + burst;
            if (! c.send (row.burstPrefix + row.body.substr (0, burst)))
                return;
            // Then 2 KB every 125 ms, from the moment of the first byte so that slow sends do not stretch it.
            const auto start = std::chrono::steady_clock::now();
            const size_t end = std::min (row.body.size(), burst + pacedBytesAfterBurst);
            for (size_t at = burst, tick = 1; at < end; ++tick)
            {
                std::this_thread::sleep_until (start + std::chrono::milliseconds (125 * tick));
                const size_t n = std::min (pacedBytesPerSecond / 8, end - at);
                if (c.isStopping() || ! c.send (row.body.substr (at, n)))
                    return;
                at += n;
                sent += n;
            }
            while (c.pause (50))
            {
            }
        });

        const HSTREAM h = BASS_StreamCreateURL (server.url ("/station").c_str(), 0, 0xB00100, nullptr, nullptr);
        const int code = h != 0 ? 0 : BASS_ErrorGetCode();
        const size_t sentBeforeReturn = sent.load();
        const auto returnedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        if (h != 0)
            BASS_StreamFree (h);
        if (code == row.code)
            return {};
        const double seconds = firstByteAt.load() == 0 ? -1.0
                                   : std::chrono::duration<double> (std::chrono::steady_clock::duration (returnedAt - firstByteAt.load())).count();
        return row.name + " as " + (row.type != nullptr ? row.type : "no type") + ": code " + std::to_string (code) + " after "
               + std::to_string (sentBeforeReturn) + " bytes sent, " + std::to_string (seconds) + " s";
    }

    void expectEachOpensAtAStationsPace (const std::vector<PacedReply>& rows)
    {
        std::string failures;
        size_t failed = 0;
        for (const auto& row : rows)
            if (auto f = openAtAStationsPace (row); ! f.empty())
            {
                failures += "\n  " + f;
                ++failed;
            }
        EXPECT_EQ (failed, 0u) << failed << " of " << rows.size() << " replies failed" << failures;
    }
}

TEST_F (StartByteTest, AReplyThatNeverDecodesIsTheFormatErrorAtAStationsPace)
{
    loadAllAddons();   // FLAC among the formats that may be chosen

    const std::string flac = encodeTone ({ "-c:a", "flac", "-f", "flac" }, "flac", 120.0, 44100, 2, 1000);
    const auto& mp3 = encoded (encodings[0], Signal::sine);

    std::vector<PacedReply> rows;
    for (const char* type : { "audio/mpeg", (const char*) nullptr, "audio/aac", "application/octet-stream" })
        for (unsigned seed = 1; seed <= 3; ++seed)
            rows.push_back ({ "random bytes " + std::to_string (seed), {}, randomBytes (512 * 1024, seed), type, BASS_ERROR_FILEFORM });
    ASSERT_GT (flac.size() / 2, 512 * 1024u + 7777);   // a long body after either start
    for (size_t offset : { flac.size() / 3, flac.size() / 2 + 7777 })
        rows.push_back ({ "native FLAC from byte " + std::to_string (offset), {}, flac.substr (offset, 512 * 1024), "audio/flac", BASS_ERROR_FILEFORM });
    rows.push_back ({ "MP3 from mid-stream", {}, mp3.bytes.substr (44208, 512 * 1024), "audio/mpeg", 0 });

    expectEachOpensAtAStationsPace (rows);
}

// Tags before the audio, at a station's pace. A file's tag, picture and all, plays once it
// has arrived with the burst; a header that claims more than a station's tag, and tags
// that never end, empty or not, are the format error as soon as they show it.
TEST_F (StartByteTest, TagsNoStationSendsAreTheFormatErrorAtAStationsPace)
{
    const auto& mp3 = encoded (encodings[0], Signal::sine);
    const std::string audio = mp3.bytes.substr (44208, 512 * 1024);
    const std::string claims256MB ("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10);
    std::string emptyTags, titledTags;
    while (emptyTags.size() < 512 * 1024)
        emptyTags += id3Tag (10);
    while (titledTags.size() < 512 * 1024)
        titledTags += id3Tag (1033);

    const std::vector<PacedReply> rows = {
        { "a header that claims 256 MB, then a station", {}, claims256MB + audio, "audio/mpeg", BASS_ERROR_FILEFORM },
        { "a header that claims 256 MB, then a station", {}, claims256MB + audio, nullptr, BASS_ERROR_FILEFORM },
        { "empty tags without end", {}, emptyTags, "audio/mpeg", BASS_ERROR_FILEFORM },
        { "titled tags without end", {}, titledTags, "audio/mpeg", BASS_ERROR_FILEFORM },
        { "a 1.5 MB tag in the burst, then a station", id3Tag (1536 * 1024), audio, "audio/mpeg", BASS_ERROR_FILEFORM },
        { "a 300 KB tag in the burst, then a station", id3Tag (300 * 1024), audio, "audio/mpeg", 0 },
        { "a 300 KB tag after a small one in the burst, then a station", id3Tag (300, 4, true) + id3Tag (300 * 1024), audio, nullptr, 0 },
    };
    expectEachOpensAtAStationsPace (rows);
}

// A tag cut short ends the open with what cut it: the body's end is the format error
// (part of a tag is no audio), a pause past the time-out is the time-out. Nothing is
// probed from inside the tag, whose rest here is a station's frames that would play.
TEST_F (StartByteTest, ATagCutShortEndsTheOpenWithWhatCutIt)
{
    const auto& mp3 = encoded (encodings[0], Signal::sine);
    const std::string audio = mp3.bytes.substr (44208, 256 * 1024);
    const std::string header ("ID3\x03\x00\x00\x00\x08\x00\x00", 10);   // a 128 KB body
    const std::string tagStart = header + audio.substr (0, 32 * 1024);
    constexpr int timeoutMs = 2000;
    BASS_SetConfig (BASS_CONFIG_NET_TIMEOUT, timeoutMs);

    LoopbackHttpServer server;
    server.on ("/ends", LoopbackHttpServer::reply ("HTTP/1.0 200 OK", "Content-Type: audio/mpeg\r\n", tagStart));
    server.on ("/pauses", [&] (LoopbackHttpServer::Connection& c)
    {
        // Half a time-out past one: the skip has given up, a probe after it would still be waiting.
        if (c.send ("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + tagStart) && c.pause (timeoutMs * 3 / 2))
            c.send (audio.substr (32 * 1024));
        while (c.pause (50))
        {
        }
    });

    struct Row { const char* path; int code; };
    for (const auto& row : { Row { "/ends", BASS_ERROR_FILEFORM }, Row { "/pauses", BASS_ERROR_TIMEOUT } })
    {
        const HSTREAM h = BASS_StreamCreateURL (server.url (row.path).c_str(), 0, 0xB00100, nullptr, nullptr);
        EXPECT_EQ (h != 0 ? 0 : BASS_ErrorGetCode(), row.code) << row.path;
        if (h != 0)
            BASS_StreamFree (h);
    }
}

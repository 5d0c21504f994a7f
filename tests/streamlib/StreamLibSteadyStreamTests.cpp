// What the streaming library keeps per stream while a long stream plays: FFmpeg's calls
// from the library are wrapped here (this program's definitions come before FFmpeg's),
// so the demuxer's index and the resampler set-ups are counted where they happen, on
// the stream's own thread.

#include "StreamLibTestHelpers.h"
#include "support/LoopbackHttpServer.h"

extern "C"
{
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <atomic>

using namespace streamlibtest;
using kelvotest::LoopbackHttpServer;

namespace
{
    std::atomic<long> packetsRead { 0 }, mostIndexEntries { 0 }, resamplerSetUps { 0 };

    void resetCounts()
    {
        packetsRead = 0;
        mostIndexEntries = 0;
        resamplerSetUps = 0;
    }

    template <typename Function>
    Function* next (const char* name)
    {
        return reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
    }
}

extern "C" int av_read_frame (AVFormatContext* s, AVPacket* packet)
{
    static auto* const real = next<int (AVFormatContext*, AVPacket*)> ("av_read_frame");
    const int rc = real (s, packet);

    if (rc >= 0 && packet->stream_index >= 0 && (unsigned) packet->stream_index < s->nb_streams)
    {
        ++packetsRead;
        const long entries = avformat_index_get_entries_count (s->streams[packet->stream_index]);
        long most = mostIndexEntries.load();
        while (entries > most && ! mostIndexEntries.compare_exchange_weak (most, entries)) {}
    }
    return rc;
}

extern "C" int swr_init (SwrContext* s)
{
    static auto* const real = next<int (SwrContext*)> ("swr_init");
    ++resamplerSetUps;
    return real (s);
}

using StreamLibSteadyStream = LibraryTest;

TEST_F (StreamLibSteadyStream, AMinuteOfEachFormatKeepsNoPacketIndexAndSetsUpItsResamplerOnce)
{
    struct Case { const char* name; const char* type; std::vector<std::string> args; const char* extension; };
    const Case cases[] = {
        { "mp3",    "audio/mpeg", { "-c:a", "libmp3lame", "-b:a", "128k" }, "mp3" },
        { "aac",    "audio/aac",  { "-c:a", "aac", "-f", "adts" },           "aac" },
        { "vorbis", "audio/ogg",  { "-c:a", "libvorbis" },                   "ogg" },
    };

    constexpr double seconds = 60.0;
    LoopbackHttpServer server;
    for (const auto& c : cases)
    {
        const auto bytes = encodeTone (c.args, c.extension, seconds, 44100, 2);
        ASSERT_FALSE (bytes.empty()) << c.name;
        server.on (std::string ("/") + c.name, LoopbackHttpServer::reply ("HTTP/1.1 200 OK",
            std::string ("Content-Type: ") + c.type + "\r\nContent-Length: " + std::to_string (bytes.size()) + "\r\n", bytes));
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        resetCounts();

        const HSTREAM h = open (server.url (std::string ("/") + c.name));
        ASSERT_NE (h, 0u) << BASS_ErrorGetCode();
        const size_t frames = drain (h, 2);
        EXPECT_TRUE (BASS_StreamFree (h));

        // The whole minute went through, packet by packet.
        EXPECT_GE ((double) frames, 0.95 * seconds * 44100.0);
        EXPECT_GE (packetsRead.load(), 500);

        // A live stream is never sought: an entry per packet would be memory held for
        // as long as the station plays.
        EXPECT_LE (mostIndexEntries.load(), 16) << "after " << packetsRead.load() << " packets";

        // The frames' format, rate and layout never change, so neither does the resampler.
        EXPECT_EQ (resamplerSetUps.load(), 1);
    }
}

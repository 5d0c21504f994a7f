// End to end against a real icecast2 on 127.0.0.1 fed by ffmpeg sources.

#include "StreamLibTestHelpers.h"
#include "support/IcecastFixture.h"
#include "support/LoopbackHttpServer.h"

using namespace streamlibtest;
using kelvotest::IcecastFixture;

namespace
{
    struct Station
    {
        const char* name;
        IcecastFixture::Source source;
        DWORD ctype;
        bool adminTitle;   // Ogg mounts take their title from the stream's comments
    };

    IcecastFixture::Source makeSource (const char* mount, int frequency, int rate, int channels, const char* encoder,
                                       const char* muxer, const char* type)
    {
        IcecastFixture::Source s;
        s.mount = mount;
        s.frequency = frequency;
        s.sampleRate = rate;
        s.channels = channels;
        s.encoder = encoder;
        s.muxer = muxer;
        s.contentType = type;
        s.name = std::string ("Kelvo Test ") + (mount + 1);
        s.artist = "Test Artist";
        s.title = std::string ("Tone ") + std::to_string (frequency);
        return s;
    }

    /** Waits until tag 5 contains the text. */
    bool waitForMeta (HSTREAM h, const std::string& text, std::vector<float>& pcm, unsigned chans, int timeoutMs)
    {
        std::vector<float> buffer (2048 * chans);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (std::chrono::steady_clock::now() < end)
        {
            const char* m = BASS_ChannelGetTags (h, BASS_TAG_META);
            if (m != nullptr && std::string (m).find (text) != std::string::npos)
                return true;
            const DWORD got = BASS_ChannelGetData (h, buffer.data(), (DWORD) (buffer.size() * 4) | BASS_DATA_FLOAT);
            if (got != (DWORD) -1)
                pcm.insert (pcm.end(), buffer.begin(), buffer.begin() + got / 4);
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        const char* m = BASS_ChannelGetTags (h, BASS_TAG_META);
        ADD_FAILURE() << "META: " << (m != nullptr ? m : "(null)");
        return false;
    }
}

using StreamLibIcecast = LibraryTest;

TEST_F (StreamLibIcecast, EveryFormatPlaysWithItsRateChannelsToneAndTitle)
{
    loadAllAddons();
    BASS_SetConfig (BASS_CONFIG_NET_BUFFER, 2000);
    BASS_SetConfig (BASS_CONFIG_NET_PREBUF, 25);

    const Station stations[] = {
        { "mp3",    makeSource ("/mp3",  440, 44100, 2, "libmp3lame", "mp3",  "audio/mpeg"), BASS_CTYPE_STREAM_MP3, true },
        { "aac",    makeSource ("/aac",  550, 48000, 1, "aac",        "adts", "audio/aac"),  BASS_CTYPE_STREAM_AAC, true },
        { "vorbis", makeSource ("/ogg",  660, 48000, 2, "libvorbis",  "ogg",  "audio/ogg"),  BASS_CTYPE_STREAM_VORBIS, false },
        { "opus",   makeSource ("/opus", 770, 48000, 1, "libopus",    "opus", "audio/ogg"),  BASS_CTYPE_STREAM_OPUS, false },
        { "flac",   makeSource ("/flac", 880, 44100, 2, "flac",       "ogg",  "audio/ogg"),  BASS_CTYPE_STREAM_FLAC_OGG, false },
    };

    IcecastFixture icecast;
    ASSERT_TRUE (icecast.start()) << icecast.getLog();
    for (auto& s : stations)
        ASSERT_TRUE (icecast.addSource (s.source)) << s.name << "\n" << icecast.getLog();

    for (auto& s : stations)
    {
        SCOPED_TRACE (s.name);
        CallbackLog log;
        const HSTREAM h = open (icecast.url (s.source.mount), &CallbackLog::proc, &log);
        ASSERT_NE (h, 0u) << BASS_ErrorGetCode();

        BASS_CHANNELINFO info {};
        ASSERT_TRUE (BASS_ChannelGetInfo (h, &info));
        EXPECT_EQ (info.freq, (DWORD) s.source.sampleRate);
        EXPECT_EQ (info.chans, (DWORD) s.source.channels);
        EXPECT_EQ (info.ctype, s.ctype);

        const std::string http = tagBlock (BASS_ChannelGetTags (h, BASS_TAG_HTTP));
        EXPECT_NE (http.find (std::string ("icy-name:") + s.source.name), std::string::npos) << http;
        ASSERT_EQ (log.replies.size(), 1u);
        EXPECT_EQ (log.replies[0], http);

        std::vector<float> pcm;
        const std::string expectedTitle = s.adminTitle ? "StreamTitle='Admin " + std::string (s.name) + "';"
                                                       : "StreamTitle='Test Artist - " + s.source.title + "';";
        if (s.adminTitle)
            EXPECT_TRUE (icecast.setTitle (s.source.mount, std::string ("Admin ") + s.name));
        EXPECT_TRUE (waitForMeta (h, expectedTitle, pcm, info.chans, 5000));

        // At least two seconds of audio for the tone.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (6);
        std::vector<float> buffer (2048 * info.chans);
        while (pcm.size() < (size_t) info.freq * info.chans * 2 && std::chrono::steady_clock::now() < end)
        {
            const DWORD got = BASS_ChannelGetData (h, buffer.data(), (DWORD) (buffer.size() * 4) | BASS_DATA_FLOAT);
            if (got != (DWORD) -1)
                pcm.insert (pcm.end(), buffer.begin(), buffer.begin() + got / 4);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        EXPECT_NEAR (measureFrequency (pcm, info.chans, info.freq, 4096), s.source.frequency, s.source.frequency * 0.005);
        EXPECT_TRUE (BASS_StreamFree (h));
    }
}

TEST_F (StreamLibIcecast, StoppedSourceEndsTheStream)
{
    BASS_SetConfig (BASS_CONFIG_NET_BUFFER, 1000);
    BASS_SetConfig (BASS_CONFIG_NET_PREBUF, 0);

    IcecastFixture icecast;
    ASSERT_TRUE (icecast.start()) << icecast.getLog();
    ASSERT_TRUE (icecast.addSource (makeSource ("/m", 440, 44100, 2, "libmp3lame", "mp3", "audio/mpeg"))) << icecast.getLog();

    const HSTREAM h = open (icecast.url ("/m"));
    ASSERT_NE (h, 0u) << BASS_ErrorGetCode();
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    icecast.stopSource ("/m");

    const size_t frames = drain (h, 2, 15000);
    EXPECT_GT (frames, 0u);
    EXPECT_EQ (BASS_ChannelIsActive (h), (DWORD) BASS_ACTIVE_STOPPED);
    float buffer[4];
    EXPECT_EQ (BASS_ChannelGetData (h, buffer, sizeof (buffer) | BASS_DATA_FLOAT), (DWORD) -1);
    EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    BASS_StreamFree (h);
}

// The station reached the ways listeners reach it: through a redirect and through the
// playlists that directories hand out. Each road ends at icecast's typed MP3 reply.
TEST_F (StreamLibIcecast, RedirectsAndPlaylistsLeadToTheStation)
{
    IcecastFixture icecast;
    ASSERT_TRUE (icecast.start()) << icecast.getLog();
    ASSERT_TRUE (icecast.addSource (makeSource ("/live.mp3", 440, 44100, 2, "libmp3lame", "mp3", "audio/mpeg"))) << icecast.getLog();
    const auto station = icecast.url ("/live.mp3");

    kelvotest::LoopbackHttpServer server;
    server.on ("/moved", kelvotest::LoopbackHttpServer::redirect (station));
    server.on ("/listen.pls", kelvotest::LoopbackHttpServer::reply ("HTTP/1.0 200 OK", "Content-Type: audio/x-scpls\r\n",
                                                                    "[playlist]\nNumberOfEntries=1\nFile1=" + station + "\n"));
    server.on ("/listen.m3u", kelvotest::LoopbackHttpServer::reply ("HTTP/1.0 200 OK", "Content-Type: audio/x-mpegurl\r\n",
                                                                    "#EXTM3U\n" + station + "\n"));

    for (auto* path : { "/moved", "/listen.pls", "/listen.m3u" })
    {
        SCOPED_TRACE (path);
        const HSTREAM h = open (server.url (path));
        ASSERT_NE (h, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info {};
        ASSERT_TRUE (BASS_ChannelGetInfo (h, &info));
        EXPECT_EQ (info.ctype, (DWORD) BASS_CTYPE_STREAM_MP3);

        std::vector<float> pcm, buffer (2048 * info.chans);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (6);
        while (pcm.size() < (size_t) info.freq * info.chans && std::chrono::steady_clock::now() < end)
        {
            const DWORD got = BASS_ChannelGetData (h, buffer.data(), (DWORD) (buffer.size() * 4) | BASS_DATA_FLOAT);
            if (got != (DWORD) -1)
                pcm.insert (pcm.end(), buffer.begin(), buffer.begin() + got / 4);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        EXPECT_NEAR (measureFrequency (pcm, info.chans, info.freq, 4096), 440.0, 440.0 * 0.005);
        EXPECT_TRUE (BASS_StreamFree (h));
    }
}

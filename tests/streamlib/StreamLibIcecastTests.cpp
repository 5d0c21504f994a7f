// End to end against a real icecast2 on 127.0.0.1 fed by ffmpeg sources.

#include "StreamLibTestHelpers.h"
#include "support/IcecastFixture.h"
#include "support/IcecastRelay.h"
#include "support/LoopbackHttpServer.h"

#include <algorithm>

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

    /** Reads the stream into pcm until tag 5 contains the text. A station repeats its title
        every few seconds of audio, so the wait is counted in the stream's own audio, which a
        loaded machine only slows; it also gives up after a quiet spell without data. */
    bool waitForMeta (HSTREAM h, const std::string& text, std::vector<float>& pcm, unsigned chans, DWORD rate)
    {
        constexpr double secondsOfAudio = 30.0;
        std::vector<float> buffer (2048 * chans);
        const size_t startSamples = pcm.size();
        QuietClock quiet;
        std::string end = "the stream ended";
        for (;;)
        {
            const char* m = BASS_ChannelGetTags (h, BASS_TAG_META);
            if (m != nullptr && std::string (m).find (text) != std::string::npos)
                return true;
            if (pcm.size() - startSamples >= (size_t) (secondsOfAudio * rate * chans))
            {
                end = "no such title in it";
                break;
            }
            const DWORD got = BASS_ChannelGetData (h, buffer.data(), (DWORD) (buffer.size() * 4) | BASS_DATA_FLOAT);
            if (got == (DWORD) -1)
                break;
            pcm.insert (pcm.end(), buffer.begin(), buffer.begin() + got / 4);
            if (got > 0)
            {
                quiet.progress();
                continue;
            }
            if (quiet.expired())
            {
                end = "then no data for " + quiet.describe();
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        const char* m = BASS_ChannelGetTags (h, BASS_TAG_META);
        ADD_FAILURE() << "META: " << (m != nullptr ? m : "(null)") << " after " << (double) (pcm.size() - startSamples) / (rate * chans)
                      << " s of audio; " << end;
        return false;
    }

    /** Reads the stream into pcm until it holds the frames; gives up, saying how much came,
        only after a quiet spell without data or at the stream's end. */
    bool readAtLeast (HSTREAM h, size_t frames, std::vector<float>& pcm, unsigned chans)
    {
        std::vector<float> buffer (2048 * chans);
        QuietClock quiet;
        while (pcm.size() < frames * chans)
        {
            const DWORD got = BASS_ChannelGetData (h, buffer.data(), (DWORD) (buffer.size() * 4) | BASS_DATA_FLOAT);
            if (got == (DWORD) -1 || (got == 0 && quiet.expired()))
            {
                ADD_FAILURE() << pcm.size() / chans << " of " << frames << " frames, then "
                              << (got == 0 ? "no data for " + quiet.describe() : "the stream ended");
                return false;
            }
            pcm.insert (pcm.end(), buffer.begin(), buffer.begin() + got / 4);
            if (got > 0)
                quiet.progress();
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return true;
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
        {
            EXPECT_TRUE (icecast.setTitle (s.source.mount, std::string ("Admin ") + s.name));
        }
        EXPECT_TRUE (waitForMeta (h, expectedTitle, pcm, info.chans, info.freq));

        // At least two seconds of audio for the tone.
        EXPECT_TRUE (readAtLeast (h, (size_t) info.freq * 2, pcm, info.chans));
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

    const size_t frames = drain (h, 2);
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

        std::vector<float> pcm;
        EXPECT_TRUE (readAtLeast (h, info.freq, pcm, info.chans));
        EXPECT_NEAR (measureFrequency (pcm, info.chans, info.freq, 4096), 440.0, 440.0 * 0.005);
        EXPECT_TRUE (BASS_StreamFree (h));
    }
}

namespace
{
    /** What one tune-in delivered in its first second, read in the player's 512-frame blocks. */
    struct TuneIn
    {
        int code = 0;
        DWORD ctype = 0, chans = 0, freq = 0;
        size_t frames = 0;
        float peak[2] {};
        double firstSoundMs = -1;
    };

    TuneIn tuneIn (const std::string& url)
    {
        TuneIn r;
        const auto connect = std::chrono::steady_clock::now();
        const HSTREAM h = BASS_StreamCreateURL (url.c_str(), 0, 0xB00100, nullptr, nullptr);
        if (h == 0)
        {
            r.code = BASS_ErrorGetCode();
            return r;
        }
        BASS_CHANNELINFO info {};
        BASS_ChannelGetInfo (h, &info);
        r.ctype = info.ctype;
        r.chans = info.chans;
        r.freq = info.freq;

        std::vector<float> block (512 * std::max<DWORD> (1, info.chans));
        size_t& frames = r.frames;
        QuietClock quiet;
        while (frames < info.freq)
        {
            const DWORD got = BASS_ChannelGetData (h, block.data(), (DWORD) (block.size() * sizeof (float)) | BASS_DATA_FLOAT);
            if (got == (DWORD) -1)
                break;
            if (got == 0)
            {
                if (quiet.expired())
                    break;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
                continue;
            }
            quiet.progress();
            if (r.firstSoundMs < 0)
                r.firstSoundMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - connect).count();
            const size_t n = got / sizeof (float);
            for (size_t i = 0; i < n; ++i)
            {
                auto& p = r.peak[std::min<size_t> (i % info.chans, 1)];
                p = std::max (p, std::abs (block[i]));
            }
            frames += n / info.chans;
        }
        BASS_StreamFree (h);
        return r;
    }
}

// Icecast starts each new listener at an arbitrary byte of its burst, mostly inside a
// frame. Every tune-in must still play only the station's own frames: layer III, its
// channels as sent, the tone's level (a false sync or a frame missing the data it refers
// back to decodes as noise), and first sound within a second even when a relay drops or
// garbles the station's type. At 48 kHz every frame of a steady tone is alike in length
// and nearly alike in content, so false headers inside it line up frame after frame.
class StreamLibIcecastTuneIn : public LibraryTest, public ::testing::WithParamInterface<int> {};

TEST_P (StreamLibIcecastTuneIn, EveryTuneInPlaysOnlyTheStationsRealFrames)
{
    BASS_SetConfig (BASS_CONFIG_NET_BUFFER, 2500);
    BASS_SetConfig (BASS_CONFIG_NET_PREBUF, 50);

    auto stereo = makeSource ("/tone.mp3", 1000, GetParam(), 2, "libmp3lame", "mp3", "audio/mpeg");
    stereo.bitrateKbps = 128;
    auto leftOnly = stereo;
    leftOnly.mount = "/left.mp3";
    leftOnly.audioFilter = "pan=stereo|c0=c0|c1=0*c0";

    IcecastFixture icecast;
    ASSERT_TRUE (icecast.start()) << icecast.getLog();
    ASSERT_TRUE (icecast.addSource (stereo)) << icecast.getLog();
    ASSERT_TRUE (icecast.addSource (leftOnly)) << icecast.getLog();

    kelvotest::LoopbackHttpServer relays;
    relays.on ("/mid-frame", kelvotest::icecastRelay (icecast.getPort(), "/tone.mp3", "Content-Type: audio/mpeg\r\n", true));
    relays.on ("/untyped", kelvotest::icecastRelay (icecast.getPort(), "/tone.mp3", ""));
    relays.on ("/as-ogg", kelvotest::icecastRelay (icecast.getPort(), "/tone.mp3", "Content-Type: audio/ogg\r\n"));

    // ffmpeg's sine is at 1/8, spread to stereo at -3 dB; the coding takes about 5 % off.
    const float stereoPeak = 0.125f * 0.70710678f * 0.95f, leftPeak = 0.125f * 0.95f, oneDb = 1.1220185f;
    auto withinOneDb = [&] (float peak, float expected) { return peak < expected * oneDb && peak > expected / oneDb; };

    struct Case { std::string url; int starts; bool left; };
    const Case cases[] = {
        { icecast.url ("/left.mp3"), 5,  true },
        { icecast.url ("/tone.mp3"), 20, false },
        { relays.url ("/mid-frame"), 3,  false },
        { relays.url ("/untyped"),   3,  false },
        { relays.url ("/as-ogg"),    3,  false },
    };

    bool first = true;
    for (auto& c : cases)
    {
        int bad = 0;
        std::vector<double> firstSoundMs;
        for (int i = 0; i < c.starts; ++i)
        {
            SCOPED_TRACE (c.url + " start " + std::to_string (i));
            const auto r = tuneIn (c.url);
            const bool clean = r.code == 0 && r.ctype == (DWORD) BASS_CTYPE_STREAM_MP3 && r.chans == 2 && r.freq == (DWORD) GetParam()
                               && r.frames >= r.freq
                               && withinOneDb (r.peak[0], c.left ? leftPeak : stereoPeak)
                               && (c.left ? r.peak[1] < 0.001f : withinOneDb (r.peak[1], stereoPeak));
            EXPECT_TRUE (clean) << "code " << r.code << ", type 0x" << std::hex << r.ctype << std::dec << ", " << r.freq << " Hz, "
                                << r.chans << " channels, " << r.frames << " frames, peaks " << r.peak[0] << " and " << r.peak[1];
            bad += clean ? 0 : 1;
            // The very first tune-in also waits for the new station's burst to fill.
            if (! first)
                firstSoundMs.push_back (r.firstSoundMs);
            first = false;
        }
        EXPECT_EQ (bad, 0) << c.url;

        // The median, so that one start slowed by a loaded machine does not decide; a
        // start that must probe a whole 256 KiB takes over 4 s every time.
        std::sort (firstSoundMs.begin(), firstSoundMs.end());
        EXPECT_LT (firstSoundMs[firstSoundMs.size() / 2], 1000.0) << c.url;
    }
}

INSTANTIATE_TEST_SUITE_P (SourceRates, StreamLibIcecastTuneIn, ::testing::Values (44100, 48000),
                          [] (const ::testing::TestParamInfo<int>& rate) { return "At" + std::to_string (rate.param) + "Hz"; });

// Time from connecting to a live station to its first sound, per format, beside the
// ffmpeg program's time to its first decoded frame of the same station in the same run.
//
// The stations are a real icecast2 on loopback fed by ffmpeg with a 48 kHz tone; the
// library is loaded through the product's binding from the build tree's staging folder
// with the product's smallest buffer strategy (2.5 s, half of it pre-buffered, which
// icecast's burst on connect fills at once). Per iteration, "open" is the create call
// (connected, format known, first frame decoded) and "first_sound" the first read that
// returns samples. "server_first_bytes_ms" is how long icecast2 itself takes to send its
// reply headers and the first body bytes to a plain socket, measured in each iteration:
// no client can be faster.
//
// The MP3 station is also reached through a loopback relay the way badly configured
// relays serve it: started 100 bytes inside a frame, with no Content-Type, and labelled
// audio/ogg; so is the AAC station, labelled audio/mpeg or with no type (icecast itself
// starts a listener anywhere inside an ADTS frame). Each relay row has the ffmpeg program on the same relay beside it.
//
// "mp3_48k_starts" tunes in to the MP3 station ten times: at 48 kHz and 128 kb/s every
// frame of the steady tone is 384 bytes and false headers inside the frames line up, so
// icecast's arbitrary start byte decides what a weak frame lock would pick.
// "foreign_starts" counts the starts of each row that did not report the station's own
// type, rate and channels.

#include "kelvo/BassBinding.h"
#include "support/IcecastFixture.h"
#include "support/IcecastRelay.h"
#include "support/QuietProgram.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    constexpr int stationRate = 48000, stationChannels = 2;

    struct Station { const char* name; const char* encoder; const char* muxer; const char* type; int kbps; DWORD ctype; };
    const Station stations[] = {
        { "mp3",    "libmp3lame", "mp3",  "audio/mpeg", 128, BASS_CTYPE_STREAM_MP3 },
        { "aac",    "aac",        "adts", "audio/aac",  128, BASS_CTYPE_STREAM_AAC },
        { "vorbis", "libvorbis",  "ogg",  "audio/ogg",  128, BASS_CTYPE_STREAM_VORBIS },
        { "opus",   "libopus",    "ogg",  "audio/ogg",  96,  BASS_CTYPE_STREAM_OPUS },
        { "flac",   "flac",       "ogg",  "audio/ogg",  0,   BASS_CTYPE_STREAM_FLAC_OGG },
    };

    /** A mount as relays pass it on: path on the relay server, the mount, type header, mid-frame start. */
    struct Relayed { const char* name; const char* mount; const char* typeHeader; bool insideAFrame; DWORD ctype; };
    const Relayed relayed[] = {
        { "mp3_mid_frame",  "/mp3", "Content-Type: audio/mpeg\r\n", true,  BASS_CTYPE_STREAM_MP3 },
        { "mp3_untyped",    "/mp3", "",                              false, BASS_CTYPE_STREAM_MP3 },
        { "mp3_wrong_type", "/mp3", "Content-Type: audio/ogg\r\n",  false, BASS_CTYPE_STREAM_MP3 },
        { "aac_as_mpeg",    "/aac", "Content-Type: audio/mpeg\r\n", false, BASS_CTYPE_STREAM_AAC },
        { "aac_untyped",    "/aac", "",                              false, BASS_CTYPE_STREAM_AAC },
    };

    using Clock = std::chrono::steady_clock;
    double msSince (Clock::time_point t)   { return std::chrono::duration<double, std::milli> (Clock::now() - t).count(); }

    /** Milliseconds until the reply headers and the first body bytes arrived on a plain socket. */
    double serverFirstBytesMs (int port, const std::string& path)
    {
        const auto start = Clock::now();
        const int fd = socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons ((uint16_t) port);
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        std::string reply;
        if (connect (fd, (sockaddr*) &addr, sizeof (addr)) == 0)
        {
            const auto request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
            send (fd, request.data(), request.size(), 0);
            char buffer[4096];
            while (reply.find ("\r\n\r\n") == std::string::npos || reply.size() < reply.find ("\r\n\r\n") + 4 + 16)
            {
                const auto n = recv (fd, buffer, sizeof (buffer), 0);
                if (n <= 0)
                    break;
                reply.append (buffer, (size_t) n);
            }
        }
        close (fd);
        return msSince (start);
    }

    struct Setup
    {
        kelvotest::IcecastFixture icecast { 600 };
        kelvotest::LoopbackHttpServer relays;
        std::unique_ptr<juce::SharedResourcePointer<BassLibraryHolder>> holder;
        const BassBinding::Functions* f = nullptr;
        bool ok = false;

        Setup()
        {
            ok = icecast.start();
            for (auto& s : stations)
            {
                kelvotest::IcecastFixture::Source source;
                source.mount = std::string ("/") + s.name;
                source.frequency = 1000;
                source.sampleRate = stationRate;
                source.channels = stationChannels;
                source.encoder = s.encoder;
                source.muxer = s.muxer;
                source.contentType = s.type;
                source.bitrateKbps = s.kbps;
                ok = ok && icecast.addSource (source);
            }

            for (auto& r : relayed)
                relays.on (std::string ("/") + r.name, kelvotest::icecastRelay (icecast.getPort(), r.mount, r.typeHeader, r.insideAFrame));

            const auto stage = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                   .getParentDirectory().getSiblingFile ("streamlib_stage");
            setenv ("KELVO_INSTALL_DIR", stage.getFullPathName().toRawUTF8(), 1);
            holder = std::make_unique<juce::SharedResourcePointer<BassLibraryHolder>>();
            f = BassBinding::getFunctions();
            ok = ok && f != nullptr && (*holder)->isOk();
            if (ok)
                BassBinding::setBufferStrategy (2);
        }

        ~Setup()   { holder.reset(); }
    };

    Setup& setup()
    {
        static Setup s;
        return s;
    }

    /** A mount on icecast itself or a path on the relay server, and the type it plays. */
    struct Target
    {
        std::string path;
        bool relayed;
        DWORD ctype;

        std::string url (Setup& s) const   { return relayed ? s.relays.url (path) : s.icecast.url (path); }
        int port (Setup& s) const          { return relayed ? s.relays.getPort() : s.icecast.getPort(); }
    };

    void kelvoFirstSound (benchmark::State& state, const Target& target)
    {
        auto& s = setup();
        if (! s.ok)
        {
            state.SkipWithError ("icecast2 or the streaming library did not start");
            return;
        }

        const auto url = target.url (s);
        double openMs = 0.0, soundMs = 0.0, firstBytesMs = 0.0, foreign = 0.0;
        std::vector<float> buffer (4096 * 2);

        for (auto _ : state)
        {
            state.PauseTiming();
            firstBytesMs += serverFirstBytesMs (target.port (s), target.path);
            state.ResumeTiming();

            const auto start = Clock::now();
            const HSTREAM h = s.f->StreamCreateURL (url.c_str(), 0, 0xB00100, nullptr, nullptr);
            if (h == 0)
            {
                state.SkipWithError (("open failed with " + std::to_string (s.f->ErrorGetCode())).c_str());
                return;
            }
            const double opened = msSince (start);
            BASS_CHANNELINFO info {};
            if (! s.f->ChannelGetInfo (h, &info) || info.ctype != target.ctype || info.freq != (DWORD) stationRate
                || info.chans != (DWORD) stationChannels)
                foreign += 1.0;

            // As the player asks: once per 512-sample block at 48 kHz.
            double sounded = -1.0;
            while (sounded < 0.0 && msSince (start) < 20000.0)
            {
                if (s.f->ChannelGetData (h, buffer.data(), (DWORD) (512 * 2 * sizeof (float)) | BASS_DATA_FLOAT) + 1 > 1)
                    sounded = msSince (start);
                else
                    std::this_thread::sleep_for (std::chrono::microseconds (10667));
            }
            s.f->StreamFree (h);
            state.SetIterationTime (sounded / 1000.0);
            openMs += opened;
            soundMs += sounded;
        }

        state.counters["open_ms"] = openMs / (double) state.iterations();
        state.counters["first_sound_ms"] = soundMs / (double) state.iterations();
        state.counters["server_first_bytes_ms"] = firstBytesMs / (double) state.iterations();
        state.counters["foreign_starts"] = foreign;
    }

    void ffmpegFirstFrame (benchmark::State& state, const Target& target)
    {
        auto& s = setup();
        if (! s.ok)
        {
            state.SkipWithError ("icecast2 did not start");
            return;
        }

        const auto url = target.url (s);
        double total = 0.0;
        for (auto _ : state)
        {
            // The whole program: start-up, connect, its default detection, one decoded frame.
            const auto start = Clock::now();
            const int rc = kelvotest::runProgram ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-i", url,
                                                    "-frames:a", "1", "-f", "null", "-" });
            const double ms = msSince (start);
            if (rc != 0)
            {
                state.SkipWithError ("ffmpeg failed");
                return;
            }
            state.SetIterationTime (ms / 1000.0);
            total += ms;
        }
        state.counters["first_frame_ms"] = total / (double) state.iterations();
    }

    void registerPair (const std::string& name, const Target& target, int starts = 3)
    {
        benchmark::RegisterBenchmark (("FirstSound/" + name + "/kelvo").c_str(), kelvoFirstSound, target)
            ->UseManualTime()->Iterations (starts)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("FirstSound/" + name + "/ffmpeg_program").c_str(), ffmpegFirstFrame, target)
            ->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
    }

    const int registered = []
    {
        for (auto& s : stations)
            registerPair (s.name, { std::string ("/") + s.name, false, s.ctype });
        for (auto& r : relayed)
            registerPair (r.name, { std::string ("/") + r.name, true, r.ctype });
        registerPair ("mp3_48k_starts", { "/mp3", false, BASS_CTYPE_STREAM_MP3 }, 10);
        return 0;
    }();
}

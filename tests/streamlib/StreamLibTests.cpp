// The streaming library against scripted loopback HTTP/ICY servers.

#include "StreamLibTestHelpers.h"
#include "support/BuildPaths.h"
#include "support/LoopbackHttpServer.h"

#include <atomic>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace streamlibtest;
using kelvotest::LoopbackHttpServer;

namespace
{
    // Encoded once per process: 2 s stereo MP3 at 22,050 Hz.
    const std::string& mp3Tone()
    {
        // Function-local static: ffmpeg runs on the first call only, and every later call, in any
        // test of this process, returns the same bytes.
        static const std::string bytes = encodeTone ({ "-c:a", "libmp3lame", "-b:a", "64k" }, "mp3", 2.0, 22050, 2);
        return bytes;
    }

    // Wraps a body in a 200 reply whose Content-Length is the body's exact size, so the library
    // can tell a complete download from a cut one. The type string is sent exactly as given,
    // parameters and case included.
    LoopbackHttpServer::Handler serveFile (const std::string& type, const std::string& body)
    {
        return LoopbackHttpServer::reply ("HTTP/1.1 200 OK", "Content-Type: " + type + "\r\nContent-Length: " + std::to_string (body.size()) + "\r\n", body);
    }

    // A fixed seed makes the noise the same on every call and every run, so a failure with it can
    // be reproduced byte for byte.
    std::string randomBytes (size_t n)
    {
        std::mt19937 rng (1234);
        std::string s (n, '\0');
        for (auto& c : s)
            c = (char) (rng() & 0xff);
        return s;
    }
}

//==============================================================================
using StreamLibCallbackAndTags = LibraryTest;

TEST_F (StreamLibCallbackAndTags, IcyAndHttpRepliesReachTheCallbackAndTheMatchingTag)
{
    LoopbackHttpServer server;
    server.on ("/icy", LoopbackHttpServer::icyStream ("audio/mpeg", "icy-name:Station X\r\n", mp3Tone(), 8192, nullptr));
    server.on ("/http", serveFile ("audio/mpeg", mp3Tone()));

    // block is the expected raw status text: each reply line ends in a zero byte and one more zero
    // ends the list, the layout CallbackLog and tagBlock both build. tag must hold that text and
    // otherTag must stay empty.
    struct Case { const char* path; std::string block; DWORD tag, otherTag; };
    // The lengths are given explicitly because the literals hold zero bytes, at which std::string
    // would otherwise stop. The ICY block is 11 + 24 + 19 + 17 + 1 = 72 bytes. The HTTP block's
    // Content-Length value depends on the encoded tone, so it is appended at run time.
    const Case cases[] = {
        { "/icy", std::string ("ICY 200 OK\0content-type:audio/mpeg\0icy-name:Station X\0icy-metaint:8192\0\0", 72),
          BASS_TAG_ICY, BASS_TAG_HTTP },
        { "/http", std::string ("HTTP/1.1 200 OK\0Content-Type: audio/mpeg\0Content-Length: ", 57)
                       + std::to_string (mp3Tone().size()) + std::string ("\0\0", 2),
          BASS_TAG_HTTP, BASS_TAG_ICY },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        CallbackLog log;
        // The log goes in as the user pointer, which CallbackLog::proc casts back to reach the
        // log.
        const HSTREAM h = open (server.url (c.path), &CallbackLog::proc, &log);
        ASSERT_NE (h, 0u) << BASS_ErrorGetCode();
        // The callback must already have run exactly once when the open returns, before any audio
        // has been read.
        ASSERT_EQ (log.replies.size(), 1u);
        EXPECT_EQ (log.replies[0], c.block);
        EXPECT_EQ (tagBlock (BASS_ChannelGetTags (h, c.tag)), c.block);
        EXPECT_EQ (BASS_ChannelGetTags (h, c.otherTag), nullptr);
        // Asking for the tag the reply did not bring fails with NOTAVAIL rather than returning an
        // empty list.
        EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
        EXPECT_EQ (BASS_ChannelGetTags (h, BASS_TAG_ID3), nullptr);
        EXPECT_TRUE (BASS_StreamFree (h));
    }

    // Only the first request, the ICY one, is checked word for word: HTTP/1.0, a request for ICY
    // metadata and a closed connection. The port in Host is read from the server because it is
    // chosen at run time.
    const auto requests = server.getRequests();
    ASSERT_FALSE (requests.empty());
    EXPECT_EQ (requests[0], "GET /icy HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string (server.getPort())
                                + "\r\nUser-Agent: Kelvo/1.2.0\r\nIcy-MetaData: 1\r\nConnection: close\r\n\r\n");
}

TEST_F (StreamLibCallbackAndTags, ErrorReplyReachesTheCallbackBeforeTheOpenFails)
{
    LoopbackHttpServer server;
    CallbackLog log;
    // No handler is registered for this path, so the server answers 404 with an empty body. That
    // reply must still reach the callback although the open returns 0.
    EXPECT_EQ (open (server.url ("/missing"), &CallbackLog::proc, &log), 0u);
    EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    ASSERT_EQ (log.replies.size(), 1u);
    // 42 bytes: 23 for the status line and its zero, 18 for the header and its zero, and one for
    // the closing zero.
    EXPECT_EQ (log.replies[0], std::string ("HTTP/1.1 404 Not Found\0Content-Length: 0\0\0", 42));
}

TEST_F (StreamLibCallbackAndTags, RedirectsReportEveryReplyInOrder)
{
    LoopbackHttpServer server;
    // /a redirects with a relative target and /b with an absolute URL, so both forms of Location
    // are followed.
    server.on ("/a", LoopbackHttpServer::redirect ("/b", 301));
    server.on ("/b", LoopbackHttpServer::redirect (server.url ("/c"), 307));
    server.on ("/c", serveFile ("audio/mpeg", mp3Tone()));

    CallbackLog log;
    const HSTREAM h = open (server.url ("/a"), &CallbackLog::proc, &log);
    ASSERT_NE (h, 0u) << BASS_ErrorGetCode();
    // One callback per reply in the chain, redirects included, in the order they arrived.
    ASSERT_EQ (log.replies.size(), 3u);
    EXPECT_EQ (log.replies[0].substr (0, 13), "HTTP/1.1 301 ");
    EXPECT_EQ (log.replies[1].substr (0, 13), "HTTP/1.1 307 ");
    EXPECT_EQ (log.replies[2].substr (0, 15), "HTTP/1.1 200 OK");
    // The HTTP tag holds only the final reply, none of the redirects.
    EXPECT_EQ (tagBlock (BASS_ChannelGetTags (h, BASS_TAG_HTTP)), log.replies[2]);
    BASS_StreamFree (h);
}

TEST_F (StreamLibCallbackAndTags, MetadataSplitAcrossReadsKeepsTitlesWhole)
{
    // A small interval makes every metadata block straddle the library's reads.
    const std::string title = "StreamTitle='Don't Stop - X';StreamUrl='';";
    const std::string second = "StreamTitle='\xC3\xA9t\xC3\xA9 \xFF\xFE raw';";
    // Set by the test thread and read by the server's handler on another thread, hence atomic.
    std::atomic<bool> sendSecond { false };
    LoopbackHttpServer server;
    // The callback is asked for metadata block n, counted from 0, after every 333 audio bytes. An
    // empty return sends a zero-length block.
    server.on ("/s", LoopbackHttpServer::icyStream ("audio/mpeg", "", mp3Tone(), 333,
                                                    [&] (int n) -> std::string
                                                    {
                                                        if (n == 0) return title;
                                                        if (n < 40) return {};          // zero-length blocks keep it
                                                        // From block 40 on, the server waits up to 1000 × 5
                                                        // ms = 5 s for sendSecond, so the first title stays
                                                        // current until the test has seen it. Once
                                                        // sendSecond is true this loop falls straight
                                                        // through.
                                                        for (int i = 0; i < 1000 && ! sendSecond; ++i)
                                                            std::this_thread::sleep_for (std::chrono::milliseconds (5));
                                                        // Only block 40 carries the second title; the empty
                                                        // blocks after it keep it as the current title.
                                                        if (n == 40) return second;
                                                        return {};
                                                    }));

    BASS_SetConfig (BASS_CONFIG_NET_BUFFER, 60000);
    const HSTREAM h = open (server.url ("/s"));
    ASSERT_NE (h, 0u) << BASS_ErrorGetCode();

    // The server sends each title at once; the bound only ends a stream that never brings it.
    auto waitForMeta = [h] (const std::string& expected)
    {
        // Polls every 10 ms, 2000 times: about 20 s before giving up.
        for (int i = 0; i < 2000; ++i)
        {
            const char* m = BASS_ChannelGetTags (h, BASS_TAG_META);
            // Comparing the std::string with the raw pointer compares the text up to its
            // terminating zero.
            if (m != nullptr && expected == m)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        // Read once more so that the failure message shows what the tag held at the end.
        const char* m = BASS_ChannelGetTags (h, BASS_TAG_META);
        ADD_FAILURE() << "META is " << (m != nullptr ? m : "(null)");
        return false;
    };

    EXPECT_TRUE (waitForMeta (title));
    // Releases the server's wait at block 40.
    sendSecond = true;
    EXPECT_TRUE (waitForMeta (second));   // byte for byte, invalid UTF-8 included

    // The audio is whole too: no metadata byte leaked into it.
    std::vector<float> pcm;
    // Drains and measures with the stream's reported channel count and rate, not the encoder's
    // settings.
    BASS_CHANNELINFO info {};
    ASSERT_TRUE (BASS_ChannelGetInfo (h, &info));
    drain (h, info.chans, &pcm);
    // The first 2048 frames are skipped before crossings are counted. 0.5 % of 440 Hz allows ±2.2
    // Hz.
    EXPECT_NEAR (measureFrequency (pcm, info.chans, info.freq, 2048), 440.0, 440.0 * 0.005);
    BASS_StreamFree (h);
}

//==============================================================================
using StreamLibErrors = LibraryTest;

TEST_F (StreamLibErrors, EachFailureHasItsCode)
{
    LoopbackHttpServer server;
    // 600 KiB of noise with a correct length: plenty of data, but in no format the library
    // recognises, so FILEFORM.
    server.on ("/random", serveFile ("audio/mpeg", randomBytes (600 * 1024)));
    // A 200 reply with headers and no body at all. The expected code is ENDED, not FILEFORM.
    server.on ("/headers-only", LoopbackHttpServer::reply ("HTTP/1.1 200 OK", "Content-Type: audio/mpeg\r\n", ""));
    server.on ("/to-file", LoopbackHttpServer::redirect ("file:///etc/passwd"));
    // The status line starts with non-printing bytes, so it is neither an HTTP nor an ICY reply.
    server.on ("/garbage", LoopbackHttpServer::reply ("\x01\x02garbage", "", randomBytes (5000)));
    // An ICY reply announcing a 99999999-byte metadata interval. The expected FILEOPEN means it is
    // refused at open.
    server.on ("/huge-metaint", LoopbackHttpServer::reply ("ICY 200 OK", "icy-metaint:99999999\r\n", mp3Tone()));
    server.on ("/endless-headers", [] (LoopbackHttpServer::Connection& c)
    {
        c.send ("HTTP/1.1 200 OK\r\n");
        // Up to 5000 header lines of 10 + 40 + 2 = 52 bytes, about 260 KB, and never the blank
        // line that ends the headers. The loop stops early once send reports failure.
        for (int i = 0; i < 5000 && c.send ("X-Filler: " + std::string (40, 'x') + "\r\n"); ++i) {}
    });
    // /hop0 to /hop5 each redirect to the next number and /hop6 serves the tone. Opening /hop0
    // takes six redirects, /hop1 five.
    for (int i = 0; i < 6; ++i)
        server.on ("/hop" + std::to_string (i), LoopbackHttpServer::redirect ("/hop" + std::to_string (i + 1)));
    server.on ("/hop6", serveFile ("audio/mpeg", mp3Tone()));

    // The lambda starts a server only to learn a free port and destroys it before returning, so
    // nothing of this test listens there afterwards.
    const int closedPort = [] { LoopbackHttpServer s; return s.getPort(); }();
    const std::string closed = "http://127.0.0.1:" + std::to_string (closedPort) + "/";

    struct Case { std::string url; int code; };
    // A host under .invalid never resolves, which must give NONET. URLs with CR-LF, a space or a
    // 9000-character path must be refused as parameters. Schemes other than HTTP are refused too,
    // also when a redirect leads to them.
    const Case cases[] = {
        { closed, BASS_ERROR_FILEOPEN },
        { "http://nonexistent.invalid/", BASS_ERROR_NONET },
        { server.url ("/random"), BASS_ERROR_FILEFORM },
        { server.url ("/headers-only"), BASS_ERROR_ENDED },
        { server.url ("/garbage"), BASS_ERROR_FILEOPEN },
        { server.url ("/huge-metaint"), BASS_ERROR_FILEOPEN },
        { server.url ("/endless-headers"), BASS_ERROR_FILEOPEN },
        { "file:///etc/passwd", BASS_ERROR_ILLPARAM },
        { "ftp://127.0.0.1/x", BASS_ERROR_ILLPARAM },
        { server.url ("/to-file"), BASS_ERROR_ILLPARAM },
        { server.url ("/hop0"), BASS_ERROR_FILEOPEN },      // six redirects
        { server.url ("/x\r\nX-Injected: 1"), BASS_ERROR_ILLPARAM },
        { server.url ("/with space"), BASS_ERROR_ILLPARAM },
        { "http://127.0.0.1:" + std::to_string (server.getPort()) + "/" + std::string (9000, 'a'), BASS_ERROR_ILLPARAM },
        { "", BASS_ERROR_ILLPARAM },
        { "HTTP://", BASS_ERROR_ILLPARAM },
    };

    for (auto& c : cases)
    {
        // Only the first 80 characters go into the trace, because one URL is over 9000 characters
        // long.
        SCOPED_TRACE (c.url.substr (0, 80));
        // The error code is read right after the failed open, before another library call can
        // change it.
        EXPECT_EQ (open (c.url), 0u);
        EXPECT_EQ (BASS_ErrorGetCode(), c.code);
    }

    // Refused addresses never reached the server; five redirects still work.
    for (auto& line : server.getRequestLines())
        EXPECT_EQ (line.find ("Injected"), std::string::npos);
    // No request for the path with a space reached the server.
    EXPECT_EQ (server.countRequests ("/with"), 0);
    // Starting one hop later leaves five redirects before the tone, and that open must succeed.
    const HSTREAM h = open (server.url ("/hop1"));
    EXPECT_NE (h, 0u) << BASS_ErrorGetCode();
    BASS_StreamFree (h);
}

TEST_F (StreamLibErrors, SilentServerTimesOutWithinTheNetworkTimeout)
{
    LoopbackHttpServer server;
    // Accepts the connection and never sends a byte, pausing in 50 ms steps until pause returns
    // false.
    server.on ("/silent", [] (LoopbackHttpServer::Connection& c) { while (c.pause (50)) {} });

    // A one-second timeout keeps the test short. The open must fail with TIMEOUT instead of
    // waiting forever.
    BASS_SetConfig (BASS_CONFIG_NET_TIMEOUT, 1000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (open (server.url ("/silent")), 0u);
    EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_TIMEOUT);
    // Far above a loaded machine's second, far below an open that never times out.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (10000));
}

TEST_F (StreamLibErrors, UntrustedCertificateIsATlsError)
{
    // mkdtemp fills in the six X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/kelvo-tls-XXXXXX";
    const std::string dir = mkdtemp (pattern);
    ASSERT_EQ (runProgram ({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                             "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem" }), 0);

    // Same free-port lambda as above; openssl is then told to listen on that port.
    const int port = [] { LoopbackHttpServer s; return s.getPort(); }();
    {
        // The inner scope ends before the files are removed. ChildProcess's destructor stops
        // openssl there: SIGTERM, up to 40 × 50 ms of waiting, then SIGKILL.
        ChildProcess server ({ "openssl", "s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string (port),
                               "-cert", dir + "/cert.pem", "-key", dir + "/key.pem" });

        // Wait for the listener.
        for (int i = 0; i < 100; ++i)
        {
            // Tries a plain TCP connect every 50 ms, up to 100 times (about 5 s). The first
            // success means openssl is listening. The socket is closed either way.
            const int fd = socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr {};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            addr.sin_port = htons ((uint16_t) port);
            const bool up = connect (fd, (sockaddr*) &addr, sizeof (addr)) == 0;
            close (fd);
            if (up)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }

        // The TCP connection itself works, so the failure must come from the certificate check:
        // SSL, not FILEOPEN.
        EXPECT_EQ (open ("https://127.0.0.1:" + std::to_string (port) + "/"), 0u);
        EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_SSL);
    }

    std::remove ((dir + "/key.pem").c_str());
    std::remove ((dir + "/cert.pem").c_str());
    rmdir (dir.c_str());
}

TEST_F (StreamLibErrors, ParametersAndHandlesAreChecked)
{
    // The helper open always passes 0 as the second argument. A nonzero one is expected to be
    // refused with ILLPARAM.
    EXPECT_EQ (BASS_StreamCreateURL ("http://127.0.0.1:1/", 5, 0, nullptr, nullptr), 0u);
    EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);

    struct ConfigCase { DWORD option, value; BOOL ok; };
    // Each option is tried on both sides of its accepted range, for example 499 refused and 500
    // accepted. 99 is an option the library does not have.
    const ConfigCase configs[] = {
        { 11, 499, 0 }, { 11, 500, 1 }, { 11, 60000, 1 }, { 11, 60001, 0 },
        { 12, 999, 0 }, { 12, 1000, 1 }, { 12, 60001, 0 },
        { 15, 0, 1 }, { 15, 100, 1 }, { 15, 101, 0 },
        { 21, 0, 1 }, { 21, 1, 1 }, { 21, 2, 0 }, { 99, 1, 0 },
    };
    for (auto& c : configs)
    {
        EXPECT_EQ (BASS_SetConfig (c.option, c.value), c.ok) << c.option << " " << c.value;
        // A successful call resets the error code to 0, so a stale code from the previous case
        // cannot pass the check.
        EXPECT_EQ (BASS_ErrorGetCode(), c.ok ? 0 : BASS_ERROR_ILLPARAM);
    }

    float buffer[16];
    BASS_CHANNELINFO info;
    // 12345 is a handle never handed out, and 0 is what a failed open returns. Both must be
    // refused with HANDLE.
    EXPECT_FALSE (BASS_StreamFree (12345));                       EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE (BASS_StreamFree (0));                           EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ (BASS_ChannelIsActive (12345), 0u);                 EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE (BASS_ChannelGetInfo (12345, &info));            EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ (BASS_ChannelGetData (12345, buffer, 64 | BASS_DATA_FLOAT), (DWORD) -1);  EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // Without BASS_DATA_FLOAT the call is refused as a parameter error even for an unknown handle:
    // the test expects the flag check before the handle check.
    EXPECT_EQ (BASS_ChannelGetData (12345, buffer, 64), (DWORD) -1);                    EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ (BASS_StreamGetFilePosition (12345, 2), (QWORD) -1); EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ (BASS_ChannelGetTags (12345, 5), nullptr);          EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

    // SetUp already initialised the library, so a second Init fails with ALREADY. Device 1 is
    // expected to give DEVICE here.
    EXPECT_FALSE (BASS_Init (0, 44100, 0, nullptr, nullptr));     EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_FALSE (BASS_Init (1, 44100, 0, nullptr, nullptr));     EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
}

TEST_F (StreamLibErrors, AddOnsLoadOnceAndRefuseOtherFiles)
{
    const HPLUGIN opus = loadAddon ("bassopus");
    EXPECT_NE (opus, 0u);
    EXPECT_EQ (BASS_ErrorGetCode(), 0);
    // Loading the same file again returns the handle from the first load, together with ALREADY.
    EXPECT_EQ (loadAddon ("bassopus"), opus);
    EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_ALREADY);

    // A file that does not exist gives FILEOPEN; a file that loads but is not an add-on gives
    // FILEFORM.
    EXPECT_EQ (BASS_PluginLoad ((std::string (kelvotest::build::streamlibStageDir) + "/libnothere.so").c_str(), 0), 0u);
    EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_EQ (BASS_PluginLoad (stageFile ("libbass.so").c_str(), 0), 0u);   // a library without the entry point
    EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);

    // After a Free the add-ons are forgotten and load again without error.
    ASSERT_TRUE (BASS_Free());
    ASSERT_TRUE (BASS_Init (0, 44100, 0, nullptr, nullptr));
    EXPECT_NE (loadAddon ("bassopus"), 0u);
    EXPECT_EQ (BASS_ErrorGetCode(), 0);
}

//==============================================================================
using StreamLibPlaylists = LibraryTest;

TEST_F (StreamLibPlaylists, PlaylistsOpenTheirFirstWorkingEntry)
{
    LoopbackHttpServer server;
    server.on ("/tone.mp3", serveFile ("audio/mpeg", mp3Tone()));
    const std::string tone = server.url ("/tone.mp3");
    const std::string dead = "http://127.0.0.1:" + std::to_string ([] { LoopbackHttpServer s; return s.getPort(); }()) + "/dead";

    // The entries are numbered out of text order. File1 is a local file, File2 a port where
    // nothing listens, and File3 the tone. Whatever order the library tries them in, only File3
    // can open.
    const std::string pls = "[playlist]\nNumberOfEntries=3\nFile3=" + tone + "\nFile1=file:///etc/passwd\nFile2=" + dead + "\n";
    // The last M3U entry is relative, so it must be resolved against the list's own URL to reach
    // /tone.mp3.
    const std::string m3u = "#EXTM3U\n#EXTINF:-1,Station\nfile:///etc/passwd\n" + dead + "\ntone.mp3\n";

    server.on ("/list.pls", serveFile ("text/plain", pls));
    server.on ("/list.m3u", serveFile ("text/plain", m3u));
    server.on ("/typed-pls", serveFile ("audio/x-scpls", pls));
    server.on ("/typed-m3u", serveFile ("audio/x-mpegurl; charset=utf-8", "tone.mp3\n"));
    server.on ("/typed-m3u2", serveFile ("audio/mpegurl", tone + "\n"));
    // application/octet-stream says nothing about the format, so the list must be recognised from
    // its content.
    server.on ("/sniffed", serveFile ("application/octet-stream", pls));

    for (auto* path : { "/list.pls", "/list.m3u", "/typed-pls", "/typed-m3u", "/typed-m3u2", "/sniffed" })
    {
        SCOPED_TRACE (path);
        const HSTREAM h = open (server.url (path));
        EXPECT_NE (h, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info {};
        EXPECT_TRUE (BASS_ChannelGetInfo (h, &info));
        // 22050 Hz is the tone's rate, so the stream opened is the tone, not a misread list.
        EXPECT_EQ (info.freq, 22050u);
        BASS_StreamFree (h);
    }

    // With playlist handling switched off, the same list is just unrecognised bytes: FILEFORM.
    BASS_SetConfig (BASS_CONFIG_NET_PLAYLIST, 0);
    EXPECT_EQ (open (server.url ("/list.pls")), 0u);
    EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
}

TEST_F (StreamLibPlaylists, NestingAndUselessListsFail)
{
    LoopbackHttpServer server;
    server.on ("/tone.mp3", serveFile ("audio/mpeg", mp3Tone()));
    // /n1.m3u -> /n2.m3u -> ... -> /nK.m3u -> tone
    for (int depth = 1; depth <= 4; ++depth)
        server.on ("/n" + std::to_string (depth) + ".m3u", serveFile ("audio/x-mpegurl",
                   depth == 4 ? std::string ("tone.mp3\n") : "n" + std::to_string (depth + 1) + ".m3u\n"));
    // A list whose only entry is itself. The expected FILEOPEN shows that the open ends instead of
    // looping.
    server.on ("/self.pls", serveFile ("audio/x-scpls", "[playlist]\nFile1=self.pls\n"));
    server.on ("/empty.m3u", serveFile ("audio/x-mpegurl", "#EXTM3U\n# nothing\n"));
    server.on ("/files.m3u", serveFile ("audio/x-mpegurl", "file:///etc/passwd\n/etc/passwd\n"));
    // 70 KiB of comment characters and no entry at all.
    server.on ("/huge.m3u", serveFile ("audio/x-mpegurl", std::string (70 * 1024, '#')));

    struct Case { const char* path; int code; };
    // /n2.m3u reaches the tone through n2, n3 and n4, three lists deep, which is accepted. /n1.m3u
    // adds a fourth level, which is refused.
    const Case cases[] = {
        { "/n2.m3u", 0 },                       // three levels
        { "/n1.m3u", BASS_ERROR_FILEOPEN },     // four
        { "/self.pls", BASS_ERROR_FILEOPEN },
        { "/empty.m3u", BASS_ERROR_FILEOPEN },
        { "/files.m3u", BASS_ERROR_FILEOPEN },
        { "/huge.m3u", BASS_ERROR_FILEOPEN },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const HSTREAM h = open (server.url (c.path));
        // h is nonzero exactly when the case expects error code 0.
        EXPECT_EQ (h != 0, c.code == 0);
        EXPECT_EQ (BASS_ErrorGetCode(), c.code);
        BASS_StreamFree (h);
    }
}

//==============================================================================
using StreamLibFormats = LibraryTest;

TEST_F (StreamLibFormats, EachAddOnEnablesItsFormats)
{
    // addon names the add-on the format needs, or nullptr when the library decodes the format by
    // itself. rate is the rate the stream must report: 48000 for Opus, although every tone is
    // encoded at 22050.
    struct Case { const char* name; std::vector<std::string> args; const char* ext; const char* type; const char* addon; DWORD ctype; int rate; };
    const Case cases[] = {
        { "mp3",    { "-c:a", "libmp3lame" },                  "mp3",  "audio/mpeg", nullptr,    BASS_CTYPE_STREAM_MP3, 22050 },
        { "mp2",    { "-c:a", "mp2" },                         "mp2",  "audio/mpeg", nullptr,    BASS_CTYPE_STREAM_MP2, 22050 },
        { "aac",    { "-c:a", "aac", "-f", "adts" },           "aac",  "audio/aac",  nullptr,    BASS_CTYPE_STREAM_AAC, 22050 },
        { "vorbis", { "-c:a", "libvorbis" },                   "ogg",  "audio/ogg",  nullptr,    BASS_CTYPE_STREAM_VORBIS, 22050 },
        { "opus",   { "-c:a", "libopus" },                     "opus", "audio/ogg",  "bassopus", BASS_CTYPE_STREAM_OPUS, 48000 },
        { "flac",   { "-c:a", "flac" },                        "flac", "audio/flac", "bassflac", BASS_CTYPE_STREAM_FLAC, 22050 },
        { "oggflac",{ "-c:a", "flac", "-f", "ogg" },           "oga",  "audio/ogg",  "bassflac", BASS_CTYPE_STREAM_FLAC_OGG, 22050 },
        { "alac",   { "-c:a", "alac", "-movflags", "+faststart" }, "m4a", "audio/mp4", "bassalac", BASS_CTYPE_STREAM_ALAC, 22050 },
        { "wma",    { "-c:a", "wmav2" },                       "wma",  "audio/x-ms-wma", "basswma", BASS_CTYPE_STREAM_WMA, 22050 },
        { "wv",     { "-c:a", "wavpack" },                     "wv",   "audio/x-wavpack", "basswv", BASS_CTYPE_STREAM_WV, 22050 },
    };

    LoopbackHttpServer server;
    for (auto& c : cases)
        server.on (std::string ("/") + c.name, serveFile (c.type, encodeTone (c.args, c.ext, 1.0, 22050, 2)));

    // Two passes on the same server: first with no add-ons, then with all of them. Add-ons stay
    // loaded once loaded, so the pass without them has to come first.
    for (int withAddOns = 0; withAddOns < 2; ++withAddOns)
    {
        if (withAddOns == 1)
            loadAllAddons();

        for (auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + (withAddOns ? " with add-ons" : " without"));
            const HSTREAM h = open (server.url (std::string ("/") + c.name));
            // Without its add-on a format must be refused as unknown (FILEFORM), not opened as
            // something else.
            if (c.addon != nullptr && withAddOns == 0)
            {
                EXPECT_EQ (h, 0u);
                EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
                continue;
            }
            ASSERT_NE (h, 0u) << BASS_ErrorGetCode();
            BASS_CHANNELINFO info {};
            ASSERT_TRUE (BASS_ChannelGetInfo (h, &info));
            EXPECT_EQ (info.ctype, c.ctype);
            EXPECT_EQ (info.freq, (DWORD) c.rate);
            EXPECT_EQ (info.chans, 2u);
            // The flags must equal the 0xB00100 that open passes.
            EXPECT_EQ (info.flags, 0xB00100u);
            EXPECT_EQ (info.plugin != 0, c.addon != nullptr);
            std::vector<float> pcm;
            const size_t frames = drain (h, info.chans, &pcm);
            // One second of audio: about c.rate frames, within 10 %.
            EXPECT_NEAR ((double) frames, (double) c.rate, c.rate * 0.1);
            EXPECT_NEAR (measureFrequency (pcm, info.chans, info.freq, 1024), 440.0, 440.0 * 0.005);
            BASS_StreamFree (h);
        }
    }
}

// A reply's type lets detection stop after a few KiB, but the bytes decide: a missing,
// vague or lying type still plays what was sent, never noise.
TEST_F (StreamLibFormats, TheReplysTypeHelpsDetectionButTheBytesDecide)
{
    const std::string mp3 = encodeTone ({ "-c:a", "libmp3lame" }, "mp3", 2.0, 22050, 2);
    const std::string aac = encodeTone ({ "-c:a", "aac", "-f", "adts" }, "aac", 2.0, 22050, 2);
    const std::string vorbis = encodeTone ({ "-c:a", "libvorbis" }, "ogg", 2.0, 22050, 2);
    const std::string opus = encodeTone ({ "-c:a", "libopus" }, "opus", 2.0, 48000, 2);
    const std::string flac = encodeTone ({ "-c:a", "flac" }, "flac", 2.0, 22050, 2);

    // body refers to one of the strings above, so the case array must not outlive them.
    struct Case { const char* path; const std::string& body; const char* typeHeader; DWORD ctype; };
    const Case cases[] = {
        { "/mp3-as-mpeg",     mp3,    "Content-Type: audio/mpeg\r\n",                BASS_CTYPE_STREAM_MP3 },
        { "/mp3-as-mp3",      mp3,    "Content-Type: AUDIO/MP3; charset=x\r\n",      BASS_CTYPE_STREAM_MP3 },
        { "/aac-as-aacp",     aac,    "Content-Type: audio/aacp\r\n",                BASS_CTYPE_STREAM_AAC },
        { "/aac-as-x-aac",    aac,    "Content-Type: audio/x-aac\r\n",               BASS_CTYPE_STREAM_AAC },
        { "/vorbis-as-app",   vorbis, "Content-Type: application/ogg\r\n",           BASS_CTYPE_STREAM_VORBIS },
        { "/opus-as-opus",    opus,   "Content-Type: audio/opus\r\n",                BASS_CTYPE_STREAM_OPUS },
        { "/flac-as-flac",    flac,   "Content-Type: audio/flac\r\n",                BASS_CTYPE_STREAM_FLAC },
        // Lying types.
        { "/vorbis-as-mpeg",  vorbis, "Content-Type: audio/mpeg\r\n",                BASS_CTYPE_STREAM_VORBIS },
        { "/aac-as-mpeg",     aac,    "Content-Type: audio/mpeg\r\n",                BASS_CTYPE_STREAM_AAC },
        { "/mp3-as-ogg",      mp3,    "Content-Type: audio/ogg\r\n",                 BASS_CTYPE_STREAM_MP3 },
        { "/mp3-as-aac",      mp3,    "Content-Type: audio/aac\r\n",                 BASS_CTYPE_STREAM_MP3 },
        { "/flac-as-mpeg",    flac,   "Content-Type: audio/mpeg\r\n",                BASS_CTYPE_STREAM_FLAC },
        // No usable type.
        { "/mp3-as-octets",   mp3,    "Content-Type: application/octet-stream\r\n",  BASS_CTYPE_STREAM_MP3 },
        { "/aac-untyped",     aac,    "",                                              BASS_CTYPE_STREAM_AAC },
    };

    LoopbackHttpServer server;
    for (auto& c : cases)
        server.on (c.path, LoopbackHttpServer::reply ("HTTP/1.0 200 OK", c.typeHeader, c.body));
    // All add-ons are loaded so that Opus and FLAC can open at all; the cases test detection, not
    // add-on presence.
    loadAllAddons();

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const HSTREAM h = open (server.url (c.path));
        ASSERT_NE (h, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info {};
        ASSERT_TRUE (BASS_ChannelGetInfo (h, &info));
        EXPECT_EQ (info.ctype, c.ctype);
        std::vector<float> pcm;
        const size_t frames = drain (h, info.chans, &pcm);
        // Two seconds of audio within 0.1 s: the whole body played, whatever the type claimed.
        EXPECT_NEAR ((double) frames, 2.0 * info.freq, 0.1 * info.freq);
        EXPECT_NEAR (measureFrequency (pcm, info.chans, info.freq, 1024), 440.0, 440.0 * 0.005);
        BASS_StreamFree (h);
    }
}

namespace
{
    /** Offset of the n-th frame of a CBR 128 kb/s 44.1 kHz layer III stream (417 or 418 bytes each). */
    size_t mp3FrameOffset (const std::string& bytes, int n)
    {
        // A header candidate is 0xFF followed by a byte that equals 0xFA once its lowest bit is
        // ignored. p + 1 < size keeps both reads inside the string.
        auto isHeader = [&] (size_t p) { return p + 1 < bytes.size() && (uint8_t) bytes[p] == 0xFF && ((uint8_t) bytes[p + 1] & 0xFE) == 0xFA; };
        size_t pos = 0;
        // A sync counts only when a second header follows exactly one frame later, so a lone 0xFF
        // pair inside data is passed over. The frame length is 417 bytes plus the padding bit: 144
        // × 128000 / 44100 = 417.96, rounded down.
        while (pos < bytes.size() && ! (isHeader (pos) && isHeader (pos + 417u + (((uint8_t) bytes[pos + 2] >> 1) & 1u))))
            ++pos;
        // Then steps over n frames, each 417 or 418 bytes as its padding bit says. If the string
        // runs out, the result is at or past its size.
        for (int i = 0; i < n && pos < bytes.size(); ++i)
            pos += 417u + (((uint8_t) bytes[pos + 2] >> 1) & 1u);
        return pos;
    }

    /** Noise without a 0xFF byte, so that it holds no frame sync of its own. */
    std::string filler (size_t n, unsigned seed)
    {
        // rng() % 255 gives 0 to 254, never 0xFF, so the noise holds no sync byte.
        std::mt19937 rng (seed);
        std::string s (n, '\0');
        for (auto& c : s)
            c = (char) (rng() % 255);
        return s;
    }
}

// What a server sends a listener who joins mid-stream: the tail of one frame, and in it
// bytes that look like three layer I mono frames in a row. Only the station's own
// frames may play: layer III, stereo, the tone's level; whatever the reply's type says.
TEST_F (StreamLibFormats, AMidFrameStartWithFalseFrameSyncsPlaysOnlyTheRealFrames)
{
    const std::string mp3 = encodeTone ({ "-c:a", "libmp3lame", "-b:a", "128k" }, "mp3", 4.0, 44100, 2, 1000);
    const std::string falseHeader ("\xFF\xFF\x40\xC0", 4);   // MPEG-1 layer I, 128 kb/s, 44.1 kHz, mono: 136 bytes
    std::string body;
    // Three fake frames back to back: 4 header bytes plus 132 filler bytes make 136. Each fake
    // frame therefore ends exactly where the next fake header begins, so the false syncs line up
    // like real frames.
    for (int i = 0; i < 3; ++i)
        body += falseHeader + filler (132, (unsigned) i);
    // The real audio starts 150 bytes into frame 20, so after the fake frames the body carries the
    // tail of a real frame before the next real header.
    body += mp3.substr (mp3FrameOffset (mp3, 20) + 150);

    struct Case { const char* path; const char* typeHeader; };
    const Case cases[] = {
        { "/typed",   "Content-Type: audio/mpeg\r\n" },
        { "/untyped", "" },
        { "/as-ogg",  "Content-Type: audio/ogg\r\n" },
    };
    LoopbackHttpServer server;
    for (auto& c : cases)
        server.on (c.path, LoopbackHttpServer::reply ("HTTP/1.0 200 OK", c.typeHeader, body));

    // ffmpeg's sine at 1/8, spread to stereo at -3 dB; the coding takes about 5 % off.
    const float tonePeak = 0.125f * 0.70710678f * 0.95f, oneDb = 1.1220185f;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const HSTREAM h = open (server.url (c.path));
        ASSERT_NE (h, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info {};
        ASSERT_TRUE (BASS_ChannelGetInfo (h, &info));
        // MP3 is expected in all three cases, also when the reply says audio/ogg or gives no type.
        EXPECT_EQ (info.ctype, (DWORD) BASS_CTYPE_STREAM_MP3);
        EXPECT_EQ (info.chans, 2u);
        EXPECT_EQ (info.freq, 44100u);

        std::vector<float> pcm;
        drain (h, info.chans, &pcm);
        // At least one second of stereo samples, so the peak and the frequency are measured over
        // real audio.
        ASSERT_GT (pcm.size(), (size_t) 44100 * info.chans);
        float peak = 0;
        for (auto v : pcm)
            peak = std::max (peak, std::abs (v));
        // tonePeak is about 0.125 × 0.7071 × 0.95 ≈ 0.0840. One dB either way gives a window of
        // roughly 0.0748 to 0.0942, which audio decoded from the fake frames would have to keep to
        // pass.
        EXPECT_LT (peak, tonePeak * oneDb);
        EXPECT_GT (peak, tonePeak / oneDb);
        // The tone here is 1000 Hz, and 0.5 % allows ±5 Hz.
        EXPECT_NEAR (measureFrequency (pcm, info.chans, info.freq, 1024), 1000.0, 1000.0 * 0.005);
        BASS_StreamFree (h);
    }
}

// A server that answers with a page instead of audio: the bytes are no audio format,
// however short, so the open fails with the format error, never "ended".
TEST_F (StreamLibFormats, ARepliedPageIsAFormatErrorWhateverItsLength)
{
    const std::string html = "<!DOCTYPE html>\n<html><head><title>Station offline</title></head><body><p>Back soon.</p></body></html>\n";
    const std::string json = "{\"error\":\"mount not found\",\"code\":404}\n";

    struct Case { const char* path; const char* type; std::string body; };
    const Case cases[] = {
        { "/short.html", "text/html",        html },
        { "/long.html",  "text/html",        html + std::string (300 * 1024, ' ') + "</html>\n" },
        { "/reply.json", "application/json", json },
        { "/note.txt",   "text/plain",       "This station has moved.\n" },
        { "/note-as-mpeg", "audio/mpeg",     "This station has moved.\n" },
    };
    LoopbackHttpServer server;
    for (auto& c : cases)
        server.on (c.path, serveFile (c.type, c.body));

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // Each body must fail, from a short line of text to hundreds of KiB of markup. A reply
        // typed audio/mpeg fails the same way.
        EXPECT_EQ (open (server.url (c.path)), 0u);
        EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    }
}

TEST_F (StreamLibFormats, DsdFileNeedsItsAddOn)
{
    // ffmpeg has no DSD encoder: a DSF file of a 1-bit square wave, written here.
    const uint32_t rate = 2822400, channels = 2, blockSize = 4096;
    // rate / 2 samples per channel is half a second at 2822400 Hz: 1411200 samples.
    const uint64_t samples = rate / 2;   // 0.5 s
    // Each byte holds 8 one-bit samples, so 1411200 / 8 = 176400 bytes per channel, rounded up to
    // whole 4096-byte blocks: 44 blocks.
    const uint64_t blocksPerChannel = (samples / 8 + blockSize - 1) / blockSize;
    // 44 × 4096 × 2 = 360448 bytes of sample data.
    const uint64_t dataBytes = blocksPerChannel * blockSize * channels;

    std::string dsf;
    // Numbers in DSF are little-endian: the lowest byte is written first.
    auto put32 = [&] (uint32_t v) { for (int i = 0; i < 4; ++i) dsf.push_back ((char) (v >> (8 * i))); };
    auto put64 = [&] (uint64_t v) { for (int i = 0; i < 8; ++i) dsf.push_back ((char) (v >> (8 * i))); };
    // The DSD chunk is 28 bytes long. The file size counts that chunk, the 52-byte fmt chunk, the
    // data chunk's 12-byte header and the samples. The metadata offset is 0: there is no metadata
    // chunk.
    dsf += "DSD "; put64 (28); put64 (28 + 52 + 12 + dataBytes); put64 (0);
    // fmt chunk: version 1, format id 0, channel type 2, then the channel count, the sampling rate
    // and 1 bit per sample.
    dsf += "fmt "; put64 (52); put32 (1); put32 (0); put32 (2); put32 (channels); put32 (rate); put32 (1);
    put64 (samples); put32 (blockSize); put32 (0);
    dsf += "data"; put64 (12 + dataBytes);
    // Every sample byte is 0x0F, the same pattern throughout.
    dsf += std::string ((size_t) dataBytes, (char) 0x0F);

    LoopbackHttpServer server;
    server.on ("/tone.dsf", serveFile ("audio/dsf", dsf));

    // Without the DSD add-on the file is refused as an unknown format.
    EXPECT_EQ (open (server.url ("/tone.dsf")), 0u);
    EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);

    const HPLUGIN dsd = loadAddon ("bassdsd");
    const HSTREAM h = open (server.url ("/tone.dsf"));
    ASSERT_NE (h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info {};
    ASSERT_TRUE (BASS_ChannelGetInfo (h, &info));
    EXPECT_EQ (info.ctype, (DWORD) BASS_CTYPE_STREAM_DSD);
    EXPECT_EQ (info.plugin, dsd);
    EXPECT_EQ (info.chans, 2u);
    // The stream reports the 1-bit rate divided by 8: 2822400 / 8 = 352800.
    EXPECT_EQ (info.freq, rate / 8);
    BASS_StreamFree (h);
}

TEST_F (StreamLibFormats, HlsNeedsItsAddOnAndStaysOnHttp)
{
    char pattern[] = "/tmp/kelvo-hls-XXXXXX";
    const std::string dir = mkdtemp (pattern);
    // ffmpeg writes 4 s of tone as 1-second AAC segments named index0.ts and up, plus a VOD
    // playlist that lists them all.
    ASSERT_EQ (runProgram ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=44100:duration=4", "-ac", "2", "-c:a", "aac",
                             "-f", "hls", "-hls_time", "1", "-hls_list_size", "0", "-hls_playlist_type", "vod",
                             dir + "/index.m3u8" }), 0);

    LoopbackHttpServer server;
    server.on ("/live/index.m3u8", serveFile ("application/vnd.apple.mpegurl", readFile (dir + "/index.m3u8")));
    // Up to eight segment names are tried. Only those that read back non-empty are served, and
    // each file is removed either way.
    for (int i = 0; i < 8; ++i)
    {
        const auto name = "index" + std::to_string (i) + ".ts";
        const auto bytes = readFile (dir + "/" + name);
        if (! bytes.empty())
            server.on ("/live/" + name, serveFile ("video/mp2t", bytes));
        std::remove ((dir + "/" + name).c_str());
    }
    std::remove ((dir + "/index.m3u8").c_str());
    rmdir (dir.c_str());

    // A playlist whose segment points at a local file is refused.
    server.on ("/evil.m3u8", serveFile ("application/vnd.apple.mpegurl",
                                        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile:///etc/passwd\n#EXT-X-ENDLIST\n"));

    // Without the HLS add-on the playlist is not a format the library plays.
    EXPECT_EQ (open (server.url ("/live/index.m3u8")), 0u);
    EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);

    const HPLUGIN hls = loadAddon ("basshls");
    const HSTREAM h = open (server.url ("/live/index.m3u8"));
    ASSERT_NE (h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info {};
    ASSERT_TRUE (BASS_ChannelGetInfo (h, &info));
    // The stream reports AAC, the codec inside the segments, and the add-on's handle as its
    // plugin.
    EXPECT_EQ (info.ctype, (DWORD) BASS_CTYPE_STREAM_AAC);
    EXPECT_EQ (info.plugin, hls);
    EXPECT_EQ (info.freq, 44100u);
    std::vector<float> pcm;
    const size_t frames = drain (h, info.chans, &pcm);
    // All four seconds within 0.2 s, so the segments were played through.
    EXPECT_NEAR ((double) frames, 4.0 * 44100, 44100 * 0.2);
    EXPECT_NEAR (measureFrequency (pcm, info.chans, info.freq), 440.0, 440.0 * 0.005);
    BASS_StreamFree (h);

    // A playlist whose segment is a local file must fail. Any nonzero error code is accepted here.
    EXPECT_EQ (open (server.url ("/evil.m3u8")), 0u);
    EXPECT_NE (BASS_ErrorGetCode(), 0);
}

//==============================================================================
using StreamLibBuffering = LibraryTest;

TEST_F (StreamLibBuffering, PrebufferThresholdDecidesWhenPlayingStarts)
{
    // A long tone trickled in: the ring fills at a known pace.
    const std::string body = encodeTone ({ "-c:a", "libmp3lame" }, "mp3", 20.0, 22050, 1);
    LoopbackHttpServer server;
    // Sends the headers without a Content-Length, then 1 KiB every 30 ms. It returns as soon as a
    // send or a pause fails.
    server.on ("/slow", [&] (LoopbackHttpServer::Connection& c)
    {
        c.send ("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        // About 4x real time: 64 kbit/s MP3 sent at 32 KiB/s.
        for (size_t pos = 0; pos < body.size(); pos += 1024)
            if (! c.send (body.data() + pos, std::min<size_t> (1024, body.size() - pos)) || ! c.pause (30))
                return;
    });

    struct Case { DWORD prebuf, bufferMs; };
    // Thresholds of 100 %, 50 % and 0 % of the ring. The 0 % case uses a 1000 ms ring.
    for (auto c : { Case { 100, 2500 }, Case { 50, 2500 }, Case { 0, 1000 } })
    {
        SCOPED_TRACE (c.prebuf);
        BASS_SetConfig (BASS_CONFIG_NET_PREBUF, c.prebuf);
        BASS_SetConfig (BASS_CONFIG_NET_BUFFER, c.bufferMs);
        const HSTREAM h = open (server.url ("/slow"));
        ASSERT_NE (h, 0u) << BASS_ErrorGetCode();

        const QWORD capacity = BASS_StreamGetFilePosition (h, BASS_FILEPOS_END);
        // The capacity is the buffer length in 22050 Hz mono float samples: 2500 ms gives 55125
        // samples, or 220500 bytes, and 1000 ms gives 88200 bytes.
        EXPECT_EQ (capacity, (QWORD) c.bufferMs * 22050 / 1000 * sizeof (float));

        QWORD atStart = 0;
        // Polls every 5 ms, up to 1000 times, until the stream reports PLAYING.
        for (int i = 0; i < 1000; ++i)
        {
            const QWORD buffered = BASS_StreamGetFilePosition (h, BASS_FILEPOS_BUFFER);
            if (BASS_ChannelIsActive (h) == BASS_ACTIVE_PLAYING)
            {
                atStart = BASS_StreamGetFilePosition (h, BASS_FILEPOS_BUFFER);
                break;
            }
            // Before playing starts, the buffer stays under the threshold. For 50 % that is 220500
            // × 50 / 100 = 110250 bytes. At 0 % the bound is one float (4 bytes), so nothing may
            // be buffered while the stream waits.
            EXPECT_LT (buffered, std::max<QWORD> (sizeof (float), capacity * c.prebuf / 100));
            float none[4];
            EXPECT_EQ (BASS_ChannelGetData (h, none, sizeof (none) | BASS_DATA_FLOAT), 0u);   // nothing while stalled
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        // When playing started, the buffer held at least the threshold, so the stream did not
        // start before the setting allows.
        EXPECT_GE (atStart, std::max<QWORD> (sizeof (float), capacity * c.prebuf / 100));
        float frame[1];
        // Once playing, a one-float request is served in full.
        EXPECT_EQ (BASS_ChannelGetData (h, frame, sizeof (frame) | BASS_DATA_FLOAT), sizeof (frame));
        // Position mode 3 is refused with ILLPARAM.
        EXPECT_EQ (BASS_StreamGetFilePosition (h, 3), (QWORD) -1);
        EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
        BASS_StreamFree (h);
    }
}

TEST_F (StreamLibBuffering, EverythingSentIsDeliveredThenTheStreamEnds)
{
    LoopbackHttpServer server;
    server.on ("/tone.mp3", serveFile ("audio/mpeg", mp3Tone()));

    const HSTREAM h = open (server.url ("/tone.mp3"));
    ASSERT_NE (h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info {};
    ASSERT_TRUE (BASS_ChannelGetInfo (h, &info));

    const size_t frames = drain (h, info.chans);
    // 2 s at 22050 Hz is 44100 frames, with a tolerance of 1152 frames.
    EXPECT_NEAR ((double) frames, 2.0 * 22050, 1152);
    // After the last sample the stream reports STOPPED, and a further read returns -1 with ENDED
    // instead of 0.
    EXPECT_EQ (BASS_ChannelIsActive (h), (DWORD) BASS_ACTIVE_STOPPED);
    float buffer[8];
    EXPECT_EQ (BASS_ChannelGetData (h, buffer, sizeof (buffer) | BASS_DATA_FLOAT), (DWORD) -1);
    EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_TRUE (BASS_StreamFree (h));
}

TEST_F (StreamLibBuffering, StalledBodyNeverBlocksTheReaderAndEndsAfterTheTimeout)
{
    const auto& body = mp3Tone();
    LoopbackHttpServer server;
    server.on ("/stall", [&] (LoopbackHttpServer::Connection& c)
    {
        c.send ("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        // Sends a quarter of the tone, then holds the connection open without sending more.
        c.send (body.substr (0, body.size() / 4));
        while (c.pause (50)) {}
    });

    BASS_SetConfig (BASS_CONFIG_NET_TIMEOUT, 1000);
    // Prebuffer 0 lets the stream play as soon as the first data arrives.
    BASS_SetConfig (BASS_CONFIG_NET_PREBUF, 0);
    const HSTREAM h = open (server.url ("/stall"));
    ASSERT_NE (h, 0u) << BASS_ErrorGetCode();

    std::vector<float> buffer (8192);
    const auto start = std::chrono::steady_clock::now();
    bool ended = false;
    // At most 5 s: the 1000 ms timeout must end the stream well before that.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds (5))
    {
        const auto before = std::chrono::steady_clock::now();
        // buffer.size() × 4 is the byte count of 8192 floats.
        const DWORD got = BASS_ChannelGetData (h, buffer.data(), (DWORD) (buffer.size() * 4) | BASS_DATA_FLOAT);
        EXPECT_LT (std::chrono::steady_clock::now() - before, std::chrono::milliseconds (250));   // never waits for the network
        if (got == (DWORD) -1)
        {
            ended = true;
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    EXPECT_TRUE (ended);
    // The stall ends the stream as ENDED, not as TIMEOUT.
    EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    BASS_StreamFree (h);
}

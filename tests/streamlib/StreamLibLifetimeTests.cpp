// Handles, errors and tag buffers while other threads call in and free streams.
// Also built under ThreadSanitizer.

#include "StreamLibTestHelpers.h"
#include "support/AudioThreadRunner.h"
#include "support/HangingNameLookup.h"
#include "support/LoopbackHttpServer.h"

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <utility>

using namespace streamlibtest;
using kelvotest::LoopbackHttpServer;

namespace
{
    const std::string& longTone()
    {
        static const std::string bytes = encodeTone ({ "-c:a", "libmp3lame", "-b:a", "64k" }, "mp3", 20.0, 22050, 2);
        return bytes;
    }

    // An ICY stream whose title changes with every metadata block.
    LoopbackHttpServer::Handler changingTitles()
    {
        return LoopbackHttpServer::icyStream ("audio/mpeg", "icy-name:Churn\r\n", longTone(), 512,
                                              [] (int n) { return "StreamTitle='Title number " + std::to_string (n) + "';"; },
                                              false);
    }
}

using StreamLibLifetime = LibraryTest;

namespace
{
    // The longest time-out the library takes for an open.
    constexpr DWORD longestOpenMs = 60000;
}

#if ! defined (__SANITIZE_THREAD__)
namespace
{
    // Set on a thread that opens: run once its wait for the open has been woken, with the
    // wait's lock released, so it lands after the open's outcome and before the open returns.
    thread_local std::function<void()>* afterOpenWait = nullptr;
}

// The library's condition waits come here first (the program's definition wins).
extern "C" int pthread_cond_clockwait (pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock, const struct timespec* until)
{
    using Wait = int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
    static const auto real = reinterpret_cast<Wait> (dlsym (RTLD_NEXT, "pthread_cond_clockwait"));

    const int rc = real (cond, mutex, clock, until);
    if (rc == 0 && afterOpenWait != nullptr)
    {
        auto* action = std::exchange (afterOpenWait, nullptr);
        pthread_mutex_unlock (mutex);
        (*action)();
        pthread_mutex_lock (mutex);
    }
    return rc;
}
#endif

// An abort that lands after an open has succeeded but before it has returned either wins,
// and the open fails as interrupted, or finds nothing to interrupt, and the stream plays:
// it never leaves the opener a handle to a stopped stream.
TEST_F (StreamLibLifetime, AnAbortAsTheOpenSucceedsNeverLeavesADeadHandle)
{
#if defined (__SANITIZE_THREAD__)
    GTEST_SKIP() << "replaces the condition wait, which ThreadSanitizer intercepts itself";
#else
    LoopbackHttpServer server;
    server.on ("/s", LoopbackHttpServer::reply ("HTTP/1.0 200 OK", "Content-Type: audio/mpeg\r\n", longTone()));
    int owner = 0;

    // An open that has its format before its opener waits cannot be caught so: those rounds
    // do not count.
    int caught = 0;
    for (int round = 0; round < 50 && caught < 3; ++round)
    {
        int interrupted = -1;
        std::function<void()> abort = [&] { interrupted = STREAMLIB_AbortOpening (&owner); };
        afterOpenWait = &abort;
        const HSTREAM h = BASS_StreamCreateURL (server.url ("/s").c_str(), 0, 0xB00100, nullptr, &owner);
        const int code = h == 0 ? BASS_ErrorGetCode() : 0;
        afterOpenWait = nullptr;

        if (interrupted < 0)
        {
            EXPECT_TRUE (h == 0 || BASS_StreamFree (h));
            continue;
        }

        SCOPED_TRACE ("round " + std::to_string (round));
        ++caught;
        if (interrupted > 0)
        {
            EXPECT_EQ (h, 0u) << "an interrupted open handed out a handle";
            EXPECT_EQ (code, BASS_ERROR_HANDLE);
            EXPECT_FALSE (BASS_StreamFree (h));
        }
        else
        {
            ASSERT_NE (h, 0u) << code;
            float buffer[256 * 2];
            EXPECT_NE (BASS_ChannelGetData (h, buffer, sizeof (buffer) | BASS_DATA_FLOAT), (DWORD) -1) << BASS_ErrorGetCode();
            EXPECT_TRUE (BASS_StreamFree (h));
        }
    }
    EXPECT_EQ (caught, 3);
#endif
}

TEST_F (StreamLibLifetime, CallsRacingAFreeSeeTheStreamOrAHandleError)
{
    LoopbackHttpServer server;
    server.on ("/s", changingTitles());
    BASS_SetConfig (BASS_CONFIG_NET_PREBUF, 0);

    for (int round = 0; round < 3; ++round)
    {
        const HSTREAM h = open (server.url ("/s"));
        ASSERT_NE (h, 0u) << BASS_ErrorGetCode();

        std::atomic<bool> freed { false };
        std::atomic<int> errorsAfterFree { 0 }, badErrors { 0 };
        kelvotest::AudioThreadRunner readers[3];
        for (int r = 0; r < 3; ++r)
        {
            readers[r].start ([&, r]
            {
                float buffer[512 * 2];
                const bool wasFreed = freed.load();
                if (r == 0)
                    BASS_ChannelGetData (h, buffer, sizeof (buffer) | BASS_DATA_FLOAT);
                else if (r == 1)
                    BASS_ChannelIsActive (h);
                else if (const char* t = BASS_ChannelGetTags (h, BASS_TAG_META))
                    if (std::strncmp (t, "StreamTitle='Title number ", 26) != 0)
                        ++badErrors;
                const int e = BASS_ErrorGetCode();
                if (wasFreed && e == BASS_ERROR_HANDLE)
                    ++errorsAfterFree;
                if (e != 0 && e != BASS_ERROR_HANDLE && e != BASS_ERROR_NOTAVAIL)
                    ++badErrors;
            });
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        EXPECT_TRUE (BASS_StreamFree (h));
        freed = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        for (auto& r : readers)
        {
            r.stop();
            EXPECT_EQ (r.getAllocationCount(), 0);
        }

        EXPECT_GT (errorsAfterFree.load(), 0);
        EXPECT_EQ (badErrors.load(), 0);
        EXPECT_FALSE (BASS_StreamFree (h));
        EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    }
}

TEST_F (StreamLibLifetime, TagTextsStayReadableForASecondAfterTheirStreamIsFreed)
{
    LoopbackHttpServer server;
    server.on ("/s", changingTitles());
    const HSTREAM h = open (server.url ("/s"));
    ASSERT_NE (h, 0u) << BASS_ErrorGetCode();

    const char* meta = nullptr;
    for (int i = 0; i < 300 && meta == nullptr; ++i)
    {
        meta = BASS_ChannelGetTags (h, BASS_TAG_META);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    ASSERT_NE (meta, nullptr);
    const std::string copy = meta;
    const char* icy = BASS_ChannelGetTags (h, BASS_TAG_ICY);
    ASSERT_NE (icy, nullptr);

    EXPECT_TRUE (BASS_StreamFree (h));
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    EXPECT_EQ (copy, std::string (meta));
    EXPECT_STREQ (icy, "ICY 200 OK");
}

TEST_F (StreamLibLifetime, HandlesAreNeverReused)
{
    LoopbackHttpServer server;
    server.on ("/s", LoopbackHttpServer::reply ("HTTP/1.0 200 OK", "Content-Type: audio/mpeg\r\n", longTone()));

    HSTREAM previous = 0;
    for (int i = 0; i < 4; ++i)
    {
        const HSTREAM h = open (server.url ("/s"));
        ASSERT_NE (h, 0u) << BASS_ErrorGetCode();
        EXPECT_GT (h, previous);
        EXPECT_TRUE (BASS_StreamFree (h));
        EXPECT_EQ (BASS_ChannelIsActive (h), 0u);
        EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
        previous = h;
    }
}

TEST_F (StreamLibLifetime, ErrorCodesBelongToTheCallingThread)
{
    std::atomic<int> step { 0 };
    int otherCode = -2;
    std::thread other ([&]
    {
        BASS_StreamFree (999999);                 // fails with a handle error here
        step = 1;
        while (step.load() != 2) std::this_thread::yield();
        otherCode = BASS_ErrorGetCode();
    });

    while (step.load() != 1) std::this_thread::yield();
    EXPECT_TRUE (BASS_SetConfig (BASS_CONFIG_NET_PLAYLIST, 1));   // success here
    step = 2;
    other.join();

    EXPECT_EQ (BASS_ErrorGetCode(), 0);
    EXPECT_EQ (otherCode, BASS_ERROR_HANDLE);
}

TEST_F (StreamLibLifetime, FreeingTheLibraryEndsStreamsBeingOpened)
{
    LoopbackHttpServer server;
    server.on ("/silent", [] (LoopbackHttpServer::Connection& c) { while (c.pause (50)) {} });

    // Left alone, the open waits for the reply until its time-out, set as long as the library
    // allows: a free that does not end it takes a minute, one that does takes milliseconds
    // (seconds on a loaded machine under ThreadSanitizer).
    ASSERT_TRUE (BASS_SetConfig (BASS_CONFIG_NET_TIMEOUT, longestOpenMs));

    std::atomic<int> code { -2 };
    std::thread opener ([&]
    {
        const HSTREAM h = BASS_StreamCreateURL (server.url ("/silent").c_str(), 0, 0xB00100, nullptr, nullptr);
        code = h == 0 ? BASS_ErrorGetCode() : 0;
    });
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE (BASS_Free());
    opener.join();
    const double tookMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    std::printf ("[ figure ] the free and the open returned after %.0f ms\n", tookMs);
    EXPECT_LT (tookMs, longestOpenMs / 2);
    EXPECT_NE (code.load(), 0);
    ASSERT_TRUE (BASS_Init (0, 44100, 0, nullptr, nullptr));   // for TearDown
}

namespace
{
    int threadsOfThisProcess()
    {
        int n = 0;
        if (auto* dir = opendir ("/proc/self/task"))
        {
            while (auto* e = readdir (dir))
                n += e->d_name[0] != '.' ? 1 : 0;
            closedir (dir);
        }
        return n;
    }

    /** Waits while threads are still ending; gives up once none has ended for a quiet spell. */
    int waitForThreadsToEnd (int target)
    {
        QuietClock quiet;
        int left = threadsOfThisProcess();
        while (left > target && ! quiet.expired())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
            const int now = threadsOfThisProcess();
            if (now < left)
                quiet.progress();
            left = now;
        }
        return left;
    }
}

// An open is interrupted at any moment of its life (connecting, waiting for the reply,
// reading a trickle) by aborting it or by freeing the library: it fails with the
// "freed" code at once, and no stream thread outlives it.
TEST_F (StreamLibLifetime, AbortingOrFreeingRacesAnOpenCleanly)
{
    // As above: an open that is not ended waits a minute for its time-out.
    ASSERT_TRUE (BASS_SetConfig (BASS_CONFIG_NET_TIMEOUT, longestOpenMs));
    double slowestMs = 0;
    const int threadsBefore = threadsOfThisProcess();
    int owner = 0;
    {
        LoopbackHttpServer server;
        server.on ("/silent", [] (LoopbackHttpServer::Connection& c) { while (c.pause (20)) {} });
        server.on ("/trickle", [] (LoopbackHttpServer::Connection& c)
        {
            if (c.send ("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n"))
                while (c.send ("\xff", 1) && c.pause (20)) {}
        });

        for (int round = 0; round < 100; ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round));
            const bool freeLibrary = round % 2 == 1;
            std::atomic<int> code { -2 };
            std::atomic<bool> started { false };

            std::thread opener ([&]
            {
                started = true;
                const HSTREAM h = BASS_StreamCreateURL (server.url (round % 4 < 2 ? "/silent" : "/trickle").c_str(),
                                                        0, 0xB00100, nullptr, &owner);
                code = h == 0 ? BASS_ErrorGetCode() : 0;
            });

            while (! started)
                std::this_thread::yield();
            std::this_thread::sleep_for (std::chrono::microseconds ((round * 997) % 20000));

            const auto start = std::chrono::steady_clock::now();
            if (freeLibrary)
            {
                EXPECT_TRUE (BASS_Free());
            }
            else
            {
                // The open may not have reached the table yet: abort until it has given up.
                while (code.load() == -2)
                {
                    STREAMLIB_AbortOpening (&owner);
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            }
            opener.join();
            const double tookMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
            slowestMs = std::max (slowestMs, tookMs);
            EXPECT_LT (tookMs, longestOpenMs / 2);
            EXPECT_EQ (code.load(), freeLibrary ? BASS_ERROR_INIT : BASS_ERROR_HANDLE);

            if (freeLibrary)
            {
                ASSERT_TRUE (BASS_Init (0, 44100, 0, nullptr, nullptr));
                ASSERT_TRUE (BASS_SetConfig (BASS_CONFIG_NET_TIMEOUT, longestOpenMs));
            }
        }
        std::printf ("[ figure ] the slowest open returned after %.0f ms\n", slowestMs);

        // The abort of someone else's open touches nothing.
        int someoneElse = 0;
        EXPECT_EQ (STREAMLIB_AbortOpening (&someoneElse), 0);

    }

    // Every stream thread ends (the library's cleaner thread is replaced, not added).
    EXPECT_LE (waitForThreadsToEnd (threadsBefore), threadsBefore);
}

// Two plug-in binaries in one host share the library: the second's start is refused as
// "already", and it joins instead. Whichever leaves first, its BASS_Free ends only its
// share: the other's stream goes on, and only the last user's free ends everything. A
// user that never joins sees the documented calls unchanged (the fixture is that user).
TEST_F (StreamLibLifetime, AJoinedUserLeavingEndsOnlyItsShare)
{
    LoopbackHttpServer server;
    server.on ("/s", LoopbackHttpServer::reply ("HTTP/1.0 200 OK", "Content-Type: audio/mpeg\r\n", longTone()));

    const auto plays = [] (HSTREAM h)
    {
        float buffer[256 * 2];
        return BASS_ChannelIsActive (h) != BASS_ACTIVE_STOPPED
            && BASS_ChannelGetData (h, buffer, sizeof (buffer) | BASS_DATA_FLOAT) != (DWORD) -1;
    };

    for (const int joins : { 1, 3 })
    {
        SCOPED_TRACE (std::to_string (joins) + " joined");
        const HPLUGIN flac = loadAddon ("bassflac");
        ASSERT_NE (flac, 0u);
        const HSTREAM first = open (server.url ("/s"));
        ASSERT_NE (first, 0u) << BASS_ErrorGetCode();

        for (int i = 0; i < joins; ++i)
        {
            EXPECT_FALSE (BASS_Init (0, 44100, 0, nullptr, nullptr));
            EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
            EXPECT_TRUE (STREAMLIB_Join());
        }
        const HSTREAM joined = open (server.url ("/s"));
        ASSERT_NE (joined, 0u) << BASS_ErrorGetCode();

        // Every share but one ends: both streams and the add-on stay.
        for (int i = 0; i < joins; ++i)
            EXPECT_TRUE (BASS_Free());
        EXPECT_TRUE (plays (first));
        EXPECT_TRUE (plays (joined));
        EXPECT_EQ (BASS_PluginLoad (stageFile ("libbassflac.so").c_str(), 0), flac);
        EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_ALREADY);

        // Alone again, the documented calls: a second start is refused, the free ends all.
        EXPECT_FALSE (BASS_Init (0, 44100, 0, nullptr, nullptr));
        EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
        EXPECT_TRUE (BASS_Free());
        EXPECT_EQ (BASS_ChannelIsActive (first), (DWORD) BASS_ACTIVE_STOPPED);
        EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
        EXPECT_EQ (BASS_ChannelIsActive (joined), (DWORD) BASS_ACTIVE_STOPPED);
        EXPECT_FALSE (BASS_Free());
        EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_INIT);
        EXPECT_FALSE (STREAMLIB_Join());
        EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_INIT);

        ASSERT_TRUE (BASS_Init (0, 44100, 0, nullptr, nullptr));   // the next round, and TearDown
    }
}

// A station whose name server never answers: whatever ends its open (the time-out, an
// abort, a free of the library) ends it at once though the lookup goes on, and a time-out
// or an abort tells the caller so. The lookups let go afterwards end without harm, and no
// thread is left behind waiting.
TEST_F (StreamLibLifetime, AnOpenWaitingForANameEndsWhenToldAndLeavesNoThread)
{
    using kelvotest::HangingNameLookup;
    enum class End { timeOut, abort, free };
    struct Case { const char* scheme; End end; int code; };
    const Case cases[] = { { "http",  End::timeOut, BASS_ERROR_TIMEOUT },
                           { "https", End::timeOut, BASS_ERROR_TIMEOUT },
                           { "http",  End::abort,   BASS_ERROR_HANDLE },
                           { "https", End::abort,   BASS_ERROR_HANDLE },
                           { "http",  End::free,    BASS_ERROR_INIT },
                           { "https", End::free,    BASS_ERROR_INIT } };

    // A free that waits for the lookup takes 3.3 s; an open that waits for it, its whole
    // 14.5 s limit. The free's bound sits below the first and above a loaded machine's
    // pauses (seconds under the thread sanitizer); the others far below the second.
   #if defined (__SANITIZE_THREAD__)
    constexpr double freeBoundMs = 2500;
   #else
    constexpr double freeBoundMs = 1500;
   #endif
    constexpr double endBoundMs = 5000;
    constexpr DWORD timeOutMs = 500;

    const int threadsBefore = threadsOfThisProcess();
    int owner = 0;
    {
        HangingNameLookup lookups;

        for (const auto& c : cases)
        {
            const std::string label = std::string (c.scheme) + (c.end == End::timeOut ? " time-out" : c.end == End::abort ? " abort" : " free");
            SCOPED_TRACE (label);
            ASSERT_TRUE (BASS_SetConfig (BASS_CONFIG_NET_TIMEOUT, c.end == End::timeOut ? timeOutMs : 60000));
            const std::string url = std::string (c.scheme) + "://" + HangingNameLookup::host() + ":8000/x.mp3";

            const int startedBefore = HangingNameLookup::started();
            std::atomic<int> code { -2 };
            std::thread opener ([&]
            {
                const HSTREAM h = BASS_StreamCreateURL (url.c_str(), 0, 0xB00100, nullptr, &owner);
                code = h == 0 ? BASS_ErrorGetCode() : 0;
            });

            for (int i = 0; i < 2000 && HangingNameLookup::started() == startedBefore && code.load() == -2; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            ASSERT_GT (HangingNameLookup::started(), startedBefore) << "the lookup never began";

            const auto start = std::chrono::steady_clock::now();
            if (c.end == End::abort)
            {
                EXPECT_EQ (STREAMLIB_AbortOpening (&owner), 1);
            }
            else if (c.end == End::free)
            {
                EXPECT_TRUE (BASS_Free());
            }
            opener.join();
            const double tookMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
            std::printf ("[ figure ] %s: the open returned after %.0f ms\n", label.c_str(), tookMs);

            EXPECT_LT (tookMs, c.end == End::free ? freeBoundMs : c.end == End::timeOut ? timeOutMs + endBoundMs : endBoundMs);
            EXPECT_EQ (code.load(), c.code);
            EXPECT_GT (HangingNameLookup::held(), 0) << "the lookup ended: the case showed nothing";

            if (c.end == End::free)
            {
                ASSERT_TRUE (BASS_Init (0, 44100, 0, nullptr, nullptr));
            }
        }
    }

    // Every lookup given up on returns now, into a library started again; each thread
    // that waited in one ends.
    for (int i = 0; i < 2000 && HangingNameLookup::held() > 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_EQ (HangingNameLookup::held(), 0);
    for (int i = 0; i < 500 && threadsOfThisProcess() > threadsBefore; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_LE (threadsOfThisProcess(), threadsBefore);

    // A name that fails to resolve is told apart from one that takes too long.
    BASS_SetConfig (BASS_CONFIG_NET_TIMEOUT, 5000);
    for (const char* scheme : { "http", "https" })
    {
        const std::string url = std::string (scheme) + "://" + HangingNameLookup::host() + ":8000/x.mp3";
        EXPECT_EQ (BASS_StreamCreateURL (url.c_str(), 0, 0xB00100, nullptr, &owner), 0u);
        EXPECT_EQ (BASS_ErrorGetCode(), BASS_ERROR_NONET) << scheme;
    }
}

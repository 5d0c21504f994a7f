#include "support/HangingConnectPort.h"
#include "support/HangingNameLookup.h"
#include "support/StationDirectoryServer.h"
#include "support/ThreadWait.h"

#include "wmk_core/system_functions/HttpSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using kelvotest::HangingConnectPort;
using kelvotest::HangingNameLookup;
using kelvotest::StationDirectoryServer;
using Outcome = wmk::HttpSession::Outcome;

namespace
{
    // Ending a request in any phase takes milliseconds; the bound leaves room for two
    // oversubscribed cores and is far below the 30 s connection time-out or the lookup
    // (for as long as it hangs) a wait would sit out.
    constexpr double abortBoundMs = 2000.0;

    wmk::HttpSession::Options directoryOptions()
    {
        wmk::HttpSession::Options o;
        o.connectTimeoutMs = 30000;
        o.maxRedirects = 2;
        o.maxReplyBytes = 4 * 1024 * 1024;
        o.maxReplyMs = 60000;
        return o;
    }

    /** Runs one request on a thread of its own, as a worker does. */
    struct RequestInFlight
    {
        RequestInFlight (wmk::HttpSession& s, const juce::String& address)
            : reply (std::async (std::launch::async, [&s, address] { return s.perform (juce::URL (address), directoryOptions()); }))
        {
        }

        bool hasEnded() const  { return reply.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }

        std::future<wmk::HttpSession::Reply> reply;
    };

    /** Aborts the session and answers how long the request took to return. */
    double millisecondsToAbort (wmk::HttpSession& session, RequestInFlight& request)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        session.abort();
        request.reply.wait();
        return juce::Time::getMillisecondCounterHiRes() - start;
    }
}

// A stop must end a request whatever it waits for: a name server that never answers,
// a connect whose SYNs are dropped, or a server that accepted and never replies.
TEST (HttpSession, AbortEndsTheRequestAtOnceInEveryPhase)
{
    HangingConnectPort hangingConnect;
    ASSERT_TRUE (hangingConnect.connectsHang());
    StationDirectoryServer silent;
    silent.setReply ("/quiet", { {}, StationDirectoryServer::Mode::neverAnswer });

    const struct { const char* phase; juce::String address; } cases[] = {
        { "name lookup", juce::String ("http://directory.hang.test:") + juce::String (silent.getPort()) + "/quiet" },
        { "connect",     hangingConnect.getAddress() + "/quiet" },
        { "reply",       silent.getServerAddress() + "/quiet" },
    };

    HangingNameLookup lookups;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.phase);
        const auto lookupsBefore = HangingNameLookup::started();
        const auto requestsBefore = silent.getRequestLines().size();
        const auto connectsBefore = hangingConnect.pendingConnects();

        wmk::HttpSession session;
        RequestInFlight request (session, c.address);

        if (juce::String (c.phase) == "name lookup")
        {
            ASSERT_TRUE (kelvotest::waitOnThisThread ([&] { return HangingNameLookup::started() > lookupsBefore; }));
        }
        else if (juce::String (c.phase) == "reply")
        {
            ASSERT_TRUE (kelvotest::waitOnThisThread ([&] { return silent.getRequestLines().size() > requestsBefore; }));
        }
        else
        {
            ASSERT_TRUE (kelvotest::waitOnThisThread ([&] { return hangingConnect.pendingConnects() > connectsBefore; }));
        }

        ASSERT_FALSE (request.hasEnded());
        EXPECT_LT (millisecondsToAbort (session, request), abortBoundMs);
        EXPECT_EQ (request.reply.get().outcome, Outcome::aborted);

        // Aborting is final: a later request fails without leaving the process.
        EXPECT_EQ (session.perform (juce::URL (silent.getServerAddress() + "/kelvo/source/list"), directoryOptions()).outcome,
                   Outcome::aborted);
    }

    // The lookups left behind are still held by the name server, on libcurl's own threads.
    EXPECT_GE (HangingNameLookup::held(), 1);
}

// Requests of other sessions (other plug-in instances in the same process) keep going
// while one is stuck in a lookup or a connect and while it is aborted.
TEST (HttpSession, OtherSessionsKeepGoingWhileOneIsStuckOrAborted)
{
    HangingConnectPort hangingConnect;
    ASSERT_TRUE (hangingConnect.connectsHang());
    StationDirectoryServer server;
    HangingNameLookup lookups;

    for (const auto& stuckAddress : { juce::String ("http://directory.hang.test:") + juce::String (server.getPort()) + "/kelvo/source/list",
                                      hangingConnect.getAddress() + "/kelvo/source/list" })
    {
        SCOPED_TRACE (stuckAddress);
        wmk::HttpSession stuck, other;
        RequestInFlight stuckRequest (stuck, stuckAddress);
        juce::Thread::sleep (100);

        for (int round = 0; round < 2; ++round)
        {
            const auto reply = other.perform (juce::URL (server.getServerAddress() + "/kelvo/source/list"), directoryOptions());
            EXPECT_EQ (reply.outcome, Outcome::complete);
            EXPECT_EQ (reply.statusCode, 200);
            EXPECT_EQ (reply.body.toString(), StationDirectoryServer::defaultStationList());

            if (round == 0)
            {
                ASSERT_FALSE (stuckRequest.hasEnded());
                EXPECT_LT (millisecondsToAbort (stuck, stuckRequest), abortBoundMs);
            }
        }
    }
}

TEST (HttpSession, RepliesAreBoundedAndOnlyTheWebIsFollowed)
{
    StationDirectoryServer server;
    using Mode = StationDirectoryServer::Mode;
    server.setReply ("/endless", { {}, Mode::endlessBody });
    server.setReply ("/to-ftp", { "ftp://127.0.0.1:" + juce::String (server.getPort()) + "/x", Mode::redirect });
    server.setReply ("/to-file", { "file:///etc/passwd", Mode::redirect });
    server.setReply ("/r1", { server.getServerAddress() + "/r2", Mode::redirect });
    server.setReply ("/r2", { server.getServerAddress() + "/r3", Mode::redirect });
    server.setReply ("/r3", { server.getServerAddress() + "/r4", Mode::redirect });
    server.setBody ("/r4", "arrived");
    server.setBody ("/r3-end", "arrived");
    server.setReply ("/two", { server.getServerAddress() + "/r3-end", Mode::redirect });
    server.setReply ("/gone", { "gone", Mode::normal, 0, 404 });

    const struct { const char* path; Outcome outcome; const char* body; } cases[] = {
        { "/endless", Outcome::cutOff,    "" },
        { "/to-ftp",  Outcome::notOpened, "" },
        { "/to-file", Outcome::notOpened, "" },
        { "/r1",      Outcome::notOpened, "" },          // a third redirect is not followed
        { "/two",     Outcome::complete,  "arrived" },   // one redirect is
        { "/gone",    Outcome::complete,  "gone" },      // the status is the caller's business
    };

    wmk::HttpSession session;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto reply = session.perform (juce::URL (server.getServerAddress() + c.path), directoryOptions());
        EXPECT_EQ (reply.outcome, c.outcome) << reply.error;
        if (c.outcome == Outcome::complete)
        {
            EXPECT_EQ (reply.body.toString(), c.body);
        }
        if (c.outcome == Outcome::cutOff)
        {
            EXPECT_LE ((juce::int64) reply.body.getSize(), directoryOptions().maxReplyBytes);
        }
    }

    const auto refused = session.perform (juce::URL ("http://127.0.0.1:" + juce::String (StationDirectoryServer::unusedPort()) + "/x"),
                                          directoryOptions());
    EXPECT_EQ (refused.outcome, Outcome::notOpened);
    EXPECT_TRUE (refused.error.isNotEmpty());
}

#include <support/CrashEndpointServer.h>
#include <support/HangingConnectPort.h>
#include <support/HangingNameLookup.h>
#include <support/TempHome.h>
#include <support/ThreadWait.h>

#include <wmk_core/system_functions/CrashSubmitter.h>

#include <gtest/gtest.h>

namespace
{

using kelvotest::CrashEndpointServer;
using wmk::CrashSubmitter;

class CrashSubmitterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CrashSubmitter::resetAcceptedCountForTesting();
        CrashSubmitter::setEndpointForTesting (server.getUrl());
    }

    void TearDown() override
    {
        submitter.reset();
        CrashSubmitter::setEndpointForTesting (juce::URL());
        CrashSubmitter::resetAcceptedCountForTesting();
    }

    CrashEndpointServer server;
    std::unique_ptr<juce::SharedResourcePointer<CrashSubmitter>> submitter
        = std::make_unique<juce::SharedResourcePointer<CrashSubmitter>>();

    void send (const juce::String& text)   { (*submitter)->send (text); }
};

TEST_F (CrashSubmitterTest, OneReportIsOnePostWithTheFormFieldsInOrder)
{
    send ("ERROR [a/1] something broke & more = less");
    ASSERT_TRUE (server.waitForRequests (1));

    const auto r = server.getRequests().front();
    EXPECT_EQ (r.method, "POST");
    EXPECT_EQ (r.path, "/report");
    ASSERT_EQ (r.fields.size(), 4u);

    const std::pair<const char*, const char*> expected[] = {
        { "report", "ERROR [a/1] something broke & more = less" },
        { "version", "1.2.0" }, { "plugin", "Kelvo" }, { "userdata", "" },
    };

    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (r.fields[i].first, expected[i].first);
        EXPECT_EQ (r.fields[i].second, expected[i].second);
    }

    EXPECT_EQ (juce::String (CrashSubmitter::defaultEndpoint), "https://crash.kelvo.example/report");
}

TEST_F (CrashSubmitterTest, AProcessSendsAtMost31Reports)
{
    for (int i = 0; i < 35; ++i)
        send ("report " + juce::String (i));

    // The requests go one at a time; wait for them one by one.
    for (int i = 1; i <= 31; ++i)
        ASSERT_TRUE (server.waitForRequests (i)) << i;
    juce::Thread::sleep (300);
    EXPECT_EQ (server.getNumRequests(), 31);

    // The limit belongs to the process: a new submitter does not reset it.
    submitter = std::make_unique<juce::SharedResourcePointer<CrashSubmitter>>();
    send ("one more");
    juce::Thread::sleep (300);
    EXPECT_EQ (server.getNumRequests(), 31);
}

TEST_F (CrashSubmitterTest, QuickReportsArriveInOrderOneAtATime)
{
    send ("first");
    send ("second");
    send ("third");
    ASSERT_TRUE (server.waitForRequests (3));

    const auto requests = server.getRequests();
    EXPECT_EQ (requests[0].field ("report"), "first");
    EXPECT_EQ (requests[1].field ("report"), "second");
    EXPECT_EQ (requests[2].field ("report"), "third");
    EXPECT_EQ (server.getMaxConcurrentConnections(), 1);
}

TEST_F (CrashSubmitterTest, AReportSentWhileTheThreadEndsIsNotLost)
{
    // Each send lands around the moment the previous run finishes. A lost report never
    // arrives; a send that meets a thread which does not end would hold the message
    // thread. The requests themselves are not timed: they say nothing about the hand-over.
    double slowestSendMs = 0.0;

    for (int i = 0; i < 31; ++i)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        send ("r" + juce::String (i));
        slowestSendMs = juce::jmax (slowestSendMs, juce::Time::getMillisecondCounterHiRes() - start);
        ASSERT_TRUE (server.waitForRequests (i + 1)) << "report " << i << " never arrived";
    }

    EXPECT_LT (slowestSendMs, 1000.0);
}

// Releasing the last holder never waits for the network, whatever the request waits
// for: a name server that never answers, a connect whose packets are dropped, or an
// endpoint that read the report and never answers. A release takes milliseconds; the
// bound leaves room for two oversubscribed cores and stays below what a wait sat out:
// the rest of the 5 s connection time-out, or a lookup for as long as it hangs. The
// thread ends because it was asked to: one killed by a time-out inside libcurl would
// abort the host.
TEST_F (CrashSubmitterTest, ReleasingTheLastHolderNeverWaitsForTheNetwork)
{
    constexpr juce::uint32 releaseBoundMs = 2000;
    CrashEndpointServer hanging (CrashEndpointServer::Mode::hang);
    kelvotest::HangingConnectPort hangingConnect;
    ASSERT_TRUE (hangingConnect.connectsHang());
    kelvotest::HangingNameLookup lookups;

    enum class Hang { lookup, connect, endpoint };
    const struct { const char* what; Hang hang; int delayMs; } cases[] = {
        { "name lookup",                Hang::lookup,   0 },
        { "name lookup for a while",    Hang::lookup,   1300 },
        { "connect",                    Hang::connect,  0 },
        { "connect under way",          Hang::connect,  300 },
        { "unanswered",                 Hang::endpoint, 0 },
        { "unanswered for a while",     Hang::endpoint, 1300 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto address = c.hang == Hang::lookup  ? "http://crash.hang.test:" + juce::String (hanging.getPort()) + "/report"
                           : c.hang == Hang::connect ? hangingConnect.getAddress() + "/report"
                                                     : hanging.getUrl().toString (false);
        CrashSubmitter::setEndpointForTesting (juce::URL (address));
        const int before = hanging.getNumRequests();
        const auto lookupsBefore = kelvotest::HangingNameLookup::started();
        const auto connectsBefore = hangingConnect.pendingConnects();
        submitter = std::make_unique<juce::SharedResourcePointer<CrashSubmitter>>();
        CrashSubmitter::resetAcceptedCountForTesting();

        send ("hang");
        if (c.hang == Hang::lookup)
        {
            ASSERT_TRUE (kelvotest::waitOnThisThread ([&] { return kelvotest::HangingNameLookup::started() > lookupsBefore; }));
        }
        else if (c.hang == Hang::connect)
        {
            ASSERT_TRUE (kelvotest::waitOnThisThread ([&] { return hangingConnect.pendingConnects() > connectsBefore; }));
        }
        else
        {
            ASSERT_TRUE (hanging.waitForRequests (before + 1));
        }
        juce::Thread::sleep (c.delayMs);

        const auto start = juce::Time::getMillisecondCounter();
        submitter.reset();
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, releaseBoundMs);
    }
}

namespace
{
    /** Waits for the first request at `server` while the submitter still works through
        the endless reply at `endless`: gives up when neither has moved for stallMs, or
        when the endless server has served more than capBytes, which only a client that
        never stops reading makes it do. */
    bool waitWhileTheEndlessReplyProgresses (const CrashEndpointServer& server, const CrashEndpointServer& endless,
                                             juce::uint32 stallMs, juce::int64 capBytes)
    {
        auto served = endless.getBytesServed();
        auto lastMove = juce::Time::getMillisecondCounter();

        while (server.getNumRequests() < 1)
        {
            const auto now = juce::Time::getMillisecondCounter();
            const auto nowServed = endless.getBytesServed();

            if (nowServed > capBytes)
                return false;

            if (nowServed != served)
            {
                served = nowServed;
                lastMove = now;
            }
            else if (now - lastMove > stallMs)
            {
                return false;
            }

            juce::Thread::sleep (20);
        }
        return true;
    }
}

TEST_F (CrashSubmitterTest, EndlessRepliesAndRefusedConnectionsDoNotBlockLaterReports)
{
    CrashEndpointServer endless (CrashEndpointServer::Mode::endless);
    CrashSubmitter::setEndpointForTesting (endless.getUrl());
    send ("endless");

    int refusedPort = 0;
    {
        CrashEndpointServer gone;
        refusedPort = gone.getPort();
    }
    CrashSubmitter::setEndpointForTesting (juce::URL ("http://127.0.0.1:" + juce::String (refusedPort) + "/report"));
    send ("refused");

    CrashSubmitter::setEndpointForTesting (server.getUrl());
    send ("after");

    // The reply is read up to its 4 MiB limit, which takes seconds or, under the thread
    // sanitizer on a loaded machine, minutes: the wait lasts while bytes flow. Beyond the
    // limit the server can only fill the two sockets' buffers (a few MiB on loopback), so
    // 32 MiB served means a client reading on without end; a refused connection or a
    // later report that does not arrive shows as 30 s without any movement.
    ASSERT_TRUE (waitWhileTheEndlessReplyProgresses (server, endless, 30000, 32 * 1024 * 1024))
        << endless.getBytesServed() << " bytes of the endless reply served";
    juce::Thread::sleep (200);
    ASSERT_EQ (server.getNumRequests(), 1);
    EXPECT_EQ (server.getRequests()[0].field ("report"), "after");
    EXPECT_EQ (endless.getNumConnections(), 1);
}

TEST_F (CrashSubmitterTest, TheHomeFolderIsReplacedByTilde)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    ASSERT_NE (home, kelvotest::TempHome::getRealHome());

    send ("ERROR [" + home + "/.config/x/1] could not open " + home + "/.config/x");
    ASSERT_TRUE (server.waitForRequests (1));
    EXPECT_EQ (server.getRequests()[0].field ("report"), "ERROR [~/.config/x/1] could not open ~/.config/x");

    const struct { const char* text; const char* home; const char* expected; } cases[] = {
        { "/home/u/a and /home/u/b", "/home/u", "~/a and ~/b" },
        { "/etc/passwd",             "/",       "/etc/passwd" },
        { "/home/u/a",               "",        "/home/u/a" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CrashSubmitter::scrubHomePath (c.text, c.home), c.expected) << c.text << " with " << c.home;
}

} // namespace

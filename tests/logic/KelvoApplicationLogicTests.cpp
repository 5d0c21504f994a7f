#include "KelvoApplicationLogic.h"
#include "KelvoDefinition.h"

#include "support/JuceTestEnvironment.h"
#include "support/StationDirectoryServer.h"
#include "wmk_core/utils/error_reporter.h"
#include "wmk_plugin/interthread/CommandFifo.h"
#include "wmk_plugin/store/configuration_store.h"

#include <gtest/gtest.h>

#include <thread>

namespace juce
{
    // Readable failures for lists of calls and request lines.
    inline void PrintTo (const StringArray& s, std::ostream* os)  { *os << "[" << s.joinIntoString (" | ") << "]"; }
}

namespace
{
    /** Records what the logic asks of the stream player. */
    /** Records what the logic asks of the stream player; every connect begins its open at once. */
    struct FakePlayer : public KelvoPlayerControl
    {
        void connect (const juce::String& url) override    { calls.add ("connect " + url); paused = false; connected = url; reportOpening (url); }
        void disconnect() override                          { calls.add ("disconnect"); connected.clear(); }
        void setPaused (bool p) override                    { paused = p; }
        bool isPaused() const override                      { return paused; }
        bool isConnectedTo (const juce::String& url) const override   { return url.isNotEmpty() && url == connected; }

        juce::StringArray calls;
        bool paused = false;
        juce::String connected;
    };

    juce::StringArray strings (std::initializer_list<juce::String> items)
    {
        juce::StringArray s;
        for (auto& i : items)
            s.add (i);
        return s;
    }

    juce::String encode (const juce::String& s)  { return juce::URL::addEscapeChars (s, true); }

    void drainErrors()
    {
        auto& pending = wmk::SystemErrorBuffer::getInstance()->pending;

        while (pending.size() > 0)
            pending.remove (pending.first());
    }

    juce::StringArray pendingErrors()
    {
        juce::StringArray texts;
        auto& pending = wmk::SystemErrorBuffer::getInstance()->pending;

        while (pending.size() > 0)
        {
            auto r = pending.first();
            texts.add (juce::String (r.level) + " " + r.text);
            pending.remove (r);
        }

        return texts;
    }

    struct LogicTest : public ::testing::Test
    {
        kelvotest::StationDirectoryServer directory;
        wmk::CommandFifo queue { 16384 };
        wmk::MessageRouter router;
        FakePlayer player;
        int randomLoads = 0;
        std::unique_ptr<wmk::ConfigurationStore> store;
        std::unique_ptr<KelvoApplicationLogic> logic;

        void SetUp() override
        {
            drainErrors();
            store = std::make_unique<wmk::ConfigurationStore> (new KelvoDefinition(), queue);
            config().setProperty ("server", directory.getServerAddress(), nullptr);
            config().setProperty ("send_connection_data", true, nullptr);
        }

        void TearDown() override
        {
            logic.reset();
            store.reset();
        }

        void start()
        {
            logic = std::make_unique<KelvoApplicationLogic> (*store, router, player, [this] { ++randomLoads; });
            // The version check and the list download come first; later tests look past them.
            ASSERT_TRUE (directory.waitForRequests (2, 10000));
        }

        juce::ValueTree config()   { return store->getConfig().getConfigNode(); }
        juce::ValueTree status()   { return store->getStatus(); }

        juce::ValueTree urlNode()
        {
            return store->getStore().getChildWithName ("current").getChildWithName ("other").getChildWithName ("url");
        }

        juce::String colour()  { return status().getChildWithName ("led_colour")["value"].toString(); }

        /** One copy of the player's record, property by property as the status copy writes it. */
        void publish (int code, const juce::String& url, const juce::String& description = {},
                      const juce::String& name = "N", const juce::String& genre = {})
        {
            status().setProperty ("status", code, nullptr);
            status().setProperty ("url", url, nullptr);
            status().setProperty ("name", name, nullptr);
            status().setProperty ("description", description, nullptr);
            status().setProperty ("genre", genre, nullptr);
            logic->flushStatus();
        }

        /** The notice lines after the two start-up requests, once the worker is idle. */
        juce::StringArray notices (int expected, int settleMs = 300)
        {
            EXPECT_TRUE (directory.waitForRequests (2 + expected, 20000))
                << directory.getRequestLines().size() - 2 << " of " << expected << " notices arrived";
            // Anything more is a fault: a slow machine can only hide a late extra notice, never
            // make one up (the delayed success notice is stopped in every test that gets here).
            kelvotest::pumpFor (settleMs);
            auto lines = directory.getRequestLines();
            lines.removeRange (0, 2);
            return lines;
        }

        juce::String noticeLine (const juce::String& pathAndQuery) const
        {
            return "GET /kelvo/source/notify/" + pathAndQuery + " HTTP/1.1";
        }
    };
}

TEST_F (LogicTest, ConstructionChecksTheVersionAndFetchesTheListButOpensNothing)
{
    start();
    auto lines = directory.getRequestLines();
    ASSERT_GE (lines.size(), 2);
    EXPECT_EQ (lines[0], "GET /kelvo/confirm_supported_version?version=1.2.0 HTTP/1.1");
    EXPECT_EQ (lines[1], "GET /kelvo/source/list HTTP/1.1");

    // No station yet: no empty "selected" notice, no connect to "", no red flash.
    EXPECT_EQ (notices (0), juce::StringArray());
    EXPECT_EQ (player.calls, strings ({ "disconnect" }));
    EXPECT_EQ (colour(), "orange");
}

TEST_F (LogicTest, StatusGivesItsColour)
{
    start();
    struct Case { int code; const char* colour; };
    const Case table[] = { { 1, "yellow" }, { 2, "red" }, { 3, "black" }, { 0, "orange" },
                           { 7, "orange" } };  // unknown: colour unchanged

    int n = 0;
    for (auto& c : table)
    {
        SCOPED_TRACE (c.code);
        publish (c.code, "http://127.0.0.1:1/s" + juce::String (n++), "described");
        EXPECT_EQ (colour(), c.colour);
    }

    EXPECT_EQ (pendingErrors(), strings ({ "2 Unknown status" }));
}

TEST_F (LogicTest, SuccessNoticeOncePerAddress)
{
    start();
    const juce::String a = "http://127.0.0.1:1/a", b = "http://127.0.0.1:1/b";

    publish (1, a, "D", "N");
    // Without a description the headers get time to arrive; the notice waits for timer 0.
    publish (0, b);
    publish (1, b, {}, "Late", {});
    EXPECT_TRUE (logic->isTimerRunning (KelvoApplicationLogic::kUpdateApiTimer));
    status().setProperty ("description", "Arrived", nullptr);
    logic->timerCallback (KelvoApplicationLogic::kUpdateApiTimer);
    EXPECT_FALSE (logic->isTimerRunning (KelvoApplicationLogic::kUpdateApiTimer));

    // Reconnecting to the same station sends nothing new.
    publish (0, b);
    publish (1, b, "Arrived", "Late");

    EXPECT_EQ (notices (2), strings ({
        noticeLine ("success?name=N&url=" + encode (a) + "&description=D&category=Uncategorised"),
        noticeLine ("success?name=Late&url=" + encode (b) + "&description=Arrived&category=Uncategorised") }));
}

TEST_F (LogicTest, AStatusChangeCancelsAWaitingSuccessNotice)
{
    start();
    publish (1, "http://127.0.0.1:1/a");
    publish (3, "http://127.0.0.1:1/a");
    EXPECT_FALSE (logic->isTimerRunning (KelvoApplicationLogic::kUpdateApiTimer));
    EXPECT_EQ (notices (0), juce::StringArray());
}

TEST_F (LogicTest, RepeatedFailureOfOneStationIsReportedOnce)
{
    start();
    const juce::String x = "http://127.0.0.1:1/x";

    for (int i = 0; i < 3; ++i)
    {
        publish (0, x);
        publish (2, x);
    }

    EXPECT_EQ (notices (1), strings ({ noticeLine ("failure?url=" + encode (x)) }));
}

TEST_F (LogicTest, OneCopyIsJudgedWithItsOwnAddress)
{
    start();
    const juce::String a = "http://127.0.0.1:1/A", b = "http://127.0.0.1:1/B";

    // (2, B) after (1, A): a failure for B only.
    publish (1, a, {});
    publish (2, b);
    // (1, B) after (2, A): a success for B only.
    publish (2, a);
    publish (1, b, "D");

    EXPECT_EQ (notices (3), strings ({
        noticeLine ("failure?url=" + encode (b)),
        noticeLine ("failure?url=" + encode (a)),
        noticeLine ("success?name=N&url=" + encode (b) + "&description=D&category=Uncategorised") }));
}

TEST_F (LogicTest, CoalescedCopyIsEvaluatedOnceAfterTheMessageLoop)
{
    start();
    const juce::String a = "http://127.0.0.1:1/A", b = "http://127.0.0.1:1/B";
    publish (1, a, {});

    // The watcher only schedules; the half-written copy (2, A) is never judged.
    status().setProperty ("status", 2, nullptr);
    status().setProperty ("url", b, nullptr);
    EXPECT_EQ (colour(), "yellow");
    kelvotest::pumpFor (50);
    EXPECT_EQ (colour(), "red");

    EXPECT_EQ (notices (1), strings ({ noticeLine ("failure?url=" + encode (b)) }));
}

TEST_F (LogicTest, AddressChangesConnectAndAnnounce)
{
    start();
    player.calls.clear();
    const juce::String a = "http://127.0.0.1:1/a", b = "http://127.0.0.1:1/b";

    urlNode().setProperty ("value", a, nullptr);
    config().setProperty ("send_connection_data", false, nullptr);
    urlNode().setProperty ("value", b, nullptr);
    urlNode().setProperty ("value", "", nullptr);

    EXPECT_EQ (player.calls, strings ({ "connect " + a, "connect " + b, "disconnect" }));
    EXPECT_EQ (notices (1), strings ({ noticeLine ("selected?url=" + encode (a)) }));
}

TEST_F (LogicTest, CredentialsNeverReachTheDirectory)
{
    start();
    const juce::String secret = "http://u:secret@127.0.0.1:1/tone.mp3", plain = "http://127.0.0.1:1/tone.mp3";

    urlNode().setProperty ("value", secret, nullptr);
    publish (2, secret);
    publish (1, secret, "D");
    EXPECT_EQ (player.calls.strings.getLast(), "connect " + secret) << "the player still gets the full address";

    auto lines = notices (3);
    EXPECT_EQ (lines, strings ({
        noticeLine ("selected?url=" + encode (plain)),
        noticeLine ("failure?url=" + encode (plain)),
        noticeLine ("success?name=N&url=" + encode (plain) + "&description=D&category=Uncategorised") }));

    for (auto& l : directory.getRequestLines())
    {
        EXPECT_FALSE (l.contains ("secret")) << l;
        EXPECT_FALSE (l.contains ("u%3A")) << l;
    }
}

TEST_F (LogicTest, PauseCycle)
{
    start();
    const juce::String a = "http://127.0.0.1:1/a";
    urlNode().setProperty ("value", a, nullptr);
    publish (1, a, "D");
    player.calls.clear();

    // Pause, then resume within the minute: the stream is not cut off later.
    router.sendMessage ("notify/pause_play_pressed");
    EXPECT_TRUE (player.paused);
    EXPECT_TRUE (logic->isTimerRunning (KelvoApplicationLogic::kDisconnectAfterLongPauseTimer));
    router.sendMessage ("notify/pause_play_pressed");
    EXPECT_FALSE (player.paused);
    EXPECT_FALSE (logic->isTimerRunning (KelvoApplicationLogic::kDisconnectAfterLongPauseTimer));

    // Pause, then connect elsewhere: the new stream is not cut off either.
    router.sendMessage ("notify/pause_play_pressed");
    urlNode().setProperty ("value", "http://127.0.0.1:1/b", nullptr);
    EXPECT_FALSE (logic->isTimerRunning (KelvoApplicationLogic::kDisconnectAfterLongPauseTimer));

    // A minute of pause disconnects, once.
    publish (1, "http://127.0.0.1:1/b", "D");
    router.sendMessage ("notify/pause_play_pressed");
    player.calls.clear();
    logic->timerCallback (KelvoApplicationLogic::kDisconnectAfterLongPauseTimer);
    EXPECT_EQ (player.calls, strings ({ "disconnect" }));
    EXPECT_FALSE (logic->isTimerRunning (KelvoApplicationLogic::kDisconnectAfterLongPauseTimer));

    // Pause/play while not playing reconnects to the current address and clears the flag.
    publish (3, "http://127.0.0.1:1/b");
    player.calls.clear();
    router.sendMessage ("notify/pause_play_pressed");
    EXPECT_EQ (player.calls, strings ({ "connect http://127.0.0.1:1/b" }));
    EXPECT_FALSE (player.paused);
}

TEST_F (LogicTest, ConnectButtonTogglesAndRandomLoads)
{
    start();
    const juce::String a = "http://127.0.0.1:1/a";
    urlNode().setProperty ("value", a, nullptr);
    player.calls.clear();

    router.sendMessage ("notify/kelvo_connect");        // not playing: reconnect
    publish (1, a, "D");
    router.sendMessage ("notify/kelvo_connect");        // playing: disconnect
    EXPECT_EQ (player.calls, strings ({ "connect " + a, "disconnect" }));

    router.sendMessage ("/notify/kelvo_load_random_preset");
    EXPECT_EQ (randomLoads, 1);
}

TEST_F (LogicTest, EmptyAddressAfterASuccessIsReportedOncePerRun)
{
    start();
    publish (1, "http://127.0.0.1:1/a", "D");
    publish (1, {}, "D");
    publish (3, {});
    publish (1, {}, "D");
    EXPECT_EQ (pendingErrors(), strings ({ "2 An empty URL was passed to the API update function" }));
    EXPECT_EQ (notices (1).size(), 1) << "only the station with an address is announced";
}

// A new instance opens nothing until it is allowed to (the host prepared it or its window
// opened). A state restored before that, or within the grace after it, replaces the
// station unopened and is the first and only station opened; one restored before it is
// opened at once, without the grace.
TEST_F (LogicTest, AHeldInstanceOpensOnlyOnceAllowedAndOnlyTheRestoredStation)
{
    const juce::String a = "http://127.0.0.1:1/a", b = "http://127.0.0.1:1/b";
    struct Case { const char* name; juce::StringArray steps; juce::StringArray calls; };
    const Case cases[] = {
        { "never allowed (a scan)",              { "choose a", "restore b", "wait" },                  {} },
        { "allowed",                             { "choose a", "allow", "wait" },                      { "connect " + a } },
        { "allowed, restored within the grace",  { "choose a", "allow", "restore b", "wait" },         { "connect " + b } },
        { "restored, then allowed",              { "choose a", "restore b", "allow" },                 { "connect " + b } },
        { "allowed while a restore is pending",  { "choose a", "pending b", "allow", "wait", "apply" }, { "connect " + b } },
        { "restored after the grace",            { "choose a", "allow", "wait", "restore b" },         { "connect " + a, "connect " + b } },
        { "allowed twice, then a new choice",    { "choose a", "allow", "allow", "wait", "choose b" }, { "connect " + a, "connect " + b } },
        // A restore on its way (its call still parsing) holds past the grace; one that turns
        // out to carry no state lets the hold end as if it had never come.
        { "on its way at the grace's end",       { "choose a", "allow", "pending b", "wait", "held", "apply" }, { "connect " + b } },
        { "on its way at the end, then dropped", { "choose a", "allow", "pending b", "wait", "held", "drop" },  { "connect " + a } },
        { "dropped within the grace",            { "choose a", "allow", "pending b", "drop", "held", "wait" },  { "connect " + a } },
        { "restored, allowed, one more dropped", { "choose a", "restore b", "pending a", "allow", "held", "drop" }, { "connect " + b } },
    };

    start();
    // The directory client outlives each case's logic, so no notice is dropped with it.
    juce::SharedResourcePointer<KelvoApi> directoryClient;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        logic.reset();
        player.calls.clear();
        player.connected.clear();
        urlNode().setProperty ("value", "", nullptr);
        bool pending = false;
        logic = std::make_unique<KelvoApplicationLogic> (*store, router, player, [] {});
        logic->holdConnections ([&pending] { return pending; });
        player.calls.clear();   // the construction's own stop, with no station yet

        for (const auto& step : c.steps)
        {
            const auto url = step.endsWith (" a") ? a : b;
            if (step.startsWith ("choose"))
                urlNode().setProperty ("value", url, nullptr);
            else if (step == "allow")
            {
                logic->allowConnections();
                kelvotest::pumpFor (50);
            }
            else if (step == "wait")
                kelvotest::pumpFor (KelvoApplicationLogic::restoreGraceMs + 300);
            else if (step.startsWith ("pending"))
                pending = true;
            else if (step == "held")
                EXPECT_TRUE (logic->isHoldingConnections()) << "before the restore on its way ended";
            else if (step == "drop")
            {
                // As the processor ends a call that carried no state, on the host's thread.
                pending = false;
                std::thread ([&] { logic->restoreDiscarded(); }).join();
                kelvotest::pumpFor (50);
            }
            else if (step.startsWith ("restore") || step == "apply")
            {
                // As the processor applies a restore: the address changes while it is pending.
                pending = true;
                urlNode().setProperty ("value", step == "apply" ? b : url, nullptr);
                pending = false;
                logic->restoredStateApplied();
            }
        }

        EXPECT_EQ (player.calls, c.calls);
    }

    // Announced as the fake opens: once per connect, never for the station replaced unopened.
    logic.reset();
    juce::StringArray selected;
    kelvotest::pumpUntil ([&]
    {
        selected.clear();
        for (const auto& line : directory.getRequestLines())
            if (line.contains ("/notify/selected?"))
                selected.add (line);
        return selected.size() >= 12;
    }, 5000);
    kelvotest::pumpFor (300);
    const auto na = noticeLine ("selected?url=" + encode (a)), nb = noticeLine ("selected?url=" + encode (b));
    EXPECT_EQ (selected, strings ({ na, nb, nb, nb, na, nb, na, nb, nb, na, na, nb }));
}

// The paused station chosen again by the user plays again, resumed rather than reopened;
// a restore of the same state (undo, a host's A/B) leaves the pause alone.
TEST_F (LogicTest, ThePausedStationChosenAgainResumesUnlessARestoreChoseIt)
{
    start();
    bool restoring = false;
    logic->holdConnections ([&restoring] { return restoring; });
    logic->allowConnections();
    ASSERT_TRUE (kelvotest::pumpUntil ([this] { return ! logic->isHoldingConnections(); }, 10000));

    const juce::String a = "http://127.0.0.1:1/a";
    urlNode().setProperty ("value", a, nullptr);
    publish (1, a, "D");
    player.calls.clear();

    for (const bool byRestore : { true, false })
    {
        SCOPED_TRACE (byRestore ? "restored" : "chosen again");
        if (! player.paused)
            router.sendMessage ("notify/pause_play_pressed");
        ASSERT_TRUE (player.paused);

        restoring = byRestore;
        urlNode().sendPropertyChangeMessage ("value");
        restoring = false;

        EXPECT_EQ (player.paused, byRestore);
        EXPECT_EQ (logic->isTimerRunning (KelvoApplicationLogic::kDisconnectAfterLongPauseTimer), byRestore)
            << "the pause's disconnect goes with the pause";
    }
    EXPECT_EQ (player.calls, juce::StringArray()) << "nothing reopened";
}

// PAUSE goes by what the player itself is doing, not by the status copy that lags it: a
// station still opening (or just begun) is paused, not opened again, and PAUSE once more
// plays it; a failed or released station is connected again and plays, and the next
// PAUSE pauses it.
TEST_F (LogicTest, PauseFollowsThePlayerNotTheStatusCopy)
{
    start();
    const juce::String a = "http://127.0.0.1:1/a";
    struct Case { const char* name; int copy; bool stillConnected; juce::StringArray calls; bool paused; };
    const Case cases[] = {
        { "opening",                     0, true,  {},              true },
        { "playing",                     1, true,  {},              true },
        { "failed",                      2, false, { "connect " + a }, false },
        { "released after the pause",    3, false, { "connect " + a }, false },
        { "failed, copy still playing",  1, false, { "connect " + a }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        urlNode().setProperty ("value", "", nullptr);
        urlNode().setProperty ("value", a, nullptr);
        ASSERT_TRUE (player.isConnectedTo (a));
        publish (c.copy, a, "D");
        if (! c.stillConnected)
            player.connected.clear();
        player.calls.clear();

        router.sendMessage ("notify/pause_play_pressed");
        EXPECT_EQ (player.calls, c.calls);
        EXPECT_EQ (player.paused, c.paused);
        EXPECT_EQ (logic->isTimerRunning (KelvoApplicationLogic::kDisconnectAfterLongPauseTimer), c.paused);

        router.sendMessage ("notify/pause_play_pressed");
        EXPECT_EQ (player.paused, ! c.paused) << "the second PAUSE toggles";
        EXPECT_EQ (player.calls, c.calls) << "nothing more is opened";
    }
}

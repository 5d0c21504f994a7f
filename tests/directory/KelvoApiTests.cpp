/*
 * Drives KelvoApi against local StationDirectoryServer instances and checks what reaches the
 * server and what the user would see. setServer starts a version check followed by a station-list
 * download on a worker. Notices are sent only after consent, and replies set getListStatus.
 * Failures land in the shared SystemErrorBuffer pending queue. That queue and the app-data
 * cache.dat persist between tests, so the fixture empties and deletes them first. Results arrive
 * asynchronously, so tests poll with pumpUntil or pumpFor, and the deletion cases time how long
 * destroying a client takes against stopBoundMs.
 */
#include "api/KelvoApi.h"
#include "support/HangingConnectPort.h"
#include "support/HangingNameLookup.h"
#include "support/JuceTestEnvironment.h"
#include "support/StationDirectoryServer.h"

#include "wmk_core/system_functions/folders.h"
#include "wmk_core/utils/error_reporter.h"

#include <gtest/gtest.h>

#include <fstream>

using kelvotest::StationDirectoryServer;
using Reply = StationDirectoryServer::Reply;
using Mode = StationDirectoryServer::Mode;

namespace
{
    juce::String requestPath (const juce::String& line)
    {
        // Turns a logged line such as "GET /kelvo/source/list HTTP/1.1" into "/kelvo/source/list",
        // keeping any query string.
        return line.fromFirstOccurrenceOf ("GET ", false, false).upToFirstOccurrenceOf (" HTTP/", false, false);
    }

    juce::StringArray requestPaths (const StationDirectoryServer& server)
    {
        juce::StringArray paths;
        // Paths come out in the order in which the server logged the requests.
        for (const auto& line : server.getRequestLines())
            paths.add (requestPath (line));
        return paths;
    }

    // The pending records the user would see, emptied between tests.
    std::vector<wmk::ErrorRecord> takePendingErrors()
    {
        std::vector<wmk::ErrorRecord> records;
        auto& pending = wmk::SystemErrorBuffer::getInstance()->pending;
        // The loop treats a level of -1 from first() as an empty queue. Removing each copied
        // record is what moves first() on to the next one.
        for (auto r = pending.first(); r.level != -1; r = pending.first())
        {
            records.push_back (r);
            pending.remove (r);
        }
        return records;
    }

    // A usable-looking list of exactly `characters` code points (padding in an attribute).
    juce::String listOfLength (int characters)
    {
        const auto list = StationDirectoryServer::makeStationList ({ "Alpha" }, { "Rock" }, { "http://h/alpha" });
        const auto at = list.indexOf ("/>");
        // The inserted ` pad=""` adds seven characters besides the padding, which is why seven is
        // subtracted. For a 100-character list and a target of 1025, the attribute gets 918 'a's.
        const auto padCount = characters - list.length() - 7;
        return list.substring (0, at) + " pad=\"" + juce::String::repeatedString ("a", padCount) + "\"" + list.substring (at);
    }

    juce::MemoryBlock fileBytes (const juce::File& f)
    {
        juce::MemoryBlock mb;
        f.loadFileAsData (mb);
        return mb;
    }

    long residentKiB()
    {
        // Reads the VmRSS entry from the Linux proc file. It returns 0 when the file or the key is
        // missing, so memory deltas mean nothing elsewhere.
        std::ifstream status ("/proc/self/status");
        std::string key;
        while (status >> key)
        {
            if (key == "VmRSS:")
            {
                long kib = 0;
                status >> kib;
                return kib;
            }
        }
        return 0;
    }

    // Stopping the client takes milliseconds in every phase of a request.
    constexpr juce::uint32 stopBoundMs = 2000;

    struct KelvoApiTest : ::testing::Test
    {
        void SetUp() override
        {
            // Records and the cached list from an earlier test would otherwise show up in this
            // one's checks.
            takePendingErrors();
            wmk::getAppDataFolder().getChildFile ("cache.dat").deleteFile();
        }

        // Waits until the worker has served n requests and the status settled on `status`.
        bool waitForStatus (const KelvoApi& api, const juce::String& status, int timeoutMs = 10000)
        {
            // Only the status is polled. The result is false if it has not matched after
            // timeoutMs.
            return kelvotest::pumpUntil ([&] { return api.getListStatus() == status; }, timeoutMs);
        }

        // Each test gets its own server. Cases that need different replies start a fresh one per
        // row.
        StationDirectoryServer server;
    };
}

TEST_F (KelvoApiTest, SetServerChecksTheVersionThenFetchesTheListOneAtATime)
{
    // A slow version check: a list requested beside it would overlap it.
    server.setReply ("/kelvo/confirm_supported_version", { "Ok", StationDirectoryServer::Mode::normal, 300 });
    KelvoApi api;
    api.setServer (server.getServerAddress(), "1.2.0");

    ASSERT_TRUE (server.waitForRequests (2, 10000));
    EXPECT_EQ (requestPaths (server),
               juce::StringArray ({ "/kelvo/confirm_supported_version?version=1.2.0", "/kelvo/source/list" }));
    EXPECT_EQ (server.getPeakConnections(), 1);
}

TEST_F (KelvoApiTest, NoticesCarryTheirParametersEncodedAndWithoutCredentials)
{
    struct Case
    {
        std::function<void (KelvoApi&)> call;
        juce::String expected;
    };

    // The rows show that parameters are percent-encoded, with '(' ')' and '~' left as they are.
    // Empty fields appear as bare keys, and the "u:pw@" credentials are removed from the selected
    // URL.
    const std::vector<Case> cases {
        { [] (KelvoApi& a) { a.notifySuccess ("N", "http://h/s", "", ""); },
          "/kelvo/source/notify/success?name=N&url=http%3A%2F%2Fh%2Fs&description&category" },
        { [] (KelvoApi& a) { a.notifySelected ("http://u:pw@h:8000/a b"); },
          "/kelvo/source/notify/selected?url=http%3A%2F%2Fh%3A8000%2Fa%20b" },
        { [] (KelvoApi& a) { a.notifyCategory ("http://h/s", "Jazz 10"); },
          "/kelvo/source/notify/category?url=http%3A%2F%2Fh%2Fs&category=Jazz%2010" },
        { [] (KelvoApi& a) { a.notifyFailure ("http://h/(x)~"); },
          "/kelvo/source/notify/failure?url=http%3A%2F%2Fh%2F(x)~" },
    };

    for (const auto& c : cases)
    {
        // A fresh server per row makes requests 0 and 1 the startup pair, so 2 and 3 are the two
        // identical notices.
        StationDirectoryServer fresh;
        KelvoApi api;
        api.setSendConnectionData (true);
        api.setServer (fresh.getServerAddress(), "1.2.0");
        c.call (api);
        c.call (api);

        ASSERT_TRUE (fresh.waitForRequests (4, 10000)) << c.expected;
        const auto paths = requestPaths (fresh);
        EXPECT_EQ (paths[2], c.expected);
        // A second notice starts again from the bare endpoint.
        EXPECT_EQ (paths[3], c.expected);
        // A single "url=" shows that the second notice did not append to the first one's
        // parameters.
        EXPECT_EQ (paths[3].indexOf ("url="), paths[3].lastIndexOf ("url="));
    }
}

TEST_F (KelvoApiTest, NoNoticeLeavesWithoutConsentOrWithoutACategory)
{
    KelvoApi api;
    api.setServer (server.getServerAddress(), "1.2.0");
    ASSERT_TRUE (server.waitForRequests (2, 10000));

    // These four go out before consent is given, and the category notice after consent has an
    // empty category, so none of them may be sent.
    api.notifySelected ("http://h/s");
    api.notifyFailure ("http://h/s");
    api.notifySuccess ("N", "http://h/s", "d", "c");
    api.notifyCategory ("http://h/s", "Rock");

    api.setSendConnectionData (true);
    api.notifyCategory ("http://h/s", "");

    // Gives the worker time to send anything wrongly queued. Only the version check and the list
    // request may appear.
    kelvotest::pumpFor (500);
    EXPECT_EQ (server.getRequestLines().size(), 2);
}

TEST_F (KelvoApiTest, ListStatusFollowsTheLastNoticeReply)
{
    struct Case
    {
        juce::String reply;
        bool refused;
        juce::String expected;
    };

    const auto refusedPort = StationDirectoryServer::unusedPort();
    // A reply containing "Ok" anywhere counts as Ok. Other text is quoted up to its first 500
    // characters. A refused connection reports the full notice URL.
    const std::vector<Case> cases {
        { "Ok", false, "Ok" },
        { "xxOkxx", false, "Ok" },
        { "nope", false, "Network or server error (nope network error)" },
        // A long rejection is quoted in part only, as it goes into the status and a trace line.
        { juce::String::repeatedString ("n", 200000), false,
          "Network or server error (" + juce::String::repeatedString ("n", 500) + " network error)" },
        { {}, true,
          "Network or server error (could not create inStream for http://127.0.0.1:" + juce::String (refusedPort)
              + "/kelvo/source/notify/selected)" },
    };

    for (const auto& c : cases)
    {
        StationDirectoryServer fresh;
        fresh.setBody ("/kelvo/source/notify/selected", c.reply);
        KelvoApi api;
        api.setSendConnectionData (true);
        // The refused row points at a port obtained from unusedPort(), so the connection fails.
        api.setServer (c.refused ? "http://127.0.0.1:" + juce::String (refusedPort) : fresh.getServerAddress(), "1.2.0");
        api.notifySelected ("http://h/s");
        EXPECT_TRUE (waitForStatus (api, c.expected)) << c.reply << " -> " << api.getListStatus();
    }
}

TEST_F (KelvoApiTest, VersionReplyIsShownOnlyWhenItIsNotOk)
{
    const juce::String longReply = juce::String::repeatedString ("v", 2000);
    struct Case
    {
        juce::String reply;
        bool closedPort;
        juce::String shown;   // "" when nothing is queued for the user
    };

    // Only a version reply that is not "Ok" is queued for the user, at level 2 and cut to 500
    // characters. An empty reply or a closed port queues nothing.
    const std::vector<Case> cases {
        { "Ok", false, {} },
        { "Update needed**Version 1.2.0 is no longer supported", false,
          "Update needed**Version 1.2.0 is no longer supported" },
        { longReply, false, longReply.substring (0, 500) },
        { {}, false, {} },
        { {}, true, {} },
    };

    for (const auto& c : cases)
    {
        StationDirectoryServer fresh;
        fresh.setBody ("/kelvo/confirm_supported_version", c.reply);
        {
            // The client is destroyed inside this scope before the records are taken, so all its
            // output has been queued by then.
            KelvoApi api;
            api.setServer (c.closedPort ? "http://127.0.0.1:" + juce::String (StationDirectoryServer::unusedPort())
                                        : fresh.getServerAddress(),
                           "1.2.0");
            // Waits until the list download has finished, either with a status starting "Ok" or
            // with an error naming source/list. The extra 200 ms lets any queued record arrive.
            kelvotest::pumpUntil ([&] { return api.getListStatus().startsWith ("Ok")
                                            || api.getListStatus().contains ("source/list"); },
                                  10000);
            kelvotest::pumpFor (200);
        }

        const auto records = takePendingErrors();
        if (c.shown.isEmpty())
        {
            EXPECT_TRUE (records.empty()) << c.reply;
        }
        else
        {
            ASSERT_EQ (records.size(), 1u) << c.reply;
            EXPECT_EQ (records[0].level, 2);
            EXPECT_EQ (records[0].text, c.shown);
        }
    }
}

TEST_F (KelvoApiTest, OnlyAUsableDownloadReplacesTheCache)
{
    const auto cacheList = StationDirectoryServer::defaultStationList();

    struct Case
    {
        const char* what;
        juce::String body;
        bool usable;
    };

    // The first three rows show that a list must exceed 1,024 code points: 1,025 passes, and 1,024
    // fails even when one 'a' becomes a two-byte ä. The other rows are rejected whatever their
    // length: a page without a usable root, a DOCTYPE, or a root with no station.
    const std::vector<Case> cases {
        { "1,025 characters", listOfLength (1025), true },
        { "1,024 characters", listOfLength (1024), false },
        { "1,024 code points in 1,025 bytes", listOfLength (1024).replaceFirstOccurrenceOf ("a", juce::String::fromUTF8 ("\xc3\xa4")), false },
        { "an HTML page", "<html><head><meta charset=\"utf-8\"><title>Sign in</title></head><body>"
                              + juce::String::repeatedString ("<p>Please sign in<br></p>", 120) + "<!-- <root --></body></html>", false },
        { "a DOCTYPE", "<!DOCTYPE root>" + StationDirectoryServer::defaultStationList(), false },
        { "no station", "<root>" + juce::String::repeatedString (" ", 2000) + "</root>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StationDirectoryServer fresh;
        fresh.setBody ("/kelvo/source/list", c.body);

        KelvoApi api;
        // The cache is seeded and its bytes are kept, to prove that a rejected download leaves it
        // untouched.
        kelvotest::writeStationCache (api.getCacheFile(), cacheList);
        const auto cacheBefore = fileBytes (api.getCacheFile());

        api.setServer (fresh.getServerAddress(), "1.2.0");
        ASSERT_TRUE (fresh.waitForRequests (2, 10000));
        kelvotest::pumpUntil ([&] { return api.getListStatus() != "Network or server error [b] (Ok network error)"
                                        && api.getListStatus() != "Not Started"; }, 10000);
        kelvotest::pumpFor (100);

        // The fresh download that getStationList() queues is held, so its status cannot
        // overwrite the one under test.
        fresh.setReply ("/kelvo/source/list", Reply { {}, Mode::neverAnswer });
        const auto list = api.getStationList();
        ASSERT_NE (list, nullptr);

        if (c.usable)
        {
            EXPECT_EQ (api.getListStatus(), "Ok");
            EXPECT_EQ (list->getChildElement (0)->getStringAttribute ("name"), "Alpha");

            const auto bytes = fileBytes (api.getCacheFile());
            ASSERT_GT (bytes.getSize(), 2u);
            // The cache is stored compressed. It must start with the expected two header bytes and
            // inflate in zlib format to the body plus its terminating zero, which accounts for the
            // + 1.
            EXPECT_EQ ((unsigned char) bytes[0], 0x78);
            EXPECT_EQ ((unsigned char) bytes[1], 0x9c);

            juce::MemoryInputStream in (bytes, false);
            juce::GZIPDecompressorInputStream zip (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
            juce::MemoryBlock inflated;
            zip.readIntoMemoryBlock (inflated);
            juce::MemoryBlock expected (c.body.toRawUTF8(), c.body.getNumBytesAsUTF8() + 1);
            EXPECT_EQ (inflated, expected);
        }
        else
        {
            // A rejected download falls back to the seeded cache, whose first station is "Default
            // Tones".
            EXPECT_EQ (api.getListStatus(), "Unavailable - using cache");
            EXPECT_EQ (list->getChildElement (0)->getStringAttribute ("name"), "Default Tones");
            EXPECT_EQ (fileBytes (api.getCacheFile()), cacheBefore);
        }
    }
}

TEST_F (KelvoApiTest, WithoutCacheOrNetworkTheWaitTimerReportsOnceThenTellsListenersOnce)
{
    KelvoApi api;
    api.setServer ("http://127.0.0.1:" + juce::String (StationDirectoryServer::unusedPort()), "1.2.0");
    kelvotest::pumpUntil ([&] { return api.getListStatus().contains ("source/list"); }, 10000);

    // With no cache and a refused port, there is no list, the status is "Unavailable", and the
    // client keeps waiting for a cache.
    EXPECT_EQ (api.getStationList(), nullptr);
    EXPECT_EQ (api.getListStatus(), "Unavailable");
    EXPECT_TRUE (api.isWaitingForCache());
    takePendingErrors();

    // The first tick queues exactly one level-2 message, and the second tick queues none.
    api.timerCallback (KelvoApi::cacheWaitTimer);
    auto records = takePendingErrors();
    ASSERT_EQ (records.size(), 1u);
    EXPECT_EQ (records[0].level, 2);
    EXPECT_TRUE (records[0].text.startsWith ("The Kelvo station list could not be downloaded. It may be a network problem."));

    api.timerCallback (KelvoApi::cacheWaitTimer);
    EXPECT_TRUE (takePendingErrors().empty());

    struct Counting : KelvoApi::Listener
    {
        std::function<void()> onCall;
        int calls = 0;
        void initialKelvoStationDownloadCompleted() override { ++calls; if (onCall) onCall(); }
    };
    std::vector<int> order;
    Counting first, second;
    first.onCall = [&] { order.push_back (1); };
    // The second listener removes itself during its own callback, and a null listener is added.
    // The expected order {2, 1} shows that the later-added listener runs first and that the
    // removal does not skip the other one.
    second.onCall = [&] { order.push_back (2); api.removeListener (&second); };
    api.addListener (&first);
    api.addListener (&second);
    api.addListener (nullptr);

    // A usable list compresses well below 1,023 bytes: the tick must still find it.
    kelvotest::writeStationCache (api.getCacheFile(), StationDirectoryServer::defaultStationList());
    // A size threshold near 1 KiB must not hide this small compressed cache from the tick.
    ASSERT_LT (api.getCacheFile().getSize(), 1023);

    api.timerCallback (KelvoApi::cacheWaitTimer);
    EXPECT_EQ (order, (std::vector<int> { 2, 1 }));
    // Once the tick has found the cache, the client stops waiting.
    EXPECT_FALSE (api.isWaitingForCache());
    api.removeListener (&first);
}

TEST_F (KelvoApiTest, CorruptOrOversizedCacheCountsAsNone)
{
    const auto file = wmk::getAppDataFolder().getChildFile ("cache.dat");
    const auto usable = StationDirectoryServer::defaultStationList();

    kelvotest::writeStationCache (file, usable);
    // A cache that is written whole reads back unchanged. Each following case must read as an
    // empty string: cut in half, not compressed, or inflating past the limit.
    EXPECT_EQ (KelvoApi::readCache (file), usable);

    juce::MemoryBlock truncated = fileBytes (file);
    truncated.setSize (truncated.getSize() / 2);
    file.replaceWithData (truncated.getData(), truncated.getSize());
    EXPECT_TRUE (KelvoApi::readCache (file).isEmpty());

    file.replaceWithText ("not compressed at all");
    EXPECT_TRUE (KelvoApi::readCache (file).isEmpty());

    // Inflates past 4 MiB: refused without holding it all.
    kelvotest::writeStationCache (file, juce::String::repeatedString ("x", 5 * 1024 * 1024));
    EXPECT_TRUE (KelvoApi::readCache (file).isEmpty());
}

TEST_F (KelvoApiTest, HostileServersCannotHoldTheWorkerOrFillMemory)
{
    {
        // The list reply never ends. The status must report it as too large, and resident memory
        // may grow by less than 32 MiB (32 * 1024 KiB).
        server.setReply ("/kelvo/source/list", Reply { {}, Mode::endlessBody });
        KelvoApi api;
        const auto before = residentKiB();
        api.setServer (server.getServerAddress(), "1.2.0");
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return api.getListStatus().startsWith ("Network or server error [b] (reply too large"); }, 30000))
            << api.getListStatus();
        EXPECT_LT (residentKiB() - before, 32 * 1024);
    }

    {
        StationDirectoryServer silent;
        silent.setReply ("/kelvo/confirm_supported_version", Reply { {}, Mode::neverAnswer });
        auto api = std::make_unique<KelvoApi>();
        api->setServer (silent.getServerAddress(), "1.2.0");
        // Waits until the unanswered version check is in flight. The reset must then return within
        // stopBoundMs.
        ASSERT_TRUE (silent.waitForRequests (1, 10000));

        const auto started = juce::Time::getMillisecondCounter();
        api.reset();
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, stopBoundMs);
    }
}

// Deleting the client never waits for the network, whatever its worker waits for: a
// name server that never answers, a connect whose packets are dropped, or a server
// that accepts and never replies or never stops. A delete takes milliseconds; the
// bound leaves room for two oversubscribed cores and is far below the 30 s connection
// time-out or the lookup (for as long as it hangs) a wait sat out. The worker ends
// because it was asked to: a thread killed by a time-out inside libcurl would abort
// the host.
TEST_F (KelvoApiTest, DeletingTheClientNeverWaitsForTheNetwork)
{
    enum class Hang { lookup, connect, reply };
    // requests is how many requests must arrive before the delete: one for the version cases,
    // whose queued list has not been sent yet, and two for the list cases. delayMs, 1300 in the
    // "for a while" rows, keeps the hang going for over a second first.
    const struct { const char* what; Hang hang; const char* path; Mode mode; int requests; int delayMs; } cases[] = {
        { "name lookup",                             Hang::lookup,  nullptr, Mode::normal, 0, 0 },
        { "name lookup for a while",                 Hang::lookup,  nullptr, Mode::normal, 0, 1300 },
        { "connect",                                 Hang::connect, nullptr, Mode::normal, 0, 0 },
        { "connect for a while",                     Hang::connect, nullptr, Mode::normal, 0, 1300 },
        { "version check unanswered, list queued",   Hang::reply, "/kelvo/confirm_supported_version", Mode::neverAnswer, 1, 0 },
        { "version check unanswered for a while",    Hang::reply, "/kelvo/confirm_supported_version", Mode::neverAnswer, 1, 1300 },
        { "list unanswered",                         Hang::reply, "/kelvo/source/list",               Mode::neverAnswer, 2, 300 },
        { "list endless",                            Hang::reply, "/kelvo/source/list",               Mode::endlessBody, 2, 300 },
    };

    kelvotest::HangingConnectPort hangingConnect;
    ASSERT_TRUE (hangingConnect.connectsHang());
    kelvotest::HangingNameLookup lookups;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StationDirectoryServer holding;
        if (c.path != nullptr)
            holding.setReply (c.path, Reply { {}, c.mode });

        // The lookup rows use a name under .test that HangingNameLookup holds. The connect rows
        // use a port whose connects hang, and the reply rows use the holding server.
        const auto address = c.hang == Hang::lookup  ? "http://directory.hang.test:" + juce::String (holding.getPort())
                           : c.hang == Hang::connect ? hangingConnect.getAddress()
                                                     : holding.getServerAddress();
        // Baselines, so that the waits below see a hang started by this client and not by an
        // earlier row.
        const auto lookupsBefore = kelvotest::HangingNameLookup::started();
        const auto connectsBefore = hangingConnect.pendingConnects();

        auto api = std::make_unique<KelvoApi>();
        api->setServer (address, "1.2.0");
        api->setSendConnectionData (true);
        // The extra queued notice means the delete must also drop work that has not started.
        api->notifyCategory ("http://h/station", "Rock");   // one more job queued behind

        if (c.hang == Hang::lookup)
        {
            ASSERT_TRUE (kelvotest::pumpUntil ([&] { return kelvotest::HangingNameLookup::started() > lookupsBefore; }, 10000));
        }
        else if (c.hang == Hang::connect)
        {
            ASSERT_TRUE (kelvotest::pumpUntil ([&] { return hangingConnect.pendingConnects() > connectsBefore; }, 10000));
        }
        else
        {
            ASSERT_TRUE (holding.waitForRequests (c.requests, 10000));
        }
        juce::Thread::sleep (c.delayMs);

        const auto started = juce::Time::getMillisecondCounter();
        api.reset();
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, stopBoundMs);
    }
}

// Other instances' requests are not held up while one client is stuck in a lookup or a
// connect, nor while it is being deleted.
TEST_F (KelvoApiTest, AnotherClientsRequestsGoOnWhileOneIsStuck)
{
    kelvotest::HangingConnectPort hangingConnect;
    ASSERT_TRUE (hangingConnect.connectsHang());
    kelvotest::HangingNameLookup lookups;

    // Both a stuck name lookup and a stuck connect are tried. In each case, the other client
    // against the working server must complete both startup requests and reach "Ok".
    for (const auto& stuckAddress : { "http://directory.hang.test:" + juce::String (server.getPort()), hangingConnect.getAddress() })
    {
        SCOPED_TRACE (stuckAddress);
        const auto before = server.getRequestLines().size();

        auto stuck = std::make_unique<KelvoApi>();
        stuck->setServer (stuckAddress, "1.2.0");

        KelvoApi other;
        other.setServer (server.getServerAddress(), "1.2.0");
        ASSERT_TRUE (server.waitForRequests (before + 2, 10000));
        EXPECT_TRUE (waitForStatus (other, "Ok")) << other.getListStatus();

        const auto started = juce::Time::getMillisecondCounter();
        stuck.reset();
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, stopBoundMs);

        // getStationList queues a fresh download. A third request arriving after the stuck client
        // is deleted shows that the worker of the other client still runs.
        other.getStationList();
        EXPECT_TRUE (server.waitForRequests (before + 3, 10000));
    }
}

TEST_F (KelvoApiTest, RedirectsAreFollowedAtMostTwice)
{
    StationDirectoryServer one, chain;
    one.setReply ("/kelvo/source/list", Reply { one.getServerAddress() + "/moved", Mode::redirect });
    one.setBody ("/moved", StationDirectoryServer::defaultStationList());
    {
        KelvoApi api;
        api.setServer (one.getServerAddress(), "1.2.0");
        EXPECT_TRUE (waitForStatus (api, "Ok"));
        // One redirect is followed: the version check, the list, and "/moved" make three requests.
        EXPECT_EQ (one.getRequestLines().size(), 3);
    }

    chain.setReply ("/kelvo/source/list", Reply { chain.getServerAddress() + "/r1", Mode::redirect });
    chain.setReply ("/r1", Reply { chain.getServerAddress() + "/r2", Mode::redirect });
    chain.setReply ("/r2", Reply { chain.getServerAddress() + "/r3", Mode::redirect });
    chain.setBody ("/r3", StationDirectoryServer::defaultStationList());
    {
        KelvoApi api;
        api.setServer (chain.getServerAddress(), "1.2.0");
        ASSERT_TRUE (chain.waitForRequests (4, 10000));
        // The 500 ms leaves time for a fifth request to "/r3" to show up if a third redirect were
        // followed.
        kelvotest::pumpFor (500);
        // The version check, then the list and two redirects; the third is not followed.
        EXPECT_EQ (chain.getRequestLines().size(), 4);
    }
}

TEST_F (KelvoApiTest, ServersThatAreNotWebAddressesAreNeverContacted)
{
    // A file URL, an ftp URL pointing at the test server's own port, and an empty server must each
    // fail with the "could not create inStream for" status. No request may reach the server.
    for (const auto& s : juce::StringArray { "file:///etc", "ftp://127.0.0.1:" + juce::String (server.getPort()), juce::String() })
    {
        KelvoApi api;
        api.setSendConnectionData (true);
        api.setServer (s, "1.2.0");
        api.notifySelected ("http://h/s");
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return api.getListStatus().contains ("could not create inStream for"); }, 5000)) << s;
    }
    kelvotest::pumpFor (200);
    EXPECT_EQ (server.getRequestLines().size(), 0);
}

TEST (KelvoApiCredentials, AreStrippedFromEveryAddress)
{
    // Only user info before the host is removed. An '@' in the path or query stays, and text
    // without a scheme is returned unchanged.
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "http://u:p@h/x", "http://h/x" },
        { "http://u:pw@h:8000/a b", "http://h:8000/a b" },
        { "https://user@h/x?y=@z", "https://h/x?y=@z" },
        { "http://h/x@y", "http://h/x@y" },
        { "http://h", "http://h" },
        { "no scheme@host", "no scheme@host" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (KelvoApi::withoutCredentials (in), out) << in;
}

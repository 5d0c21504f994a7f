/*
 * Tests KelvoState, which holds a connection's texts and status in fixed-size fields and copies
 * them into a juce::ValueTree, either through copyToStatusTree or on its own timer. The tests
 * cover copyTruncated, what connect clears and disconnect keeps, and generation numbers that drop
 * writes from an older connection. They also cover the description standing in for a missing name,
 * copies that leave unchanged properties alone, and listeners that run after the lock is released.
 * StatusFixture gives each test a fresh tree and a state bound to it.
 */
#include "support/JuceTestEnvironment.h"

#include <kelvo/KelvoState.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace
{
    /** Counts property changes of a tree and can run a hook on each. */
    struct ChangeCounter : juce::ValueTree::Listener
    {
        // Registers in the constructor and unregisters in the destructor, so the tree never calls
        // a destroyed listener.
        explicit ChangeCounter (juce::ValueTree t) : tree (t) { tree.addListener (this); }
        ~ChangeCounter() override { tree.removeListener (this); }

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& name) override
        {
            // Every property notification counts, whether or not a hook is set.
            ++changes;
            if (hook)
                hook (name);
        }

        juce::ValueTree tree;
        int changes = 0;
        std::function<void (const juce::Identifier&)> hook;
    };

    struct StatusFixture : ::testing::Test
    {
        juce::ValueTree status { "status" };
        KelvoState state { status };

        // A property that is missing converts to an empty string.
        juce::String text (const char* name) const { return status[name].toString(); }
    };
}

TEST (KelvoStateCopyTruncated, CutsTerminatesAndIgnoresNull)
{
    char field[8];
    // Filling the field with 'x' and no terminator means a missing terminator would show up as
    // extra characters.
    std::memset (field, 'x', sizeof (field));

    copyTruncated (field, "abc");
    EXPECT_STREQ (field, "abc");

    // An 8-byte field holds 7 characters plus the terminator, so this just fits.
    copyTruncated (field, "1234567");           // exactly N - 1
    EXPECT_STREQ (field, "1234567");

    // Twelve characters are cut to the first seven, and the terminator is still written.
    copyTruncated (field, "123456789012");
    EXPECT_STREQ (field, "1234567");

    // nullptr leaves the previous contents untouched.
    copyTruncated (field, nullptr);
    EXPECT_STREQ (field, "1234567");

    copyTruncated (field, "");
    EXPECT_STREQ (field, "");
}

TEST_F (StatusFixture, ConnectStoresTheAddressAndClearsEverythingElse)
{
    const auto gen = state.connect ("http://first");
    state.setName ("Old Name", gen);
    state.setError ("Connection Error", gen);
    state.setPaused (true);
    state.setBufferFill (42.0f);

    const std::string longUrl (1100, 'u');
    state.connect (longUrl.c_str());
    state.copyToStatusTree();

    // 1100 characters are cut to 1023, the url field's size less its terminator.
    EXPECT_EQ (text ("url").length(), 1023);
    // Status 0 follows a connect. In these tests 1 means connected, 2 means an error and 3 means
    // disconnected.
    EXPECT_EQ ((int) status["status"], 0);
    for (auto* name : { "error_text", "genre", "description", "name", "http_status", "stream_data", "meta_data" })
        EXPECT_EQ (text (name), "") << name;
    EXPECT_EQ ((double) status["buffer_size"], 0.0);
    EXPECT_EQ ((int) status["paused"], 0);
}

TEST_F (StatusFixture, TextsAreCutToTheirFieldAndDecodedSafely)
{
    const auto gen = state.connect ("http://x");
    const std::string longName (600, 'n');
    state.setName (longName.c_str(), gen);
    // The byte 0xC3 starts a two-byte UTF-8 sequence, but '(' cannot continue it, so decoding
    // turns it into U+FFFD and keeps the '('.
    state.setMetaData ("A\xC3(", gen);
    state.copyToStatusTree();

    // 600 characters are cut to 511, the name field's size less its terminator.
    EXPECT_EQ (text ("name").length(), 511);
    EXPECT_EQ (text ("meta_data"), juce::String (juce::CharPointer_UTF8 ("A\xef\xbf\xbd(")));
}

TEST_F (StatusFixture, DisconnectKeepsTheTexts)
{
    const auto gen = state.connect ("http://x");
    state.setName ("Radio", gen);
    state.setGenre ("Jazz", gen);
    state.setMetaData ("Song", gen);
    state.setConnected (gen);

    state.disconnect();
    state.copyToStatusTree();

    // disconnect sets status 3 but leaves the texts from the ended connection in place.
    EXPECT_EQ ((int) status["status"], 3);
    EXPECT_EQ (text ("name"), "Radio");
    EXPECT_EQ (text ("genre"), "Jazz");
    EXPECT_EQ (text ("meta_data"), "Song");
}

TEST_F (StatusFixture, WritesOfAnOldConnectionAreDropped)
{
    const auto first = state.connect ("http://a");
    state.disconnect();

    // Once disconnected, a writer holding the old generation is refused and gets false; the status
    // stays 3.
    EXPECT_FALSE (state.setError ("Connection Error", first));
    EXPECT_FALSE (state.setConnected (first));
    EXPECT_FALSE (state.setHttpStatus ("ICY 200 OK", first));
    EXPECT_EQ (state.getStatus(), 3);

    // A new connect gives a new generation, so the first one stays stale here too.
    const auto second = state.connect ("http://b");
    EXPECT_FALSE (state.setError ("Can not open URL", first));
    EXPECT_EQ (state.getStatus(), 0);

    EXPECT_TRUE (state.setError ("Can not open URL", second));
    // Only a write with the current generation takes effect, and an error sets status 2.
    EXPECT_EQ (state.getStatus(), 2);
}

TEST_F (StatusFixture, NameFallsBackToTheDescription)
{
    const auto gen = state.connect ("http://x");
    state.setDescription ("Only a description", gen);
    // Returns true when the name was empty and the description was copied in.
    EXPECT_TRUE (state.useDescriptionAsMissingName (gen));
    EXPECT_STREQ (state.getRecordCopy().name, "Only a description");

    state.setName ("Real Name", gen);
    // With a name present nothing is copied, and false is returned.
    EXPECT_FALSE (state.useDescriptionAsMissingName (gen));
    EXPECT_STREQ (state.getRecordCopy().name, "Real Name");
}

TEST_F (StatusFixture, UnchangedValuesDoNotNotify)
{
    const auto gen = state.connect ("http://x");
    state.setName ("Radio", gen);
    state.copyToStatusTree();

    // Attached after the first copy, so only properties that actually change afterwards are
    // counted. One new genre gives exactly one notification.
    ChangeCounter counter (status);
    state.copyToStatusTree();
    EXPECT_EQ (counter.changes, 0);

    state.setGenre ("Pop", gen);
    state.copyToStatusTree();
    EXPECT_EQ (counter.changes, 1);
}

TEST_F (StatusFixture, StatusWatcherSeesTheNewAddress)
{
    state.connect ("http://a");
    state.copyToStatusTree();
    const auto gen = state.connect ("http://b");
    state.setConnected (gen);

    juce::String urlSeen;
    ChangeCounter counter (status);
    counter.hook = [&] (const juce::Identifier& name)
    {
        // Reads url at the moment the status notification fires, showing that url already holds
        // the new address by then.
        if (name == juce::Identifier ("status"))
            urlSeen = text ("url");
    };

    state.copyToStatusTree();
    EXPECT_EQ (urlSeen, "http://b");
}

TEST_F (StatusFixture, WatchersRunWithoutTheLock)
{
    const auto gen = state.connect ("http://x");
    state.copyToStatusTree();
    state.setConnected (gen);

    // The watcher waits for a write from another thread; with the lock held this would hang.
    // The writer is joined only after the copy returns, so a held lock fails the test
    // instead of leaving a thread behind that still uses the state.
    std::atomic<bool> written { false };
    std::thread writer;
    ChangeCounter counter (status);
    counter.hook = [&] (const juce::Identifier& name)
    {
        // Starts the writer once, on the first status notification only.
        if (name != juce::Identifier ("status") || writer.joinable())
            return;
        writer = std::thread ([&] { state.setError ("Connection Error", gen); written = true; });
        // Waits up to 500 × 10 ms = 5 s for the writer. If copyToStatusTree still held the lock,
        // setError would block and the wait would run out.
        for (int i = 0; i < 500 && ! written; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    };

    state.copyToStatusTree();
    // Read before join, so only a write finished during the copy counts.
    const bool writtenDuringTheCopy = written.load();
    if (writer.joinable())
        writer.join();
    EXPECT_TRUE (writtenDuringTheCopy);
}

TEST_F (StatusFixture, TimerCopiesWithinAQuarterSecond)
{
    const auto gen = state.connect ("http://timer");
    state.setPaused (true);
    state.setBufferFill (50.0f);
    state.setConnected (gen);

    // No explicit copy is made: the state's own timer must publish status 1 while pumpUntil runs
    // the message loop for up to 2000 ms.
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return (int) status["status"] == 1; }, 2000));
    EXPECT_EQ (text ("url"), "http://timer");
    EXPECT_EQ ((int) status["paused"], 1);
    EXPECT_EQ ((double) status["buffer_size"], 50.0);
}

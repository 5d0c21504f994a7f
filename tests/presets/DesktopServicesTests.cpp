/*
 * Tests DesktopServices under GLib and GIO. It moves files and folders to the freedesktop trash
 * under the test's HOME, reveals entries and opens web pages through a replaceable
 * DesktopLauncher, stacks scoped overrides of the global instance, and shuts down while launcher
 * calls are running or queued. RecordingLauncher stands in for the desktop, logging each call
 * under a mutex because launcher calls run on a worker thread, and waitForCalls pumps the message
 * loop until the calls arrive.
 */
#include "wmk_core/system_functions/desktop_services.h"
#include "support/JuceTestEnvironment.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

using wmk::DesktopLauncher;
using wmk::DesktopServices;

namespace
{
    // Builds the URI for a path the way GIO escapes it, so expectations match exactly, and frees
    // both GLib objects before returning.
    juce::String gioUri (const juce::File& f)
    {
        auto* file = g_file_new_for_path (f.getFullPathName().toRawUTF8());
        auto* text = g_file_get_uri (file);
        juce::String uri (juce::String::fromUTF8 (text));
        g_free (text);
        g_object_unref (file);
        return uri;
    }

    juce::File testHome()
    {
        return juce::File (juce::String::fromUTF8 (std::getenv ("HOME")));
    }

    class RecordingLauncher final : public DesktopLauncher
    {
    public:
        struct Call { juce::String kind; juce::StringArray args; };

        explicit RecordingLauncher (bool showSucceeds) : showResult (showSucceeds) {}

        // Returns the result chosen at construction, so a test can force the reveal to fall back.
        bool showItems (const juce::StringArray& uris) override
        {
            record ({ "showItems", uris });
            return showResult;
        }

        bool launchDefaultForUri (const juce::String& uri) override
        {
            record ({ "launch", juce::StringArray (uri) });
            return true;
        }

        std::vector<Call> calls() const
        {
            std::lock_guard<std::mutex> lock (mutex);
            return recorded;
        }

        // Pumps the message loop for up to 2000 ms until at least n calls have been recorded.
        bool waitForCalls (size_t n) const
        {
            return kelvotest::pumpUntil ([&] { return calls().size() >= n; }, 2000);
        }

    private:
        void record (Call c)
        {
            std::lock_guard<std::mutex> lock (mutex);
            recorded.push_back (std::move (c));
        }

        const bool showResult;
        // mutable so that the const calls() can lock it.
        mutable std::mutex mutex;
        std::vector<Call> recorded;
    };
}

TEST (DesktopServices, TrashWritesRestorableEntriesInAFreshHome)
{
    // With XDG_DATA_HOME unset, the trash directory under the freedesktop trash layout is
    // HOME/.local/share/Trash.
    ASSERT_EQ (std::getenv ("XDG_DATA_HOME"), nullptr);
    const auto home = testHome();
    ASSERT_EQ (juce::String::fromUTF8 (g_get_home_dir()), home.getFullPathName())
        << "GLib must see the test HOME";

    const auto trash = home.getChildFile (".local/share/Trash");
    // Removing .local as well means moveToTrash must create the whole trash directory tree itself.
    trash.deleteRecursively();
    home.getChildFile (".local").deleteRecursively();
    ASSERT_FALSE (trash.exists());

    const auto library = home.getChildFile ("library");
    const auto preset = library.getChildFile ("Pad 1.preset");
    // The space in the file name and the '#' in the folder name test the escaping of the Path line
    // in .trashinfo.
    const auto bank = library.getChildFile ("Bank #2");
    ASSERT_TRUE (bank.getChildFile ("inner.preset").create().wasOk());
    ASSERT_TRUE (preset.replaceWithText ("first"));

    DesktopServices services;
    ASSERT_TRUE (services.moveToTrash (preset).wasOk());
    ASSERT_TRUE (services.moveToTrash (bank).wasOk());

    EXPECT_FALSE (preset.exists());
    EXPECT_FALSE (bank.exists());
    EXPECT_EQ (trash.getChildFile ("files/Pad 1.preset").loadFileAsString(), "first");
    EXPECT_TRUE (trash.getChildFile ("files/Bank #2/inner.preset").existsAsFile());

    for (auto& original : { preset, bank })
    {
        // Each trashed item needs an info/<name>.trashinfo file next to its copy under files.
        const auto info = trash.getChildFile ("info").getChildFile (original.getFileName() + ".trashinfo");
        ASSERT_TRUE (info.existsAsFile()) << info.getFullPathName();

        juce::StringArray lines;
        lines.addLines (info.loadFileAsString());
        // The Path line follows the "[Trash Info]" header; once GLib undoes its percent-escaping
        // it must equal the original absolute path.
        const auto pathLine = lines[lines.indexOf ("[Trash Info]") + 1];
        ASSERT_TRUE (pathLine.startsWith ("Path="));
        auto* decoded = g_uri_unescape_string (pathLine.fromFirstOccurrenceOf ("Path=", false, false).toRawUTF8(), nullptr);
        EXPECT_EQ (juce::String::fromUTF8 (decoded), original.getFullPathName());
        g_free (decoded);
    }

    // A second entry of the same name must not overwrite the first in the trash.
    ASSERT_TRUE (preset.replaceWithText ("second"));
    ASSERT_TRUE (services.moveToTrash (preset).wasOk());
    EXPECT_FALSE (preset.exists());
    EXPECT_EQ (trash.getChildFile ("files/Pad 1.preset").loadFileAsString(), "first");

    // The folder holds three entries: the first file, the folder and the renamed second file.
    const auto inTrash = trash.getChildFile ("files").findChildFiles (juce::File::findFilesAndDirectories, false);
    ASSERT_EQ (inTrash.size(), 3);
    int seconds = 0;
    for (auto& f : inTrash)
        if (f.existsAsFile() && f.loadFileAsString() == "second")
        {
            ++seconds;
            // The second copy gets a different name and its own matching .trashinfo.
            EXPECT_NE (f.getFileName(), "Pad 1.preset");
            EXPECT_TRUE (trash.getChildFile ("info/" + f.getFileName() + ".trashinfo").existsAsFile());
        }
    EXPECT_EQ (seconds, 1);
}

TEST (DesktopServices, TrashOfAMissingEntryFails)
{
    DesktopServices services;
    // A missing file fails with a non-empty message, and so does a default-constructed File.
    const auto result = services.moveToTrash (testHome().getChildFile ("no such file"));
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().isNotEmpty());
    EXPECT_TRUE (services.moveToTrash ({}).failed());
}

TEST (DesktopServices, RevealShowsTheEntryByItsUri)
{
    // The space and the '#' must appear in the URI as %20 and %23.
    const auto entry = testHome().getChildFile ("lib/a b#.preset");
    ASSERT_TRUE (entry.create().wasOk());

    DesktopServices services;
    auto recorder = std::make_shared<RecordingLauncher> (true);
    // For as long as scoped lives, the recorder replaces the launcher of this services object.
    DesktopServices::ScopedLauncher scoped (recorder, services);

    // The reveal is accepted at once, but the launcher call runs later, so the test waits for it.
    ASSERT_TRUE (services.revealInFileManager (entry));
    ASSERT_TRUE (recorder->waitForCalls (1));

    const auto calls = recorder->calls();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].kind, "showItems");
    EXPECT_EQ (calls[0].args, juce::StringArray (gioUri (entry)));
    EXPECT_TRUE (calls[0].args[0].contains ("a%20b%23.preset"));
}

TEST (DesktopServices, RevealFallsBackToOpeningTheFolder)
{
    const auto folder = testHome().getChildFile ("lib");
    const auto entry = folder.getChildFile ("x.preset");
    ASSERT_TRUE (entry.create().wasOk());

    DesktopServices services;
    auto recorder = std::make_shared<RecordingLauncher> (false);
    DesktopServices::ScopedLauncher scoped (recorder, services);

    // A missing entry is refused without any launcher call, so only two calls are recorded in
    // total.
    EXPECT_FALSE (services.revealInFileManager (folder.getChildFile ("missing.preset")));
    // showItems returns false here, so the reveal falls back to launching the URI of the
    // containing folder.
    ASSERT_TRUE (services.revealInFileManager (entry));
    ASSERT_TRUE (recorder->waitForCalls (2));

    const auto calls = recorder->calls();
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].kind, "showItems");
    EXPECT_EQ (calls[1].kind, "launch");
    EXPECT_EQ (calls[1].args, juce::StringArray (gioUri (folder)));
}

TEST (DesktopServices, OpensOnlyWebAddresses)
{
    DesktopServices services;
    auto recorder = std::make_shared<RecordingLauncher> (true);
    DesktopServices::ScopedLauncher scoped (recorder, services);

    // Other schemes, an empty string, a scheme with no host, a plain path, shell text and an
    // address lacking a colon are all refused, and none reaches the launcher.
    for (auto* bad : { "file:///etc/passwd", "javascript:x", "ftp://h", "", "https://", "http:relative",
                       "/etc/passwd", "; rm -rf ~", "HTTP//kelvo.example" })
        EXPECT_FALSE (services.openWebPage (bad)) << bad;

    ASSERT_TRUE (services.openWebPage ("https://kelvo.example/help"));
    ASSERT_TRUE (recorder->waitForCalls (1));

    const auto calls = recorder->calls();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].kind, "launch");
    EXPECT_EQ (calls[0].args, juce::StringArray ("https://kelvo.example/help"));
}

TEST (DesktopServices, ScopedOverrideReplacesTheInstanceForCallers)
{
    // Overrides stack: destroying each one restores the instance that was current before it.
    auto& original = DesktopServices::get();
    {
        DesktopServices outer;
        DesktopServices::ScopedOverride o1 (outer);
        EXPECT_EQ (&DesktopServices::get(), &outer);
        {
            DesktopServices inner;
            DesktopServices::ScopedOverride o2 (inner);
            EXPECT_EQ (&DesktopServices::get(), &inner);
        }
        EXPECT_EQ (&DesktopServices::get(), &outer);
    }
    EXPECT_EQ (&DesktopServices::get(), &original);
}

// Destroying the services while a launcher call runs waits for that call instead of
// killing the worker's thread (a killed thread aborts the host), ends a call that waits
// on the worker's cancellable at once, as the GIO launcher's D-Bus calls do, and drops
// the calls still queued. A reveal whose call was cancelled fails, as the real D-Bus
// call does, and must not fall back to opening the folder while the program closes.
TEST (DesktopServices, DestroyingEndsTheRunningCallWithoutKillingItAndDropsTheQueue)
{
    class BusyLauncher final : public DesktopLauncher
    {
    public:
        explicit BusyLauncher (int launchMs) : launchTakesMs (launchMs) {}

        bool showItems (const juce::StringArray&) override
        {
            started.signal();
            // GIO returns the cancellable the worker pushed on this thread, if any; a loop of at
            // most 1200 steps of 50 ms gives up after 60 s.
            auto* cancellable = g_cancellable_get_current();
            // Bounded, so that a worker that never cancels fails the case instead of hanging it.
            for (int i = 0; i < 1200 && cancellable != nullptr && ! g_cancellable_is_cancelled (cancellable); ++i)
                juce::Thread::sleep (50);
            // Returning false when cancelled mirrors a cancelled D-Bus call, so the reveal counts
            // as failed.
            cancelled = cancellable != nullptr && g_cancellable_is_cancelled (cancellable);
            ++finished;
            return ! cancelled;
        }

        // Nothing can cancel an application launch; this one outlasts any time-out a stop might have.
        bool launchDefaultForUri (const juce::String&) override
        {
            ++launches;
            started.signal();
            juce::Thread::sleep (launchTakesMs);
            ++finished;
            return true;
        }

        const int launchTakesMs;
        // Signalled when a call starts, so the test can destroy the services while that call is
        // running.
        juce::WaitableEvent started;
        std::atomic<bool> cancelled { false };
        // Atomic because the worker thread writes these values and the test thread reads them.
        std::atomic<int> finished { 0 }, launches { 0 };
    };

    const auto entry = testHome().getChildFile ("busy/x.preset");
    ASSERT_TRUE (entry.create().wasOk());

    const struct { const char* what; bool reveal; } cases[] = {
        { "a reveal waiting on D-Bus", true },
        { "an application launch",     false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // 6500 ms is longer than any time-out a stop might use, so the destructor has to wait the
        // call out.
        auto launcher = std::make_shared<BusyLauncher> (6500);
        {
            DesktopServices services;
            DesktopServices::ScopedLauncher scoped (launcher, services);

            // Three calls are queued; only the first may run, and the other two must be dropped.
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE (c.reveal ? services.revealInFileManager (entry)
                                      : services.openWebPage ("https://kelvo.example/" + juce::String (i)));

            ASSERT_TRUE (launcher->started.wait (10000));
        }

        // Exactly one call finished, so the destructor waited for the running call and dropped
        // both queued ones.
        EXPECT_EQ (launcher->finished.load(), 1) << "the running call was not waited for, or a queued one ran";
        if (c.reveal)
        {
            EXPECT_TRUE (launcher->cancelled.load());
            EXPECT_EQ (launcher->launches.load(), 0) << "the cancelled reveal fell back to opening the folder";
        }
    }
}

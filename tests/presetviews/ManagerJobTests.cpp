/*
 * Tests the preset library manager's file jobs through a ManagerFixture with a user library
 * (folders A and B holding x and y), a read-only "Factory" location and a load target. Each test
 * opens the manager, picks a folder with show, and then calls list or tree-item operations such as
 * rename, newFolder, trash, moveInto, file drops and the context-menu handlers. Name prompts and
 * conflict questions come up as job dialogs, which the test answers by clicking buttons by index.
 * Results are checked against disk snapshots, the collected error texts, the listed rows and a
 * change counter on the target. A scoped desktop-services override lets some tests record reveals
 * or force trash failures instead of touching the real desktop.
 */
#include "ManagerTestSupport.h"

#include "wmk_core/system_functions/desktop_services.h"

#include <gtest/gtest.h>

using viewtest::LibraryFixture;
using viewtest::Manager;
using viewtest::ManagerFixture;
using Ops = Manager::LibraryFileOperations;

namespace
{
    class ManagerJobs : public kelvotest::LookAndFeelTest {};

    /** Records reveals and answers trash requests with a chosen result. */
    struct RecordingDesktop : public wmk::DesktopServices
    {
        juce::Result moveToTrash (const juce::File& f) override
        {
            trashed.add (f);
            return trashResult;
        }

        bool revealInFileManager (const juce::File& f) override
        {
            revealed.add (f);
            return true;
        }

        juce::Array<juce::File> trashed, revealed;
        juce::Result trashResult = juce::Result::fail ("no space");
    };

    // Lists each item as its id followed by "+" when enabled or "-" when disabled, skipping id-0
    // items.
    juce::String enabledItems (const juce::PopupMenu& menu)
    {
        juce::String text;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID != 0)
                text << it.getItem().itemID << (it.getItem().isEnabled ? "+" : "-") << " ";
        return text.trim();
    }

    // Fills in the open job dialog's text entry without sending a change notification, then clicks
    // the button at the given index. Index 0 confirms and index 1 cancels, going by how the tests
    // use it. A failed ASSERT here ends only this helper, not the calling test.
    void answerName (ManagerFixture& m, const juce::String& text, int button = 0)
    {
        auto* dialog = m.jobDialog();
        ASSERT_NE (dialog, nullptr);
        dialog->getEntry()->setText (text, false);
        viewtest::click (*dialog, button);
    }

    const juce::String invalidName = "Invalid characters in name, or name too short.";
}

TEST_F (ManagerJobs, ContextMenuFollowsWhatTheEntryAllows)
{
    ManagerFixture m;
    m.open();

    m.show ("User Presets/A");
    // Items 8 and 9 stay enabled for every entry. Item 3 needs an ordinary user entry, item 4 is
    // turned off only for read-only entries, and item 5 is turned off for the user root and for
    // read-only entries alike.
    EXPECT_EQ (enabledItems (Ops (m.entry ("x"), m.list()).buildContextMenu()), "3+ 4+ 5+ 8+ 9+");
    EXPECT_EQ (enabledItems (Ops (m.fx.userRoot, m.list()).buildContextMenu()), "3- 4+ 5- 8+ 9+");
    EXPECT_EQ (enabledItems (Ops (m.fx.factory.get(), m.list()).buildContextMenu()), "3- 4- 5- 8+ 9+");

    m.show ("Factory");
    const auto f1 = m.entry ("f1");
    ASSERT_NE (f1, nullptr);
    EXPECT_EQ (enabledItems (Ops (f1, m.list()).buildContextMenu()), "3- 4- 5- 8+ 9+");

    RecordingDesktop desktop;
    // While "use" is in scope, the manager's reveal and trash calls go to the recording fake.
    wmk::DesktopServices::ScopedOverride use (desktop);
    m.show ("User Presets/A");
    Ops (m.entry ("x"), m.list()).handleContextMenuResult (Ops::revealId);
    EXPECT_EQ (desktop.revealed, juce::Array<juce::File> { m.fx.lib.path ("A/x.preset") });

    // A factory entry has no disk file, so the reveal is refused with an error instead of being
    // passed on.
    Ops (f1, m.list()).handleContextMenuResult (Ops::revealId);
    EXPECT_EQ (m.errors.texts, juce::StringArray ("This isn't a real disk file so you can't reveal it in the file manager"));

    // A vanished entry is not revealed; the view lists again.
    auto x = m.entry ("x");
    m.fx.lib.path ("A/x.preset").deleteFile();
    Ops (x, m.list()).handleContextMenuResult (Ops::revealId);
    EXPECT_EQ (desktop.revealed.size(), 1);
    EXPECT_EQ (m.rows(), juce::StringArray ("y"));
}

TEST_F (ManagerJobs, RenamesFilesAndFoldersSafely)
{
    ManagerFixture m;
    viewtest::ChangeCounter changes (*m.fx.target);
    m.open();
    m.show ("User Presets/A");
    // x is loaded first so the rename can be checked to carry the loaded preset's name along with
    // it.
    ASSERT_TRUE (m.fx.target->loadPreset (m.entry ("x")).wasOk());

    m.list().rename (m.entry ("x"));
    auto* dialog = m.jobDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (viewtest::dialogText (*dialog).startsWith ("RENAME\n\nEnter New Name"));
    EXPECT_EQ (dialog->getEntryText(), "x");
    answerName (m, "x2");
    EXPECT_TRUE (m.fx.lib.path ("A/x2.preset").existsAsFile());
    EXPECT_FALSE (m.fx.lib.path ("A/x.preset").exists());
    // Exactly one change notification reaches the target, and its current name becomes the new
    // file name.
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (m.fx.currentName(), "x2.preset");
    EXPECT_EQ (m.rows(), juce::StringArray ({ "x2", "y" }));

    // A name clash, an empty name and a blank name each give an error. Retyping the same name
    // gives no error. In all four cases the library on disk must stay exactly as it was.
    const struct { juce::String from, typed, expectedError; const char* existsAfter; } cases[] = {
        { "x2", "y",   "A file or folder with this name already exists", "A/x2.preset" },
        { "x2", "",    invalidName, "A/x2.preset" },
        { "x2", "   ", invalidName, "A/x2.preset" },
        { "x2", "x2",  "", "A/x2.preset" },
    };

    for (const auto& c : cases)
    {
        m.errors.texts.clear();
        const auto before = m.fx.lib.snapshot();
        m.list().rename (m.entry (c.from));
        answerName (m, c.typed);
        EXPECT_EQ (m.errors.texts.joinIntoString ("|"), c.expectedError) << c.typed;
        EXPECT_EQ (m.fx.lib.snapshot(), before) << c.typed;
    }

    // Only the exact extension is cut, and the new name gets it back whole.
    m.fx.lib.file ("A/v1.2.preset", "v");
    m.list().refresh();
    m.list().rename (m.entry ("v1.2"));
    EXPECT_EQ (m.jobDialog()->getEntryText(), "v1.2");
    answerName (m, "v1.3");
    EXPECT_TRUE (m.fx.lib.path ("A/v1.3.preset").existsAsFile());

    // A folder keeps its whole name.
    m.show ("User Presets");
    // Folders are edited with their full name, so "B.old" is not treated as a name plus an
    // extension.
    m.list().rename (m.treeItem ("User Presets/B")->getFile());
    EXPECT_EQ (m.jobDialog()->getEntryText(), "B");
    answerName (m, "B.old");
    EXPECT_TRUE (m.fx.lib.path ("B.old").isDirectory());

    // Protected and read-only entries say why, without a dialog.
    m.errors.texts.clear();
    // Refused renames must add no job; errors are reported directly instead of through a dialog.
    const auto jobs = m.list().getJobs().size();
    m.list().rename (m.fx.userRoot);
    m.list().rename (m.fx.factory.get());
    EXPECT_EQ (m.errors.texts, juce::StringArray ({ "You cannot move this top level folder.", "Read-only location cannot be moved" }));
    EXPECT_EQ (m.list().getJobs().size(), jobs);
}

TEST_F (ManagerJobs, MakesNewFolders)
{
    ManagerFixture m;
    m.open();

    // The first "N" succeeds and the second clashes, with the clash reported behind a "Create
    // Folder Failed" prefix. A blank name gets the shared invalid-name text.
    const struct { juce::String typed, expectedError; } cases[] = {
        { "N", "" },
        { "N", "Create Folder Failed A file or folder with this name already exists" },
        { " ", invalidName },
    };

    for (const auto& c : cases)
    {
        m.errors.texts.clear();
        m.list().newFolder (m.fx.userRoot);
        ASSERT_NE (m.jobDialog(), nullptr);
        EXPECT_TRUE (viewtest::dialogText (*m.jobDialog()).startsWith ("NEW FOLDER\n\nEnter name for new folder"));
        answerName (m, c.typed);
        EXPECT_EQ (m.errors.texts.joinIntoString ("|"), c.expectedError) << c.typed;
    }

    EXPECT_TRUE (m.fx.lib.path ("N").isDirectory());
    EXPECT_NE (m.treeItem ("User Presets/N"), nullptr);

    // Cancel makes nothing; done jobs go when the next one starts.
    const auto before = m.fx.lib.snapshot();
    m.list().newFolder (m.fx.userRoot);
    // Button 1 cancels. The single remaining job shows that finished jobs are removed when a new
    // one starts.
    answerName (m, "Other", 1);
    EXPECT_EQ (m.fx.lib.snapshot(), before);
    EXPECT_EQ (m.list().getJobs().size(), 1);
}

TEST_F (ManagerJobs, TrashesThroughTheDesktopTrash)
{
    ManagerFixture m;
    viewtest::ChangeCounter changes (*m.fx.target);
    m.open();
    m.show ("User Presets/A");

    Ops (m.entry ("y"), m.list()).handleContextMenuResult (Ops::trashId);
    // Through the default desktop services, the trashed file lands in the trash folder's "files"
    // entry together with a ".trashinfo" record in "info", following the freedesktop trash layout.
    const auto trash = presettest::trashFolder();
    EXPECT_TRUE (trash.getChildFile ("files/y.preset").existsAsFile());
    EXPECT_TRUE (trash.getChildFile ("info/y.preset.trashinfo").existsAsFile());
    EXPECT_EQ (m.rows(), juce::StringArray ("x"));
    EXPECT_EQ (changes.count, 1);

    // Trashing the shown folder shows its parent.
    m.show ("User Presets/B");
    // When the shown folder itself is trashed, the list moves to its parent and the tree selects
    // that parent.
    Ops (m.treeItem ("User Presets/B")->getFile(), m.list()).handleContextMenuResult (Ops::trashId);
    EXPECT_FALSE (m.fx.lib.path ("B").exists());
    EXPECT_TRUE (m.list().getCurrentFolder()->isSameAs (*m.fx.userRoot));
    EXPECT_EQ (m.tree().getSelectedItem (0), m.treeItem ("User Presets"));

    m.errors.texts.clear();
    {
        RecordingDesktop desktop;
        wmk::DesktopServices::ScopedOverride use (desktop);
        m.show ("User Presets/A");
        // After y was trashed, folder A holds only x, so the fake receives one request. Its
        // failure result becomes "Delete failed. Trash full?" and x stays on disk.
        m.list().trash (m.list().getFiles());
        EXPECT_EQ (desktop.trashed.size(), 1);
    }
    // The user root and read-only factory entries are refused, each with its own message and
    // without a trash request.
    m.list().trash (viewtest::entries ({ m.fx.userRoot.get() }));
    m.show ("Factory");
    m.list().trash (m.list().getFiles());
    EXPECT_EQ (m.errors.texts, juce::StringArray ({ "Delete failed. Trash full?", "You cannot delete this folder",
                                                    "Read-only location cannot be erased" }));
    EXPECT_TRUE (m.fx.lib.path ("A/x.preset").existsAsFile());
}

TEST_F (ManagerJobs, MovesEntriesOntoFolders)
{
    ManagerFixture m;
    viewtest::ChangeCounter changes (*m.fx.target);
    m.open();
    m.fx.lib.folder ("A/sub");
    m.list().refresh();

    const auto before = m.fx.lib.snapshot();
    auto a = m.treeItem ("User Presets/A")->getFile();
    // Moving A into its own subfolder is refused with an error and leaves the disk unchanged.
    m.list().moveInto (viewtest::entries ({ a.get() }), m.treeItem ("User Presets/A/sub")->getFile(), false);
    EXPECT_EQ (m.errors.texts, juce::StringArray ("Could not move or copy file. (Move destination is the same as, or inside, the source location.)"));
    EXPECT_EQ (m.fx.lib.snapshot(), before);

    // Onto its own folder: nothing, silently.
    m.errors.texts.clear();
    m.show ("User Presets/A");
    // Moving x into the folder it already lives in does nothing, with no error and no change
    // notification.
    m.list().moveInto (viewtest::entries ({ m.entry ("x").get() }), a, false);
    EXPECT_TRUE (m.errors.texts.isEmpty());
    EXPECT_EQ (m.fx.lib.snapshot(), before);
    EXPECT_EQ (changes.count, 0);

    // Two selected rows dragged onto B both move, through the tree item's drop.
    m.select ({ "x", "y" });
    auto* b = m.treeItem ("User Presets/B");
    // The drag source is the list box with the description "FileItem". A writable folder accepts
    // it and the read-only Factory item refuses it.
    const juce::DragAndDropTarget::SourceDetails drag ("FileItem", &m.list().getListBox(), {});
    EXPECT_TRUE (b->isInterestedInDragSource (drag));
    EXPECT_FALSE (m.treeItem ("Factory")->isInterestedInDragSource (drag));
    // Dropping moves every selected row, and the target gets a single change notification for the
    // whole move.
    b->itemDropped (drag, 0);

    EXPECT_TRUE (m.fx.lib.path ("B/x.preset").existsAsFile());
    EXPECT_TRUE (m.fx.lib.path ("B/y.preset").existsAsFile());
    EXPECT_TRUE (m.errors.texts.isEmpty());
    EXPECT_EQ (changes.count, 1);
    EXPECT_TRUE (m.rows().isEmpty());
}

TEST_F (ManagerJobs, DroppedFilesAskAboutEachConflict)
{
    // Answers are button indices: 0 Abort, 1 Replace, 2 Replace All, 3 Skip, 4 Skip All. Only a
    // and b clash, so c is copied unless the first answer aborts. "questions" counts the dialogs
    // that had to be answered.
    const struct { std::vector<int> answers; const char* first; const char* second; int questions; } cases[] = {
        { { 4 },    "old a", "old b", 1 },     // Skip All
        { { 2 },    "new a", "new b", 1 },     // Replace All
        { { 1, 3 }, "new a", "old b", 2 },     // Replace, then Skip
        { { 0 },    "old a", "old b", 1 },     // Abort
    };

    for (const auto& c : cases)
    {
        ManagerFixture m;
        m.open();
        m.fx.lib.file ("a.preset", "old a");
        m.fx.lib.file ("b.preset", "old b");
        presettest::LibraryFolder outside;
        juce::StringArray paths;
        for (auto name : { "a", "b", "c" })
            paths.add (outside.file (juce::String (name) + ".preset", juce::String ("new ") + name + "\nline").getFullPathName());

        auto* root = m.treeItem ("User Presets");
        ASSERT_TRUE (root->isInterestedInFileDrag (paths));
        root->filesDropped (paths, 0);

        int questions = 0;
        for (auto answer : c.answers)
        {
            auto* dialog = m.jobDialog();
            ASSERT_NE (dialog, nullptr);
            ASSERT_TRUE (dialog->isVisible());
            // The question text and the five button labels are checked only on the first dialog.
            if (questions++ == 0)
            {
                EXPECT_TRUE (viewtest::dialogText (*dialog).contains ("A file with the same name was found in the target location. What do you want to do?"));
                juce::StringArray buttons;
                for (int i = 0; i < dialog->getNumButtons(); ++i)
                    buttons.add (dialog->getButton (i)->getButtonText());
                EXPECT_EQ (buttons, juce::StringArray ({ "Abort", "Replace", "Replace All", "Skip", "Skip All" }));
            }
            viewtest::click (*dialog, answer);
            viewtest::click (*dialog, answer);   // a second answer to one question is ignored
            // After each answer, the test waits until either the next question is showing or the
            // last job has finished.
            ASSERT_TRUE (kelvotest::pumpUntil ([&] { return dialog->isVisible() || m.list().getJobs().getLast()->isDone(); }, 2000));
        }

        EXPECT_TRUE (m.list().getJobs().getLast()->isDone());
        EXPECT_EQ (questions, c.questions);
        EXPECT_TRUE (m.fx.lib.path ("a.preset").loadFileAsString().startsWith (c.first));
        EXPECT_TRUE (m.fx.lib.path ("b.preset").loadFileAsString().startsWith (c.second));
        EXPECT_EQ (m.fx.lib.path ("c.preset").existsAsFile(), c.answers[0] != 0);
        if (juce::String (c.first) == "new a")
        {
            EXPECT_EQ (m.fx.lib.path ("a.preset").loadFileAsString(), "new a\r\nline");
        }
        EXPECT_EQ (m.rows().contains ("c"), c.answers[0] != 0);
    }
}

TEST_F (ManagerJobs, AcceptsOnlyMatchingFilesOntoWritableFolders)
{
    ManagerFixture m;
    m.open();
    auto* root = m.treeItem ("User Presets");

    // Only the exact lowercase ".preset" extension is accepted. One non-matching path makes the
    // whole drag unacceptable, while an empty list is accepted.
    const struct { juce::StringArray paths; bool accepted; } cases[] = {
        { { "/tmp/a.preset" }, true },
        { {}, true },
        { { "/tmp/a.PRESET" }, false },
        { { "/tmp/a.mypreset" }, false },
        { { "/tmp/apreset" }, false },
        { { "/tmp/a.preset", "/tmp/b.txt" }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (root->isInterestedInFileDrag (c.paths), c.accepted) << c.paths.joinIntoString (",");

    // Read-only locations refuse any file drag.
    EXPECT_FALSE (m.treeItem ("Factory")->isInterestedInFileDrag ({ "/tmp/a.preset" }));

    // A folder named like a preset, or a file gone before the drop.
    presettest::LibraryFolder outside;
    const auto folder = outside.folder ("x.preset");
    // A folder named like a preset and a file missing by drop time both end in the same "File not
    // found" error. The tree item is looked up again on each pass.
    for (auto path : { folder.getFullPathName(), outside.path ("gone.preset").getFullPathName() })
    {
        m.errors.texts.clear();
        m.treeItem ("User Presets")->filesDropped ({ path }, 0);    // a refresh remakes the items
        EXPECT_EQ (m.errors.texts.joinIntoString ("|"), "Could not move or copy file. (File not found)") << path;
    }

    const auto before = m.fx.lib.snapshot();
    // An empty drop must leave the library unchanged.
    m.treeItem ("User Presets")->filesDropped ({}, 0);
    EXPECT_EQ (m.fx.lib.snapshot(), before);
}

TEST_F (ManagerJobs, LoadsAndFollowsLibraryChanges)
{
    ManagerFixture m;
    m.open();
    m.show ("User Presets/A");

    m.list().getListBox().selectRow (0);
    // A two-click mouse event on row 0 is built by hand so the list's double-click handler loads
    // that row, which is x.
    const juce::MouseEvent doubleClick (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {},
                                        0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &m.list(), &m.list(), juce::Time::getCurrentTime(),
                                        { 5.0f, 5.0f }, juce::Time::getCurrentTime(), 2, false);
    m.list().listBoxItemDoubleClicked (0, doubleClick);
    EXPECT_EQ (m.fx.loadedMarker(), "x");

    // x is overwritten with bytes that can't be decoded. Opening it reports the decode error
    // instead of loading.
    m.fx.lib.file ("A/x.preset", "corrupt");
    m.list().open (m.entry ("x"));
    EXPECT_EQ (m.errors.texts, juce::StringArray ("Error loading (Could not decode data (deserializeValueTree).)."));

    // A save elsewhere adds a row; the selection stays on y.
    m.select ({ "y" });
    // Saving from the target into A adds a row "a0" to the open list, and the selection stays on y
    // instead of moving by index.
    ASSERT_TRUE (m.fx.target->savePreset (m.treeItem ("User Presets/A")->getFile()->getChild ("a0.preset")).wasOk());
    EXPECT_EQ (m.rows(), juce::StringArray ({ "a0", "x", "y" }));
    EXPECT_EQ (m.selectedRows(), juce::StringArray ("y"));

    // Open folders three levels deep stay open over a refresh.
    m.fx.lib.folder ("A/d1/d2/d3");
    m.list().refresh();
    // The open state of folders in the tree must survive a refresh even when the open folder is
    // nested under other folders, here d2 under A and d1.
    m.treeItem ("User Presets/A/d1/d2")->setOpen (true);
    m.list().refresh();
    auto* d2 = m.treeItem ("User Presets/A/d1/d2");
    ASSERT_NE (d2, nullptr);
    EXPECT_TRUE (d2->isOpen());
    EXPECT_EQ (d2->getNumSubItems(), 1);
}

// The loaded preset renamed, its folder renamed, or the preset moved: it stays the
// loaded preset at its new place, named as its file now is, and the next one is found
// from there.
TEST_F (ManagerJobs, TheLoadedPresetFollowsARenameOrMoveOfItOrItsFolder)
{
    // "path" and "shown" give the expected file location and display name after the action. A null
    // "next" skips the check of loadNextPreset.
    struct Case { const char* name; std::function<void (ManagerFixture&)> act; const char* path; const char* shown; const char* next; };
    const Case cases[] {
        { "the preset renamed", [] (ManagerFixture& m) { m.list().rename (m.entry ("x")); answerName (m, "x2"); },
          "A/x2.preset", "x2", "y" },
        { "its folder renamed", [] (ManagerFixture& m) { m.show ("User Presets"); m.list().rename (m.treeItem ("User Presets/A")->getFile()); answerName (m, "A2"); },
          "A2/x.preset", "x", "y" },
        { "moved onto another folder", [] (ManagerFixture& m) { m.list().moveInto (viewtest::entries ({ m.entry ("x").get() }), m.treeItem ("User Presets/B")->getFile(), false); },
          "B/x.preset", "x", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ManagerFixture m;
        m.open();
        m.show ("User Presets/A");
        ASSERT_TRUE (m.fx.target->loadPreset (m.entry ("x")).wasOk());
        EXPECT_EQ (m.fx.target->getCurrentMetadata().getName(), "x");

        c.act (m);
        EXPECT_TRUE (m.errors.texts.isEmpty()) << m.errors.texts.joinIntoString ("|");
        // The current preset must still be a disk file, now pointing at the new path, and it must
        // report that it exists.
        auto* current = dynamic_cast<wmk::LibraryDiskFile*> (m.fx.target->getCurrentPreset().get());
        ASSERT_NE (current, nullptr);
        EXPECT_EQ (current->getFile().getFullPathName(), m.fx.lib.path (c.path).getFullPathName());
        EXPECT_TRUE (current->exists());
        EXPECT_EQ (m.fx.target->getCurrentMetadata().getName(), juce::String (c.shown));

        if (c.next != nullptr)
        {
            // The next preset is looked up from the file's new location, so y follows x after
            // either rename.
            m.fx.target->loadNextPreset();
            EXPECT_EQ (m.fx.loadedMarker(), juce::String (c.next));
        }
    }
}

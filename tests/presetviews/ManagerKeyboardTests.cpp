/*
 * Drives the preset manager with real key presses. Each test puts a ManagerFixture's editor on the
 * desktop so it has a peer, opens the manager and shows "User Presets/A" in the list. Keys then go
 * through that peer to whichever component holds focus. Focus changes arrive through the message
 * loop, so the tests pump it until the expected component reports focus before pressing. The tests
 * cover list keys, type-ahead search, Escape while a conflict question waits, and Tab, F2, Delete
 * and Escape in the folder tree.
 */
#include "ManagerTestSupport.h"

#include <gtest/gtest.h>

using viewtest::Manager;
using viewtest::ManagerFixture;

namespace
{
    /** The manager in an editor on the (Xvfb) desktop, opened on folder A. */
    class ManagerKeyboard : public kelvotest::LookAndFeelTest
    {
    protected:
        // The editor must be on the desktop and showing before the manager opens, because press()
        // needs a peer to deliver keys to; waiting on isShowing() gives the window time to appear.
        void SetUp() override
        {
            LookAndFeelTest::SetUp();
            m = std::make_unique<ManagerFixture>();
            m->editor.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            m->editor.setVisible (true);
            ASSERT_TRUE (kelvotest::pumpUntil ([this] { return m->editor.isShowing(); }, 5000));
            m->open();
            m->show ("User Presets/A");
        }

        // Undoes SetUp in reverse: the window leaves the desktop before the fixture, and the
        // manager inside it, are destroyed, and the look-and-feel base is torn down last.
        void TearDown() override
        {
            m->editor.removeFromDesktop();
            m.reset();
            LookAndFeelTest::TearDown();
        }

        // Going through the peer lets JUCE hand the key to the current focus holder, as a real key
        // press would. A failed ASSERT_NE only returns from this helper, not from the calling
        // test.
        void press (const juce::KeyPress& key)
        {
            auto* peer = m->editor.getPeer();
            ASSERT_NE (peer, nullptr);
            peer->handleKeyPress (key);
        }

        // Each character becomes a key press with no key code and no modifiers, carrying only its
        // text character, the way typed text arrives.
        void type (const juce::String& text)
        {
            for (auto c : text)
                press (juce::KeyPress (0, {}, c));
        }

        // Passing true also counts focus held by a child of the list box.
        bool listHasFocus()   { return m->list().getListBox().hasKeyboardFocus (true); }

        std::unique_ptr<ManagerFixture> m;
    };
}

// Starting from row 0 ("x"), Down selects "y" and Return loads it. Backspace leaves a selection in
// place, F2 asks to rename the first selected name, and Delete moves both selected files into the
// trash's "files" folder.
TEST_F (ManagerKeyboard, ListKeysSelectLoadTrashAndRename)
{
    // Nothing grabs focus here: the test waits for the focus the opened manager gives the list.
    ASSERT_TRUE (kelvotest::pumpUntil ([this] { return listHasFocus(); }, 5000));

    m->list().getListBox().selectRow (0);
    press (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (m->selectedRows(), juce::StringArray ("y"));
    press (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (m->fx.loadedMarker(), "y");

    m->select ({ "x", "y" });
    // Backspace is not a delete key in the list: both rows are still listed afterwards.
    press (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_EQ (m->rows(), juce::StringArray ({ "x", "y" }));

    // With "x" and "y" selected, the entry shows "x", so rename works on the first selected row.
    press (juce::KeyPress (juce::KeyPress::F2Key));
    auto* dialog = m->jobDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (viewtest::dialogText (*dialog).startsWith ("RENAME\n\nEnter New Name"));
    EXPECT_EQ (dialog->getEntryText(), "x");
    // Button 1 closes the dialog, and the later trash check finds x.preset, so the name was kept.
    // The dialog took focus, so the list has to grab it back before the next key.
    viewtest::click (*dialog, 1);
    m->list().getListBox().grabKeyboardFocus();

    m->select ({ "x", "y" });
    // Delete, unlike Backspace, removes both rows, and the files keep their names in the trash.
    press (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_TRUE (m->rows().isEmpty());
    EXPECT_TRUE (presettest::trashFolder().getChildFile ("files/x.preset").existsAsFile());
    EXPECT_TRUE (presettest::trashFolder().getChildFile ("files/y.preset").existsAsFile());
}

// Folder B gets "Pad 1", "pad 2" and "Bass". Matching ignores case. Prefixes are tried before
// substrings. Backspace trims the search without filtering rows. Escape first clears the search,
// and a second Escape hides the manager.
TEST_F (ManagerKeyboard, TypeAheadFindsRowsAndEscapeClearsThenHides)
{
    for (auto name : { "Pad 1", "pad 2", "Bass" })
        m->fx.lib.file ("B/" + juce::String (name) + ".preset", "p");
    m->show ("User Presets/B");
    m->list().getListBox().grabKeyboardFocus();
    ASSERT_TRUE (kelvotest::pumpUntil ([this] { return listHasFocus(); }, 5000));

    // "pa" is a prefix of both "Pad 1" and "pad 2", but only "Pad 1" ends up selected.
    type ("pa");
    EXPECT_EQ (m->selectedRows(), juce::StringArray ("Pad 1"));
    EXPECT_EQ (m->list().getSearchText(), "pa");

    press (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_EQ (m->list().getSearchText(), "p");
    EXPECT_EQ (m->rows().size(), 3);

    // Calling the timer callback by hand expires the search at once, so "b" starts a new search
    // instead of extending "p".
    m->list().timerCallback();
    EXPECT_EQ (m->list().getSearchText(), "");
    type ("b");
    EXPECT_EQ (m->selectedRows(), juce::StringArray ("Bass"));
    type ("s");     // no name starts with "bs"... none contains it either: the selection stays
    EXPECT_EQ (m->selectedRows(), juce::StringArray ("Bass"));

    // No name starts with "d 2": the first one containing it is chosen.
    m->list().timerCallback();
    type ("d 2");
    EXPECT_EQ (m->selectedRows(), juce::StringArray ("pad 2"));

    // Escape works in layers: with search text present it only empties the search and the holder
    // stays visible.
    press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (m->list().getSearchText(), "");
    EXPECT_TRUE (m->manager->getHolder().isVisible());

    press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (m->manager->getHolder().isVisible());
}

// A z2.preset already sits at the user root, so dropping an outside z2.preset on that tree item
// starts a job that asks about the clash. While the question waits, Delete on the list does
// nothing. Escape answers the question once and keeps the old file.
TEST_F (ManagerKeyboard, EscapeAnswersAnOpenConflictDialogOnce)
{
    m->fx.lib.file ("z2.preset", "old");
    presettest::LibraryFolder outside;
    const auto dropped = outside.file ("z2.preset", "new");
    m->treeItem ("User Presets")->filesDropped ({ dropped.getFullPathName() }, 0);

    auto* dialog = m->jobDialog();
    ASSERT_NE (dialog, nullptr);
    ASSERT_TRUE (dialog->isVisible());
    m->list().getListBox().grabKeyboardFocus();
    ASSERT_TRUE (kelvotest::pumpUntil ([this] { return listHasFocus(); }, 5000));

    press (juce::KeyPress (juce::KeyPress::deleteKey));     // ignored while the question waits
    press (juce::KeyPress (juce::KeyPress::escapeKey));
    // Escape's answer finishes the job through the message loop, so the test pumps until the
    // newest job reports done, then a little longer for the dialog to hide.
    ASSERT_TRUE (kelvotest::pumpUntil ([this] { return m->list().getJobs().getLast()->isDone(); }, 2000));
    kelvotest::pumpFor (50);

    EXPECT_FALSE (dialog->isVisible());
    EXPECT_TRUE (m->manager->getHolder().isVisible());
    // "old" shows the overwrite was declined, and A/x.preset still existing shows the earlier
    // Delete removed nothing.
    EXPECT_EQ (m->fx.lib.path ("z2.preset").loadFileAsString(), "old");
    EXPECT_TRUE (m->fx.lib.path ("A/x.preset").existsAsFile());
}

// Tab moves focus from the list to the tree and back. Down in the tree moves the list from A to B.
// F2 renames the focused folder, Delete removes it, and Escape from the tree hides the manager.
TEST_F (ManagerKeyboard, TreeKeysTabBackAndForth)
{
    ASSERT_TRUE (kelvotest::pumpUntil ([this] { return listHasFocus(); }, 5000));
    press (juce::KeyPress (juce::KeyPress::tabKey));
    ASSERT_TRUE (kelvotest::pumpUntil ([this] { return m->tree().hasKeyboardFocus (true); }, 2000));

    // Moving in the tree moves the list.
    press (juce::KeyPress (juce::KeyPress::downKey));
    // Down lands on B because B comes right after A under "User Presets".
    EXPECT_TRUE (m->list().getCurrentFolder()->isSameAs (*m->treeItem ("User Presets/B")->getFile()));

    press (juce::KeyPress (juce::KeyPress::F2Key));
    ASSERT_NE (m->jobDialog(), nullptr);
    EXPECT_EQ (m->jobDialog()->getEntryText(), "B");
    viewtest::click (*m->jobDialog(), 1);

    // The rename dialog took focus, so the tree has to get it back before Delete reaches it.
    m->tree().grabKeyboardFocus();
    ASSERT_TRUE (kelvotest::pumpUntil ([this] { return m->tree().hasKeyboardFocus (true); }, 2000));
    press (juce::KeyPress (juce::KeyPress::deleteKey));
    // Deleting the folder being shown sends the list back up to the user root.
    EXPECT_FALSE (m->fx.lib.path ("B").exists());
    EXPECT_TRUE (m->list().getCurrentFolder()->isSameAs (*m->fx.userRoot));

    m->tree().grabKeyboardFocus();
    ASSERT_TRUE (kelvotest::pumpUntil ([this] { return m->tree().hasKeyboardFocus (true); }, 2000));
    press (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_TRUE (kelvotest::pumpUntil ([this] { return listHasFocus(); }, 2000));

    m->tree().grabKeyboardFocus();
    ASSERT_TRUE (kelvotest::pumpUntil ([this] { return m->tree().hasKeyboardFocus (true); }, 2000));
    press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (m->manager->getHolder().isVisible());
}

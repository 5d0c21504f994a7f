/*
 * Checks how the manager view opens, waits for a target, reads its row height, lays out its parts
 * and paints. Most tests build their own ManagerFixture, and one assembles the parts by hand.
 * near() compares colours channel by channel within a tolerance so small rendering differences
 * pass. topRows() lists the display names of the tree's first level.
 */
#include "ManagerTestSupport.h"

#include <gtest/gtest.h>

using viewtest::LibraryFixture;
using viewtest::Manager;
using viewtest::ManagerFixture;
using wmk::LookColours;

namespace
{
    class ManagerView : public kelvotest::LookAndFeelTest {};

    // Alpha is ignored, and red, green and blue may each differ by at most the tolerance:
    // (10,20,30) against (12,18,30) passes at 2.
    bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance
            && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    juce::StringArray topRows (Manager::FolderTree& tree)
    {
        juce::StringArray names;
        auto* root = tree.getRootLibraryItem();
        for (int i = 0; i < root->getNumSubItems(); ++i)
            names.add (dynamic_cast<Manager::LibraryFileTreeItem*> (root->getSubItem (i))->getFile()->getDisplayName());
        return names;
    }
}

// The manager stays hidden for an unknown tag. For "plugin_presets" it opens titled "Plugin
// Presets", with the user root selected and its single file "z" listed. A file added later appears
// only after the manager opens again.
TEST_F (ManagerView, OpensOnItsMessageShowingTheFirstRoot)
{
    ManagerFixture m;
    EXPECT_FALSE (m.manager->getHolder().isVisible());

    m.open ("nope");
    EXPECT_FALSE (m.manager->getHolder().isVisible());

    m.open();
    auto& holder = m.manager->getHolder();
    EXPECT_TRUE (holder.isVisible());
    EXPECT_EQ (holder.getTitle(), "Plugin Presets");
    // The holder colour is the panel colour with its brightness multiplied by 0.2.
    EXPECT_EQ (holder.colour, LookColours::panel.withMultipliedBrightness (0.2f));
    EXPECT_EQ (topRows (m.tree()), juce::StringArray ({ "User Presets", "Factory" }));
    EXPECT_EQ (m.tree().getSelectedItem (0), m.treeItem ("User Presets"));
    // Only "z" is a row at the user root: folders A and B appear in the tree, not in the list.
    EXPECT_EQ (m.rows(), juce::StringArray ("z"));

    m.show ("User Presets/B");
    EXPECT_TRUE (m.rows().isEmpty());
    EXPECT_EQ (m.tree().getSelectedItem (0), m.treeItem ("User Presets/B"));

    // Each opening lists the folder again.
    m.fx.lib.file ("B/new.preset", "n");
    EXPECT_TRUE (m.rows().isEmpty());
    m.open();
    EXPECT_EQ (m.rows(), juce::StringArray ("new"));
}

// With no "plugin_presets" target at construction the manager has no list view. Once such a target
// exists and the open message arrives, the list is built on its root and the holder shows.
TEST_F (ManagerView, WaitsForATargetWhenNoneExistsAtConstruction)
{
    LibraryFixture fx;
    viewtest::ComponentRecord record (fx, "configuration_manager_view");
    fx.target.reset();     // no "plugin_presets" target while the window is made

    kelvotest::DummyEditor editor;
    Manager manager (record.config);
    manager.addToParent (&editor);
    EXPECT_EQ (manager.getListView(), nullptr);

    presettest::FakeTarget later (fx.router, fx.registry, fx.store);
    // The new target's root is the fixture's disk folder, so the list finds its single top-level
    // file, z.preset.
    wmk::LibraryRootLocation user (new wmk::LibraryDiskFile (fx.lib.root, "User Presets", later.getLibrary(), 1), 1);
    later.addRoot (user);
    fx.router.send ({ fx.router.getIdFor ("notify/open_preset_manager_with_instance_tag"), "plugin_presets" });

    ASSERT_NE (manager.getListView(), nullptr);
    EXPECT_EQ (manager.getListView()->getFiles().size(), 1);
    EXPECT_TRUE (manager.getHolder().isVisible());
}

// "row_height" on the definition's "gui" node is read by update(). Numbers and numeric strings
// above 8 are used as given. Exactly 8, 3.5, non-numeric text and negative values all fall back to
// 16.
TEST_F (ManagerView, RowHeightAttributeAbove8)
{
    const struct { juce::var value; float expected; } cases[] = {
        { 20, 20.0f }, { "24", 24.0f }, { 8, 16.0f }, { 3.5, 16.0f }, { "tall", 16.0f }, { -30, 16.0f },
    };

    for (const auto& c : cases)
    {
        ManagerFixture m;
        m.record.config.definition.getChildWithName ("gui").setProperty ("row_height", c.value, nullptr);
        m.manager->update();
        EXPECT_EQ (m.manager->getRowHeight(), c.expected) << c.value.toString();
    }
}

// A 900-wide list splits into a 295 px tree, a 10 px gap and a 595 px list box (295 + 10 + 595 =
// 900). At width 17 the tree gets no width at all. The empty folder B paints its message centred
// in the list box.
TEST_F (ManagerView, LaysOutTreeAndListAndPaintsTheEmptyFolder)
{
    ManagerFixture m;
    m.open();
    auto& list = m.list();

    list.setSize (900, 250);
    EXPECT_EQ (m.tree().getBounds(), juce::Rectangle<int> (0, 0, 295, 250));
    EXPECT_EQ (list.getListBox().getBounds(), juce::Rectangle<int> (305, 0, 595, 250));

    list.setSize (17, 250);
    EXPECT_EQ (m.tree().getWidth(), 0);

    list.setSize (900, 250);
    m.show ("User Presets/B");
    const auto image = kelvotest::renderComponent (list);

    // The "Empty Folder" ink sits in the middle of the list box.
    auto listArea = image.getClippedImage (list.getListBox().getBounds());
    const auto ink = kelvotest::inkBox (listArea);
    ASSERT_FALSE (ink.isEmpty());
    // The image is clipped to the list box first, so the ink centre is measured from the list
    // box's corner, within 3 px.
    EXPECT_NEAR (ink.getCentreX(), listArea.getWidth() / 2, 3);
    EXPECT_NEAR (ink.getCentreY(), listArea.getHeight() / 2, 3);
}

// A standalone row for "z" drawn selected shows a vertical gradient: accent at the top edge,
// accent at 0.8 brightness at the bottom. Drawn unselected, the right edge is fully transparent.
TEST_F (ManagerView, PaintsASelectedRowWithTheAccentGradient)
{
    ManagerFixture m;
    m.open();

    Manager::LibraryFileListItem row (m.list());
    row.setSize (200, 16);
    row.setEntry (m.entry ("z"), true);
    const auto image = kelvotest::renderComponent (row);

    EXPECT_TRUE (near (image.getPixelAt (199, 0), LookColours::accent));
    EXPECT_TRUE (near (image.getPixelAt (199, 15), LookColours::accent.withMultipliedBrightness (0.8f)));
    EXPECT_TRUE (near (image.getPixelAt (8, 8), LookColours::labelHighlight));

    row.setEntry (m.entry ("z"), false);
    EXPECT_EQ (kelvotest::renderComponent (row).getPixelAt (199, 0).getAlpha(), 0);
}

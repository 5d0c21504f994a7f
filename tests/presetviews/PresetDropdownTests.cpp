/*
 * Tests the preset dropdown and its menu builder against the library fixture. describe() flattens
 * a PopupMenu into indented lines so whole menus compare as string arrays, and menuShowing() spots
 * an open menu through JUCE's modal component count. The tests cover menu layout and ids, builder
 * options, how each kind of result is handled, loading from the entries captured when the menu
 * opened, error reporting, and a result that arrives after the dropdown is gone.
 */
#include "PresetViewsTestSupport.h"

#include "wmk_plugin/presets/configuration_view_dropdown.h"
#include "support/JuceTestEnvironment.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

using viewtest::LibraryFixture;
using viewtest::MessageRecorder;
using wmk::PresetMenuBuilder;
using wmk::XciPresetDropdown;

namespace
{
    // JUCE's menu windows are modal components while they show.
    bool menuShowing()
    {
        // This is true while any modal component exists, not only menus.
        return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
    }

    /** The menu as indented lines: "[sub]" for sub-menus, "id text" for items, "--" for separators. */
    juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& indent = {})
    {
        // Each sub-menu level adds two spaces through recursion, and disabled or ticked items get
        // "(off)" or "(ticked)" appended. For example, item 10 "x" inside [User Presets] and [A]
        // becomes "    10 x".
        juce::StringArray lines;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();
            if (item.isSeparator)
                lines.add (indent + "--");
            else if (item.subMenu != nullptr)
            {
                lines.add (indent + "[" + item.text + "]");
                lines.addArray (describe (*item.subMenu, indent + "  "));
            }
            else
                lines.add (indent + juce::String (item.itemID) + " " + item.text
                           + (item.isEnabled ? "" : " (off)") + (item.isTicked ? " (ticked)" : ""));
        }
        return lines;
    }
}

// Fixed items come first (Manage... as 4, Refresh as 2, then a separator), followed by each root
// as a sub-menu; the empty B still gets one. Presets are numbered depth first from 10: x 10, y 11,
// z 12, and f1 13 once Factory is added. getEntries() follows id order, so entry 1 is y.preset.
TEST (PresetDropdown, MirrorsTheLibraryAsSubMenusWithDepthFirstIds)
{
    {
        LibraryFixture fx (LibraryFixture::Roots::userOnly);
        XciPresetDropdown dropdown (fx.target.get(), fx.router);

        EXPECT_EQ (describe (dropdown.getMenu()),
                   juce::StringArray ({ "4 Manage...", "2 Refresh", "--",
                                        "[User Presets]",
                                        "  [A]", "    10 x", "    11 y",
                                        "  [B]",
                                        "  12 z" }));
        ASSERT_EQ (dropdown.getEntries().size(), 3);
        EXPECT_EQ (dropdown.getEntries()[1]->getName(), "y.preset");
    }

    LibraryFixture fx;
    XciPresetDropdown dropdown (fx.target.get(), fx.router);
    EXPECT_EQ (describe (dropdown.getMenu()).joinIntoString ("|"),
               "4 Manage...|2 Refresh|--|[User Presets]|  [A]|    10 x|    11 y|  [B]|  12 z|[Factory]|  13 f1");
}

// Two folders, "Default" and "default", are added. Skipping default folders drops only "Default",
// so the match is case-sensitive. Turning display names off shows the full file names with
// ".preset".
TEST (PresetDropdown, BuilderOptionsSkipDefaultFoldersAndUsePlainNames)
{
    LibraryFixture fx (LibraryFixture::Roots::userOnly);
    fx.lib.file ("Default/d.preset", "d");
    fx.lib.file ("default/e.preset", "e");

    const struct { bool skipDefault, displayNames; juce::String expected; } cases[] = {
        { false, true,  "[A]|  10 x|  11 y|[B]|[Default]|  12 d|[default]|  13 e|14 z" },
        { true,  false, "[A]|  10 x.preset|  11 y.preset|[B]|[default]|  12 e.preset|13 z.preset" },
    };

    for (const auto& c : cases)
    {
        PresetMenuBuilder builder ("preset", { c.skipDefault, c.displayNames });
        juce::PopupMenu menu;
        builder.addFolder (menu, *fx.userRoot);

        EXPECT_EQ (describe (menu).joinIntoString ("|"), c.expected) << c.skipDefault;
        // Ids run consecutively from firstPresetId, one per entry. In the first case x, y, d, e
        // and z take 10 to 14, so there are 5 entries and the next id is 15.
        EXPECT_EQ (builder.getEntries().size(), builder.getNextId() - PresetMenuBuilder::firstPresetId);
    }
}

// Refresh sends one refresh message and rebuilds the menu, so the new w.preset shows as 10. Manage
// sends the open-manager message with this target's tag. Result 0 loads nothing, since the edited
// parameter survives, and sends no refresh.
TEST (PresetDropdown, ResultsRefreshOpenTheManagerAndLoad)
{
    LibraryFixture fx;
    MessageRecorder refreshes (fx.router, "notify/refresh_presets");
    MessageRecorder manager (fx.router, "notify/open_preset_manager_with_instance_tag");
    XciPresetDropdown dropdown (fx.target.get(), fx.router);

    fx.lib.file ("A/w.preset", presettest::presetText ("current", "T_plugin_presets", "w"));
    dropdown.handleMenuResult (XciPresetDropdown::refreshId, dropdown.getEntries());
    EXPECT_EQ (refreshes.texts.size(), 1);
    EXPECT_TRUE (describe (dropdown.getMenu()).contains ("    10 w"));

    dropdown.handleMenuResult (XciPresetDropdown::manageId, dropdown.getEntries());
    EXPECT_EQ (manager.texts, juce::StringArray ("plugin_presets"));

    // w took id 10 after the refresh, pushing x to 11 and y to 12, so 12 now loads y.
    dropdown.handleMenuResult (12, dropdown.getEntries());
    EXPECT_EQ (fx.loadedMarker(), "y");
    EXPECT_EQ (fx.currentName(), "y.preset");

    fx.store.getChildWithName ("current").getChildWithName ("params").setProperty ("p", "edited", nullptr);
    dropdown.handleMenuResult (0, dropdown.getEntries());
    EXPECT_EQ (fx.loadedMarker(), "edited");
    EXPECT_EQ (refreshes.texts.size(), 1);
}

// Ids are resolved against the entries handed in, not the live list. After xa.preset is saved, the
// live entry 1 is xa, yet id 11 with the captured list still loads y.
TEST (PresetDropdown, AResultLoadsTheEntryTheUserSawAfterALibraryChange)
{
    LibraryFixture fx;
    XciPresetDropdown dropdown (fx.target.get(), fx.router);
    const auto shown = dropdown.getEntries();     // what onMenuResult captures

    // A preset sorting before y, saved while the menu is open, rebuilds the menu.
    ASSERT_TRUE (fx.target->savePreset (fx.userRoot->getChild ("A")->getChild ("xa.preset")).wasOk());
    EXPECT_EQ (dropdown.getEntries()[1]->getName(), "xa.preset");

    dropdown.handleMenuResult (11, shown);
    EXPECT_EQ (fx.loadedMarker(), "y");
}

// Deleting y.preset before choosing it makes the load fail. Exactly one level-2 error is logged
// from the dropdown's source, and the menu stays as it was.
TEST (PresetDropdown, AFailedLoadIsReportedOnceAndKeepsTheMenu)
{
    LibraryFixture fx;
    presettest::ErrorCapture errors;
    XciPresetDropdown dropdown (fx.target.get(), fx.router);
    const auto before = describe (dropdown.getMenu());

    ASSERT_TRUE (fx.lib.path ("A/y.preset").deleteFile());
    dropdown.handleMenuResult (11, dropdown.getEntries());

    const auto records = errors.records();
    ASSERT_EQ (records.size(), 1);
    EXPECT_EQ (records[0].level, 2);
    EXPECT_EQ (records[0].line, "110");
    EXPECT_EQ (records[0].source, "corelib/wmk_plugin/presets/configuration_view_dropdown");
    EXPECT_EQ (records[0].text, "Error loading (File not found).");
    EXPECT_EQ (describe (dropdown.getMenu()), before);
}

TEST (PresetDropdown, ALateResultAfterTheAnchorIsGoneIsHarmless)
{
    kelvotest::DummyEditor editor;
    editor.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor.setVisible (true);

    LibraryFixture fx;
    auto dropdown = std::make_unique<XciPresetDropdown> (fx.target.get(), fx.router);
    auto anchor = std::make_unique<juce::Component>();
    anchor->setBounds (10, 10, 60, 20);
    editor.addAndMakeVisible (*anchor);

    dropdown->onMenuResult (anchor.get());
    ASSERT_TRUE (kelvotest::pumpUntil ([] { return menuShowing(); }, 5000));

    anchor.reset();
    dropdown.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    // Dismissal finishes through the message loop, so the test pumps until no modal component is
    // left and then a little longer, letting any pending result callback run.
    kelvotest::pumpUntil ([] { return ! menuShowing(); }, 5000);
    kelvotest::pumpFor (50);

    EXPECT_FALSE (menuShowing());
    EXPECT_EQ (fx.currentName(), "<none>");
}

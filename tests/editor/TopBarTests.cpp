/*
 * Tests the top bar built from a "top_bar" definition node: its layout, how it sizes to its
 * parent, the preset name and its flash, preset stepping and saving, the load drop-down, the main
 * menu's contents and results, and its painting. TopBarTest writes three presets into a fresh
 * folder and remakes the processor over that library, so the bar has presets to step through.
 * makeBar gives the node's gui child its bounds and makes the bar through the factory inside the
 * 900-wide parent. RecordingDesktop stands in for the desktop, so menu results can be checked
 * without opening anything.
 */
#include "WidgetTestSupport.h"
#include "support/RealPointer.h"

#include "wmk_core/system_functions/desktop_services.h"
#include "wmk_core/system_functions/folders.h"
#include "wmk_plugin/store/global_config.h"
#include "wmk_plugin/xci/TbName.h"
#include "wmk_plugin/xci/TbNextPrev.h"
#include "wmk_plugin/xci/XmlTopBar.h"

using namespace editortest;
using wmk::wmk::XmlTopBar;

namespace
{
    /** Records what the bar asks of the desktop instead of asking it. */
    struct RecordingDesktop : public wmk::DesktopServices
    {
        // Returns true, so the bar takes each request as done, while only the text "reveal <path>"
        // or "open <address>" is recorded.
        bool revealInFileManager (const juce::File& entry) override   { calls.add ("reveal " + entry.getFullPathName()); return true; }
        bool openWebPage (const juce::String& address) override        { calls.add ("open " + address); return true; }
        juce::StringArray calls;
    };

    class TopBarTest : public WidgetTest
    {
    protected:
        void SetUp() override
        {
            WidgetTest::SetUp();
            // A child name that does not yet exist keeps the presets apart from any real folder;
            // TearDown deletes it once everything else is gone.
            library = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("presets", {}, false);
            for (auto* name : { "A", "B", "C" })
                kelvotest::PluginPresetsTarget::writePreset (library, name);
            // The proxy built by the base SetUp uses the old processor's router, so it is dropped
            // before that processor is replaced and rebuilt on the new router.
            proxy.reset();
            makeProcessor ({}, { { "send_crash_reports", false }, { "RunTourOnOpen", 2 } }, library);
            proxy = std::make_unique<wmk::MessageRouterProxy> (processor->getRouter());
        }

        void TearDown() override
        {
            // Only the load test puts the parent on the desktop; for the other tests this call has
            // nothing to remove.
            parent.removeFromDesktop();
            WidgetTest::TearDown();
            library.deleteRecursively();
        }

        XmlTopBar& makeBar (int width = 900)
        {
            auto n = node ("Bar", "top_bar");
            auto g = gui (n);
            g.setProperty ("x", 0, nullptr);
            g.setProperty ("y", 0, nullptr);
            g.setProperty ("w", width, nullptr);
            g.setProperty ("h", 20, nullptr);
            return make<XmlTopBar> (n, parent);
        }

        juce::String currentName()
        {
            auto current = processor->presets->getCurrentPreset();
            return current != nullptr ? current->getName() : juce::String ("<none>");
        }

        juce::File library;
    };

    // Flattens a menu into (id, text) pairs, with a separator as "-" and id 0, so a whole menu can
    // be compared in one check.
    std::vector<std::pair<int, juce::String>> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<std::pair<int, juce::String>> result;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            result.emplace_back (it.getItem().itemID, it.getItem().isSeparator ? juce::String ("-") : it.getItem().text);
        return result;
    }
}

TEST_F (TopBarTest, LaysOutTheSevenItemsAndSqueezesOnlyTheName)
{
    auto& bar = makeBar();
    const auto& barItems = bar.getItems();
    ASSERT_EQ (barItems.size(), 7);

    // Six fixed widths (153+23+23+48+48+38 = 333) plus six 2-pixel gaps come to 345, so the name
    // gets 900 - 345 = 555. Each item is 19 high.
    const juce::Rectangle<int> expected[] = {
        { 0, 0, 153, 19 }, { 155, 0, 555, 19 }, { 712, 0, 23, 19 }, { 737, 0, 23, 19 },
        { 762, 0, 48, 19 }, { 812, 0, 48, 19 }, { 862, 0, 38, 19 },
    };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (barItems[i]->getBounds(), expected[i]) << i;

    EXPECT_EQ (barItems[1]->getComponentID(), "top_bar_name");
    EXPECT_EQ (barItems[4]->getComponentID(), "top_bar_load");
    EXPECT_EQ (barItems[6]->getComponentID(), "top_bar_menu");

    // At 345 the name's share is exactly zero, and at 300 it would be negative. Both widths must
    // leave it at zero while the other items keep their size.
    for (int width : { 345, 300 })
    {
        bar.setSize (width, 20);
        EXPECT_EQ (barItems[1]->getWidth(), 0) << width;
        EXPECT_EQ (barItems[6]->getWidth(), 38) << width;
        // With the name at zero width, the first arrow sits at 153 + 2 + 0 + 2 = 157.
        EXPECT_EQ (barItems[2]->getX(), 157) << width;
    }
}

TEST_F (TopBarTest, TakesItsParentsWidthOrTheDisplaysWithoutOne)
{
    auto& bar = makeBar (400);
    // The bar takes its parent's width and keeps its own height of 20.
    parent.setSize (700, 290);
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (0, 0, 700, 20));

    parent.removeChildComponent (&bar);
    // With no parent, the bar falls back to the primary display's width. With no display, it keeps
    // the 700 it already had.
    bar.parentSizeChanged();
    auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    EXPECT_EQ (bar.getWidth(), display != nullptr ? display->totalArea.getWidth() : 700);
    EXPECT_EQ (bar.getHeight(), 20);
}

TEST_F (TopBarTest, ShowsThePresetNameAndFlashesOnlyWhenItChanges)
{
    auto& bar = makeBar();
    auto& name = bar.getNameItem();
    EXPECT_EQ (name.getShownName(), "Untitled");

    wmk::PresetMetadata (current()).setName ("Bass 1");
    EXPECT_EQ (name.getShownName(), "Bass 1");
    // A changed name starts the flash at 1.4 and a timer that brings it back to 1.0.
    EXPECT_FLOAT_EQ (name.getFlash(), 1.4f);
    ASSERT_TRUE (name.isTimerRunning());

    int ticks = 0;
    while (name.isTimerRunning() && ticks < 100)
    {
        name.timerCallback();
        ++ticks;
    }
    // The number of ticks depends on the bar's decay step. Driving timerCallback by hand makes the
    // count exact.
    EXPECT_EQ (ticks, 9);
    EXPECT_FLOAT_EQ (name.getFlash(), 1.0f);

    // Setting the same name again must not restart the flash.
    wmk::PresetMetadata (current()).setName ("Bass 1");
    EXPECT_FALSE (name.isTimerRunning());

    wmk::PresetMetadata (current()).setName ("");
    EXPECT_EQ (name.getShownName(), "Untitled");
}

TEST_F (TopBarTest, StepsThroughPresetsAndAsksTheSaverOnce)
{
    auto& bar = makeBar();
    const auto& barItems = bar.getItems();
    // Clicking with empty modifier keys, as a plain click would.
    auto press = [&] (int index) { barItems[index]->clicked ({}); };

    juce::StringArray loaded;
    // Item 3 steps to the next preset and item 2 to the previous one, so the sequence is A, B, C
    // and then back to B.
    for (int index : { 3, 3, 3, 2 })
    {
        press (index);
        loaded.add (currentName());
    }
    EXPECT_EQ (loaded, juce::StringArray ({ "A.preset", "B.preset", "C.preset", "B.preset" }));
    // A loaded preset replaces "/current"; the bar's view follows it asynchronously.
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return bar.getNameItem().getShownName() == "B"; }, 20000));

    juce::Array<juce::var> saves;
    // Catches the save request on the router. Item 5 must send exactly one request, whose payload
    // names the presets target.
    wmk::AutoMessageHandler<wmk::MessageRouter> saver (processor->getRouter());
    saver.addHandlerForId (wmk::savePresetMessageId, [&] (const wmk::Msg& m) { saves.add (m.payload); });
    press (5);
    ASSERT_EQ (saves.size(), 1);
    EXPECT_EQ (saves[0].toString(), "plugin_presets");
}

TEST_F (TopBarTest, LoadShowsTheDropDownAndADismissedMenuLoadsNothing)
{
    parent.addToDesktop (0);
    parent.setVisible (true);
    auto& bar = makeBar();
    auto* load = bar.getItems()[4];
    // The load item opens its menu on mouse down rather than on release.
    EXPECT_TRUE (load->getTriggeredOnMouseDown());

    load->triggerClick();
    // The menu comes up asynchronously; on a busy machine sharing one X server that can
    // take seconds, and only its coming up at all is checked here.
    ASSERT_TRUE (kelvotest::pumpUntil ([] { kelvotest::dispatchQueuedEvents();
                                            // dismissAllActiveMenus returns true only if a menu
                                            // was open, so either a modal component or a live menu
                                            // shows that the drop-down came up.
                                            return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0
                                                  || juce::PopupMenu::dismissAllActiveMenus(); }, 20000));
    juce::PopupMenu::dismissAllActiveMenus();
    kelvotest::pumpFor (100);
    EXPECT_EQ (currentName(), "<none>");
}

TEST_F (TopBarTest, MainMenuFollowsTheSettingsHandlersAndAlt)
{
    auto& bar = makeBar();
    using Items = std::vector<std::pair<int, juce::String>>;

    // Without handlers, Settings (6), Audio setup (7) and the two folder items (9, 10) are absent.
    // The Settings item appears once a "notify/show_settings" handler exists.
    const Items plain { { 1, "About" }, { 4, "Tour" }, { 2, "Manual" }, { 0, "-" }, { 8, "Support" } };
    EXPECT_EQ (itemsOf (bar.buildMainMenu ({})), plain);

    wmk::AutoMessageHandler<wmk::MessageRouter> settings (processor->getRouter());
    settings.addHandler ("notify/show_settings", [] (const wmk::Msg&) {});
    const Items withSettings { { 1, "About" }, { 4, "Tour" }, { 2, "Manual" }, { 6, "Settings" }, { 0, "-" }, { 8, "Support" } };
    EXPECT_EQ (itemsOf (bar.buildMainMenu ({})), withSettings);

    settings.addHandler ("notify/show_settings_audio", [] (const wmk::Msg&) {});
    const Items everything { { 1, "About" }, { 4, "Tour" }, { 2, "Manual" }, { 6, "Settings" }, { 7, "Audio setup" },
                             { 0, "-" }, { 8, "Support" }, { 0, "-" },
                             { 9, "Factory Settings Folder..." }, { 10, "User Settings Folder..." } };
    // This case both adds the audio handler and holds Alt. Alt is what adds the second separator
    // and the two folder items.
    EXPECT_EQ (itemsOf (bar.buildMainMenu (juce::ModifierKeys::altModifier)), everything);
}

TEST_F (TopBarTest, MainMenuResultsSendOpenOrReveal)
{
    auto& bar = makeBar();
    RecordingDesktop desktop;
    // For this scope, the bar's desktop requests go to the recorder.
    wmk::DesktopServices::ScopedOverride useIt (desktop);

    juce::StringArray sent;
    wmk::AutoMessageHandler<wmk::MessageRouter> listener (processor->getRouter());
    for (auto* name : { "notify/show_about", "notify/play_tour", "notify/show_settings", "notify/show_settings_audio" })
        listener.addHandler (name, [&sent, name] (const wmk::Msg&) { sent.add (name); });

    struct Case { int id; const char* message; juce::String desktopCall; };
    // Ids 1, 4, 6 and 7 send their message, 2 and 8 open a page, and 9 and 10 reveal a folder. Id
    // 0 (a dismissed menu) does nothing.
    const Case cases[] = {
        { 1,  "notify/show_about", {} },
        { 4,  "notify/play_tour", {} },
        { 6,  "notify/show_settings", {} },
        { 7,  "notify/show_settings_audio", {} },
        { 2,  nullptr, "open https://www.kelvo.example/manual" },
        { 8,  nullptr, "open https://www.kelvo.example/support" },
        { 9,  nullptr, "reveal " + wmk::getSharedAppDataFolder().getFullPathName() },
        { 10, nullptr, "reveal " + wmk::getAppDataFolder().getFullPathName() },
        { 0,  nullptr, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Both records are cleared per case, so each case sees only its own effect.
        sent.clear();
        desktop.calls.clear();
        bar.handleMainMenuResult (c.id);
        EXPECT_EQ (sent, c.message != nullptr ? juce::StringArray (c.message) : juce::StringArray());
        EXPECT_EQ (desktop.calls, c.desktopCall.isNotEmpty() ? juce::StringArray (c.desktopCall) : juce::StringArray());
    }
}

TEST_F (TopBarTest, PaintsABlackBarGreyItemsAndArrows)
{
    auto& bar = makeBar();
    const auto image = kelvotest::renderComponent (bar);

    // Columns 153 and 154 are the gap between the first item (0 to 152) and the name (from 155).
    // There, only the bar's own black shows.
    EXPECT_EQ (image.getPixelAt (154, 5), juce::Colour (0xff000000)) << "between two items";
    // The items are 19 high and the bar 20, and row 19 stays transparent, so the black covers rows
    // 0 to 18 only.
    EXPECT_EQ (image.getPixelAt (154, 19).getAlpha(), 0) << "below the bar's black";
    EXPECT_EQ (image.getPixelAt (1, 1), juce::Colour (wmk::wmk::TbItem::backgroundColour));

    for (int index : { 2, 3 })
    {
        auto& arrow = dynamic_cast<wmk::wmk::TbNextPrev&> (*bar.getItems()[index]);
        // The arrow area is in the arrow's own coordinates; adding its top-left gives a point in
        // the rendered bar.
        const auto inside = arrow.getBounds().getTopLeft() + arrow.getArrowArea().getCentre().toInt();
        EXPECT_EQ (image.getPixelAt (inside.x, inside.y), juce::Colour (wmk::wmk::TbItem::textColour)) << index;
    }
}

// The base fixture makes no preset library, so the bar has no target.
TEST_F (WidgetTest, ABarWithoutPluginPresetsIsInert)
{
    auto n = node ("Bar", "top_bar");
    auto g = gui (n);
    g.setProperty ("x", 0, nullptr);
    g.setProperty ("y", 0, nullptr);
    g.setProperty ("w", 900, nullptr);
    g.setProperty ("h", 20, nullptr);
    auto& bar = make<XmlTopBar> (n, parent);

    EXPECT_EQ (bar.getTarget(), nullptr);
    EXPECT_EQ (bar.getNameItem().getShownName(), "Untitled");

    // Previous, next and load are clicked with no target behind them.
    for (int index : { 2, 3, 4 })
        bar.getItems()[index]->clicked ({});

    kelvotest::pumpFor (50);
    // False means no menu was open to dismiss, so load opened nothing.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    kelvotest::renderComponent (bar);
}

/*
 * Tests the Kelvo top bar: where its tiles sit and how they paint, the name it shows, and what its
 * two menus list and do. The fixture builds the bar from a new "TOPLINE" definition record and can
 * write a small preset library under the user folder. The load-menu tests read entries with ids
 * counted from KelvoLoadMenu::firstId. Menus are compared through flatten, which turns each item
 * into "path/text=id" or "path-" for a separator. Router listeners, a recording desktop and a fake
 * audio-setup ancestor capture what a chosen item sends, without acting on it.
 */
#include "ProductUiTestSupport.h"

#include "ui/KelvoAudioSetupHost.h"
#include "ui/KelvoTopBar.h"
#include "ui/TbName.h"
#include "support/JuceTestEnvironment.h"
#include "support/StationDirectoryServer.h"

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_core/system_functions/desktop_services.h"
#include "wmk_core/system_functions/folders.h"
#include "wmk_core/utils/ProductInfo.h"
#include "wmk_core/utils/error_reporter.h"

namespace
{
    /** Records what the bar asks of the desktop instead of asking it. */
    struct RecordingDesktop : public wmk::DesktopServices
    {
        // Returns true so the bar always sees the request as having succeeded; the call is kept as
        // "reveal <full path>".
        bool revealInFileManager (const juce::File& entry) override   { calls.add ("reveal " + entry.getFullPathName()); return true; }
        // Kept as "open <address>", the form the main-menu cases compare against.
        bool openWebPage (const juce::String& address) override        { calls.add ("open " + address); return true; }
        juce::StringArray calls;
    };

    // Stands in for an ancestor the bar can find; it is a Component so the bar can be nested under
    // it.
    struct AudioSetupHost : public juce::Component, public KelvoAudioSetupHost
    {
        void showAudioSettings() override   { ++calls; }
        int calls = 0;
    };

    /** Every item of a menu and its sub-menus as "path/text=id", depth first. */
    void flatten (const juce::PopupMenu& menu, const juce::String& path, juce::StringArray& out)
    {
        // Walks the menu's own items in order and recurses into each sub-menu with "text/" added
        // to the path, so a top-level separator is just "-" and an item in Rock is "Rock/a=<id>".
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                out.add (path + "-");
            else if (item.subMenu != nullptr)
                flatten (*item.subMenu, path + item.text + "/", out);
            else
                out.add (path + item.text + "=" + juce::String (item.itemID));
        }
    }

    // Starts from an empty path, so top-level items carry no prefix.
    juce::StringArray flatten (const juce::PopupMenu& menu)
    {
        juce::StringArray out;
        flatten (menu, {}, out);
        return out;
    }

    /** The entry of "path/text=id" whose text and id match, with its path, or empty. */
    juce::String find (const juce::StringArray& items, const juce::String& tail)
    {
        // Matches either a whole top-level entry or the part after the last folder, so tail "a=5"
        // finds "Rock/a=5" but not "Rock/ba=5"; the first match wins.
        for (const auto& s : items)
            if (s.endsWith ("/" + tail) || s == tail)
                return s;
        return {};
    }

    class KelvoTopBarTest : public uitest::ProductUiTest
    {
    protected:
        // Replaces any earlier bar; the old one is destroyed, so references to it must not outlive
        // this call.
        KelvoTopBar& makeBar (int width = 890, int height = 19)
        {
            // A fresh definition node of type "kelvo_topbar", as an editor would hand it over.
            bar = std::make_unique<KelvoTopBar> (recordFor ("TOPLINE", "kelvo_topbar"));
            bar->setSize (width, height);
            return *bar;
        }

        /** Writes a preset that plays http://<name> under the user's library. */
        juce::File writePreset (const juce::String& relativePath, const juce::String& name)
        {
            // The preset tree holds the URL at other/url "value" and the display name at
            // __metadata "name", which is what currentUrl and the load menu read back.
            juce::ValueTree preset ("current");
            preset.getOrCreateChildWithName ("other", nullptr).getOrCreateChildWithName ("url", nullptr)
                  .setProperty ("value", "http://" + name, nullptr);
            preset.getOrCreateChildWithName ("__metadata", nullptr).setProperty ("name", name, nullptr);

            auto& target = processor->getPresetTarget();
            // An empty relativePath puts the file at the library root; the extension comes from
            // the target, so entry names end in it.
            auto file = producttest::userPresets().getChildFile (relativePath)
                                                  .getChildFile (name + "." + target.getFileExtension());
            // Creates a sub-folder such as Rock on its first use.
            file.getParentDirectory().createDirectory();
            EXPECT_TRUE (file.replaceWithText (target.toPresetText (preset)));
            return file;
        }

        // Root "z", Rock with "a" and "b", and two folders differing only in case, "Default" with
        // "d" and "default" with "e". The closing notify lets the load menu rebuild from the new
        // files.
        void writeLibrary()
        {
            writePreset ({}, "z");
            writePreset ("Rock", "a");
            writePreset ("Rock", "b");
            writePreset ("Default", "d");
            writePreset ("default", "e");
            processor->getPresetTarget().notifyPresetsChanged();
        }

        // Owned by the fixture so the reference makeBar returns stays valid for the whole test.
        std::unique_ptr<KelvoTopBar> bar;
    };
}

TEST_F (KelvoTopBarTest, LaysTilesOutWithWiderGapsAndSqueezesOnlyTheName)
{
    auto& b = makeBar();
    const auto& items = b.getItems();
    ASSERT_EQ (items.size(), 7);

    // Widths 151+545+21+21+46+46+36 = 866 plus six 4-pixel gaps = 890, the bar's width; each tile
    // is 17 high in the 19-high bar.
    const juce::Rectangle<int> expected[] = {
        { 0, 0, 151, 17 }, { 155, 0, 545, 17 }, { 704, 0, 21, 17 }, { 729, 0, 21, 17 },
        { 754, 0, 46, 17 }, { 804, 0, 46, 17 }, { 854, 0, 36, 17 },
    };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (items[i]->getBounds(), expected[i]) << i;

    EXPECT_EQ (items[1]->getComponentID(), "top_bar_name");
    EXPECT_EQ (items[4]->getComponentID(), "top_bar_load");
    EXPECT_EQ (items[6]->getComponentID(), "top_bar_menu");
    // The load and menu tiles trigger on mouse down, so their menus open on the press.
    EXPECT_TRUE (items[4]->getTriggeredOnMouseDown());
    EXPECT_TRUE (items[6]->getTriggeredOnMouseDown());

    // The fixed tiles and gaps need 321+24 = 345 pixels, so the name tile shrinks to 0 while the
    // others keep their widths; tile 2 then starts at 151+4+0+4 = 159.
    b.setSize (345, 19);
    EXPECT_EQ (items[1]->getWidth(), 0);
    EXPECT_EQ (items[2]->getX(), 159);
    EXPECT_EQ (items[6]->getWidth(), 36);
}

TEST_F (KelvoTopBarTest, PaintsADarkBarAndTilesOutlinedOnlyUnderTheMouse)
{
    auto& b = makeBar();
    const auto image = kelvotest::renderComponent (b);

    // x 153 falls in the gap between tile 0 (ending at 151) and tile 1 (starting at 155).
    EXPECT_EQ (image.getPixelAt (153, 8), juce::Colour (KelvoTopBar::barColour)) << "between two tiles";
    // Row 18 lies below the 17-pixel tiles and the bar's fill leaves it transparent.
    EXPECT_EQ (image.getPixelAt (153, 18).getAlpha(), 0) << "below the bar's fill";
    EXPECT_EQ (image.getPixelAt (3, 8), juce::Colour (TbItem::tileColour));

    auto& save = *b.getItems()[5];
    // Samples the middle of the save tile's top row, where the outline would be drawn.
    const auto edge = [&save] { return kelvotest::renderComponent (save).getPixelAt (save.getWidth() / 2, 0); };
    EXPECT_NE (edge(), juce::Colour (TbItem::outlineColour));
    // Forcing the hover state, without a real mouse, is enough to draw the outline.
    save.setState (juce::Button::buttonOver);
    EXPECT_EQ (edge(), juce::Colour (TbItem::outlineColour));
}

TEST_F (KelvoTopBarTest, NamesTheCurrentPresetOrUntitled)
{
    auto& b = makeBar();
    // With no preset name set, the bar falls back to "Untitled".
    EXPECT_EQ (b.getNameItem().getShownName(), "Untitled");

    wmk::PresetMetadata (current()).setName ("Jazz FM");
    // The name reaches the bar asynchronously, so the test pumps until it shows, bounded by 2000.
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return b.getNameItem().getShownName() == "Jazz FM"; }, 2000));
    EXPECT_EQ (b.getNameItem().getName(), "Jazz FM");
}

TEST_F (KelvoTopBarTest, LoadMenuListsTheLibraryButDefaultFoldersDepthFirst)
{
    writeLibrary();
    auto& menu = makeBar().getLoadMenu();
    const auto items = flatten (menu.getMenu());

    ASSERT_GE (items.size(), 3);
    // Manage and Refresh come first with their fixed ids, then a separator, before any preset.
    EXPECT_EQ (items[0], "Manage...=4");
    EXPECT_EQ (items[1], "Refresh=2");
    EXPECT_EQ (items[2], "-");

    EXPECT_EQ (find (items, "d=" + juce::String (KelvoLoadMenu::firstId)), juce::String());
    // The "Default" folder is left out by exact name, while "default" (holding e) stays listed.
    for (const auto& s : items)
        EXPECT_FALSE (s.contains ("Default/")) << s;

    // z lives at the library root and gets the last id, so it is listed after every sub-folder's
    // entries.
    const auto z = find (items, "z=" + juce::String (KelvoLoadMenu::firstId + menu.getEntries().size() - 1));
    EXPECT_TRUE (z.isNotEmpty()) << items.joinIntoString (" | ");
    EXPECT_FALSE (z.contains ("Rock/")) << "a folder's sub-folders come before its own files";

    const auto& entries = menu.getEntries();
    ASSERT_FALSE (entries.isEmpty());
    // Entry i of getEntries must appear under id firstId + i with its display name.
    for (int i = 0; i < entries.size(); ++i)
        EXPECT_TRUE (find (items, entries[i]->getDisplayName() + "=" + juce::String (KelvoLoadMenu::firstId + i)).isNotEmpty()) << i << items.joinIntoString (" | ");

    juce::StringArray names;
    for (auto* e : entries)
        names.add (e->getName());
    for (auto* expected : { "a.preset", "b.preset", "e.preset", "z.preset" })
        EXPECT_TRUE (names.contains (expected)) << expected;
    // d lives only in the left-out "Default" folder, so it is not among the entries either.
    EXPECT_FALSE (names.contains ("d.preset"));
    EXPECT_LT (names.indexOf ("a.preset"), names.indexOf ("z.preset"));
    EXPECT_LT (names.indexOf ("e.preset"), names.indexOf ("z.preset"));
}

TEST_F (KelvoTopBarTest, LoadMenuResultsRefreshManageOrLoadWhatWasShown)
{
    writeLibrary();
    auto& menu = makeBar().getLoadMenu();

    juce::StringArray sent;
    wmk::AutoMessageHandler<wmk::MessageRouter> listener (processor->getRouter());
    listener.addHandler ("notify/refresh_presets", [&] (const wmk::Msg&) { sent.add ("refresh"); });
    listener.addHandler ("notify/open_preset_manager_with_instance_tag",
                         [&] (const wmk::Msg& m) { sent.add ("manage " + m.payload.toString()); });

    // A result of 0 (the menu dismissed) sends nothing.
    menu.handleLoadMenuResult (0);
    EXPECT_TRUE (sent.isEmpty());

    writePreset ("Rock", "c");
    // Refresh both sends refresh_presets and rebuilds the menu at once, so the newly written c is
    // already listed.
    menu.handleLoadMenuResult (KelvoLoadMenu::refreshId);
    EXPECT_EQ (sent, juce::StringArray ("refresh"));
    EXPECT_TRUE (flatten (menu.getMenu()).joinIntoString ("|").contains ("Rock/c=")) << "rebuilt at once";

    sent.clear();
    // Manage sends the preset-manager message with the tag "plugin_presets" as payload.
    menu.handleLoadMenuResult (KelvoLoadMenu::manageId);
    EXPECT_EQ (sent, juce::StringArray ("manage plugin_presets"));

    // A copy of the entries as shown, held while the library changes below.
    const auto shown = menu.getEntries();
    const auto zIndex = shown.size() - 1;
    ASSERT_EQ (shown[zIndex]->getName(), "z.preset");

    // A folder added while the menu is open renumbers the rebuilt menu, not the shown one.
    writePreset ("Added", "n");
    processor->getPresetTarget().notifyPresetsChanged();
    ASSERT_NE (menu.getEntries().size(), shown.size());

    // Given the shown entries, the id is resolved against them, so index zIndex still loads z
    // after the rebuild.
    menu.handleLoadMenuResult (KelvoLoadMenu::firstId + zIndex, shown);
    EXPECT_EQ (currentUrl(), "http://z");

    menu.handleLoadMenuResult (KelvoLoadMenu::firstId + shown.size() + 5, shown);
    EXPECT_EQ (currentUrl(), "http://z") << "an id past the shown entries loads nothing";
}

TEST_F (KelvoTopBarTest, AFailedLoadIsReportedAndChangesNothing)
{
    writeLibrary();
    auto& menu = makeBar().getLoadMenu();
    setUrl ("http://before");

    const auto shown = menu.getEntries();
    ASSERT_FALSE (shown.isEmpty());
    // Overwrites the first shown preset's file so loading it must fail.
    ASSERT_TRUE (juce::File (shown[0]->getFullPath()).replaceWithText ("not a preset"));

    auto* errors = wmk::SystemErrorBuffer::getInstance();
    // Drains earlier reports so the first pending record afterwards is the one this load raises;
    // the loop ends when first() returns an empty record.
    while (! errors->pending.first().isEmpty())
        errors->pending.remove (errors->pending.first());

    menu.handleLoadMenuResult (KelvoLoadMenu::firstId, shown);
    // The failed load leaves the current URL untouched.
    EXPECT_EQ (currentUrl(), "http://before");

    const auto record = errors->pending.first();
    // Checks the report's level, line and source file exactly, and only the start of its text.
    EXPECT_EQ (record.level, 2);
    EXPECT_EQ (record.line, "67");
    EXPECT_EQ (record.sourceFile, "source/kelvo_load_menu");
    EXPECT_TRUE (record.text.startsWith ("Error loading (")) << record.text;
    errors->pending.remove (record);
}

TEST_F (KelvoTopBarTest, MainMenuFollowsAltAndTheAudioSetupHost)
{
    auto& b = makeBar();
    const juce::StringArray plain { "About=1", "Tour=4", "Manual=2", "Settings=6", "-", "Support=8" };
    // Without Alt and without a host ancestor the menu has six items, one of them a separator.
    EXPECT_EQ (flatten (b.buildMainMenu ({})), plain);

    auto withAlt = plain;
    // Alt appends a separator and the two folder items.
    withAlt.addArray ({ "-", "Factory Settings Folder...=9", "User Settings Folder...=10" });
    EXPECT_EQ (flatten (b.buildMainMenu (juce::ModifierKeys::altModifier)), withAlt);

    AudioSetupHost host;
    juce::Component middle;
    host.addChildComponent (middle);
    // The host is the bar's grandparent, so it is found further up than the direct parent.
    middle.addChildComponent (b);

    auto hosted = plain;
    // With a host, "Audio setup" goes in before the separator.
    hosted.insert (4, "Audio setup=7");
    EXPECT_EQ (flatten (b.buildMainMenu ({})), hosted);

    b.handleMainMenuResult (KelvoTopBar::audioSetupId);
    EXPECT_EQ (host.calls, 1);

    middle.removeChildComponent (&b);
    // Once the bar is detached, the choice does nothing, because the host is looked up when the
    // item is handled, not when the menu was built.
    b.handleMainMenuResult (KelvoTopBar::audioSetupId);
    EXPECT_EQ (host.calls, 1) << "the host is looked up again when chosen";
    host.removeChildComponent (&middle);
}

TEST_F (KelvoTopBarTest, MainMenuResultsSendOpenOrRevealAndSaveAsksTheSaver)
{
    auto& b = makeBar();
    RecordingDesktop desktop;
    // While useIt lives, the bar's desktop requests go to the recorder instead of the real
    // desktop.
    wmk::DesktopServices::ScopedOverride useIt (desktop);

    juce::StringArray sent;
    wmk::AutoMessageHandler<wmk::MessageRouter> listener (processor->getRouter());
    // Each handler captures its own name by value, so sent shows which message arrived.
    for (auto* name : { "notify/show_about", "notify/play_tour", "notify/show_settings" })
        listener.addHandler (name, [&sent, name] (const wmk::Msg&) { sent.add (name); });

    // Each case expects either one router message or one desktop call; id 0 expects neither.
    struct Case { int id; const char* message; juce::String desktopCall; };
    const Case cases[] = {
        { KelvoTopBar::aboutId,          "notify/show_about", {} },
        { KelvoTopBar::tourId,           "notify/play_tour", {} },
        { KelvoTopBar::settingsId,       "notify/show_settings", {} },
        { KelvoTopBar::manualId,         nullptr, "open " + wmk::ProductInfo::getManualAddress() },
        { KelvoTopBar::supportId,        nullptr, "open " + wmk::ProductInfo::getSupportAddress() },
        { KelvoTopBar::factoryFolderId,  nullptr, "reveal " + wmk::getSharedAppDataFolder().getFullPathName() },
        { KelvoTopBar::userFolderId,     nullptr, "reveal " + wmk::getAppDataFolder().getFullPathName() },
        { 0,                             nullptr, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Both records are cleared per case so each comparison sees only that id's effects.
        sent.clear();
        desktop.calls.clear();
        b.handleMainMenuResult (c.id);
        EXPECT_EQ (sent, c.message != nullptr ? juce::StringArray (c.message) : juce::StringArray());
        EXPECT_EQ (desktop.calls, c.desktopCall.isNotEmpty() ? juce::StringArray (c.desktopCall) : juce::StringArray());
    }

    juce::Array<juce::var> saves;
    wmk::AutoMessageHandler<wmk::MessageRouter> saver (processor->getRouter());
    saver.addHandlerForId (wmk::savePresetMessageId, [&] (const wmk::Msg& m) { saves.add (m.payload); });
    // Clicking the save tile (item 5) sends exactly one save message with payload
    // "plugin_presets".
    b.getItems()[5]->clicked ({});
    ASSERT_EQ (saves.size(), 1);
    EXPECT_EQ (saves[0].toString(), "plugin_presets");
}

TEST_F (KelvoTopBarTest, AStationListArrivingAfterTheWindowOpenedIsListedWithoutReopening)
{
    auto& menu = makeBar().getLoadMenu();
    // Kept only to show in the failure message if the stations never arrive.
    const auto before = flatten (menu.getMenu());

    // Four stations in two genres, all at loopback port 9, written to the cache after the bar
    // already exists.
    kelvotest::writeStationCache (producttest::cacheFile(),
                                  kelvotest::StationDirectoryServer::makePaddedStationList ({ { "A", "Rock", "http://127.0.0.1:9/a" },
                                                                                              { "B", "Rock", "http://127.0.0.1:9/b" },
                                                                                              { "C", "Jazz", "http://127.0.0.1:9/c" },
                                                                                              { "D", "Jazz", "http://127.0.0.1:9/d" } }));
    auto& target = processor->getPresetTarget();
    target.refresh();
    // Calls the target's timer by hand while pumping until at least four entries exist, bounded by
    // 5000.
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { target.timerCallback(); return menu.getEntries().size() >= 4; }, 5000))
        << before.joinIntoString (" | ");

    const auto after = flatten (menu.getMenu()).joinIntoString ("|");
    // Each station must appear by name as a leaf somewhere under the "Kelvo Directory/" folder.
    for (auto* station : { "A", "B", "C", "D" })
        EXPECT_TRUE (after.contains ("Kelvo Directory/") && after.contains (juce::String ("/") + station + "=")) << after;
    // The station addresses never appear in the menu text.
    EXPECT_FALSE (after.contains ("http://")) << "stations are listed by name, not address";
}

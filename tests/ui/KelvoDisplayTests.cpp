/*
 * Tests the display that shows the stream's status tree as captioned read-outs, a buffer bar, a
 * failure overlay, a category button and the recording views owned by the product processor.
 * DisplayTest builds each display from record() and deletes the categories file in the home folder
 * before and after each test. setStatus writes the status tree. Status and station texts follow a
 * change to the tree at once, while the API and BUFFER read-outs are refreshed only by
 * timerCallback. Further tests cover the layout at fixed sizes, painting, the copy menu, and
 * sending a category notice only while the settings allow it.
 */
#include "ProductUiTestSupport.h"

#include "ui/KelvoDisplay.h"
#include "ui/SavedSamplesComponent.h"
#include "support/StationDirectoryServer.h"

#include <sys/stat.h>

using namespace uitest;

namespace
{
    juce::File categoriesFile()
    {
        // The display reads this file when it is built to decide whether the category button is
        // shown.
        return wmk::getUserHomeFolder().getChildFile ("kelvo_categories.txt");
    }

    struct DisplayTest : ProductUiTest
    {
        DisplayTest()   { categoriesFile().deleteRecursively(); }
        ~DisplayTest() override
        {
            // The display is destroyed before the file it may have read is removed.
            display.reset();
            categoriesFile().deleteRecursively();
        }

        // Replaces any earlier display. The default 900 x 215 is the size the layout test checks
        // against.
        KelvoDisplay& makeDisplay (int w = 900, int h = 215)
        {
            display = std::make_unique<KelvoDisplay> (record());
            display->setSize (w, h);
            return *display;
        }

        juce::String text (const char* caption)     { return display->getField (caption)->getText(); }
        juce::String tooltip (const char* caption)  { return display->getField (caption)->getTooltip(); }
        juce::Rectangle<int> fieldBounds (const char* caption)
        {
            // A field's parent is its whole read-out, caption and value together, which is what
            // the layout places.
            return display->getField (caption)->getParentComponent()->getBounds();
        }

        std::unique_ptr<KelvoDisplay> display;
    };

    bool near (juce::Colour a, juce::Colour b)
    {
        // A tolerance of 2 per colour channel absorbs rounding in blends and gradients, but alpha
        // must match exactly.
        return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2
            && std::abs (a.getBlue() - b.getBlue()) <= 2 && a.getAlpha() == b.getAlpha();
    }

    /** Columns of the image's middle row that hold this colour. */
    int columnsOf (const juce::Image& image, juce::Colour colour)
    {
        int n = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            if (near (image.getPixelAt (x, image.getHeight() / 2), colour))
                ++n;
        return n;
    }

    /** The component painted over opaque black. */
    juce::Image renderOnBlack (juce::Component& c)
    {
        return kelvotest::render (c.getWidth(), c.getHeight(), [&c] (juce::Graphics& g)
        {
            // Black is filled first so translucent painting blends into a known colour that the
            // tests can predict.
            g.fillAll (juce::Colours::black);
            c.paintEntireComponent (g, true);
        });
    }
}

TEST_F (DisplayTest, StatusReadOutsAndOverlayFollowTheStatusTree)
{
    struct Case
    {
        int status;
        const char* httpStatus;
        const char* streamData;
        const char* errorText;
        const char* shown;
        const char* tip;
        bool overlay;
    };

    // With status 1 and a 200 line, the text shrinks to "OK" and the tooltip holds the line, the
    // stream data and the URL. Any other line is shown in full with only the URL as its tip.
    // Status 2 shows the error text and the overlay, 3 is STOPPED, 0 is CONNECTING..., and an
    // unlisted value such as 5 is UNKNOWN.
    const Case cases[] = {
        { 1, "HTTP/1.1 200 OK", "MP3 Song", "", "OK", "HTTP/1.1 200 OK MP3 Song http://s", false },
        { 1, "ICY 302 Found", "MP3 Song", "", "ICY 302 Found MP3 Song", "http://s", false },
        { 2, "", "", "Connection Error", "Connection Error", "http://s", true },
        { 3, "", "", "Connection Error", "STOPPED", "http://s", false },
        { 0, "", "", "", "CONNECTING...", "http://s", false },
        { 5, "", "", "", "UNKNOWN", "http://s", false },
    };

    makeDisplay();

    // One display through every case in turn: a later status hides the overlay again.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        setStatus ({ { "http_status", c.httpStatus }, { "stream_data", c.streamData }, { "error_text", c.errorText },
                     { "url", "http://s" }, { "status", c.status } });

        EXPECT_EQ (text ("STATUS"), c.shown);
        EXPECT_EQ (tooltip ("STATUS"), c.tip);
        EXPECT_EQ (display->getOverlay().isVisible(), c.overlay);
    }
}

TEST_F (DisplayTest, StationTextsAreUpperCaseAndMissingOnesAreNotAvailable)
{
    setStatus ({ { "name", "Tone fm" }, { "meta_data", "Artist - song" }, { "genre", "test" },
                 { "description", "loopback tone" }, { "status", 1 } });
    makeDisplay();

    EXPECT_EQ (text ("NAME"), "TONE FM");
    EXPECT_EQ (text ("NOW PLAYING"), "ARTIST - SONG");
    EXPECT_EQ (text ("GENRE"), "TEST");
    EXPECT_EQ (text ("INFO"), "LOOPBACK TONE");
    EXPECT_EQ (tooltip ("NAME"), "TONE FM");
    // The API word is derived from the status kept in the tooltip, and it is filled before any
    // timer tick.
    EXPECT_EQ (text ("API"), KelvoDisplay::apiWord (tooltip ("API"))) << "shown from the start";
    EXPECT_TRUE (tooltip ("API").isNotEmpty());

    // The client's worker may change the list status at any moment (its download to the
    // closed server ends meanwhile), so the read-out is compared with a status that held
    // still across a refresh. It changes only a few times, so a few tries settle it.
    juce::SharedResourcePointer<KelvoApi> api;
    juce::String listStatus;
    // Reading the status on both sides of the refresh confirms that the display saw a value that
    // did not change in between. At most 20 tries are made.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        listStatus = api->getListStatus();
        display->timerCallback();
        if (api->getListStatus() == listStatus)
            break;
    }
    EXPECT_EQ (text ("API"), KelvoDisplay::apiWord (listStatus));
    EXPECT_EQ (tooltip ("API"), listStatus);
    EXPECT_TRUE (text ("API").isNotEmpty());

    // An empty status tree: connecting, and every text empty (drawn as "not available").
    status().removeAllProperties (nullptr);
    EXPECT_EQ (text ("STATUS"), "CONNECTING...");
    for (auto* caption : { "NAME", "NOW PLAYING", "GENRE", "INFO" })
        EXPECT_EQ (text (caption), "") << caption;

    auto image = kelvotest::renderComponent (*display->getField ("NAME")->getParentComponent());
    // inkCount with threshold 10 counts painted pixels, so an empty text must still draw
    // something.
    EXPECT_GT (kelvotest::inkCount (image, 10), 0) << "not available is drawn";
}

TEST_F (DisplayTest, AnAddressWithUserInfoNeverShowsItsPassword)
{
    setStatus ({ { "http_status", "HTTP/1.1 200 OK" }, { "stream_data", "MP3" }, { "url", "http://u:secret@h/s" }, { "status", 1 } });
    makeDisplay();

    // The user-info part of the URL is removed before it reaches the tooltip.
    EXPECT_EQ (tooltip ("STATUS"), "HTTP/1.1 200 OK MP3 http://h/s");

    // The URL from the earlier call still applies, so the failure tooltip shows it stripped of its
    // user info as well.
    setStatus ({ { "status", 2 }, { "error_text", "Connection Error" } });
    EXPECT_EQ (tooltip ("STATUS"), "http://h/s");
}

TEST_F (DisplayTest, BufferBarFollowsTheFillAndToleratesBadNumbers)
{
    struct Case { juce::var fill; const char* text; int fullColumns; };
    // The text always has one decimal place. The bar clamps at 100 although the text shows 250.0.
    // A non-number reads as 0.0. 63.54 shows as 63.5, and on a 100-pixel bar that is 63 full
    // columns.
    const Case cases[] = {
        { 0.0, "0.0", 0 },
        { 50.0, "50.0", 50 },
        { 100.0, "100.0", 100 },
        { 250.0, "250.0", 100 },
        { "abc", "0.0", 0 },
        { 63.54, "63.5", 63 },
    };

    makeDisplay();
    auto& field = *display->getField ("BUFFER");

    // A separate 100-pixel-wide bar makes one column equal one percent, so the count of full
    // columns equals the fill.
    BarChart bar;
    bar.setSize (100, 15);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        setStatus ({ { "buffer_size", c.fill } });
        display->timerCallback();
        EXPECT_EQ (field.getText(), c.text);

        // The bar is fed the read-out's text, so the column count checks the text as the bar
        // parses it.
        bar.setText (field.getText(), {});
        const auto image = renderOnBlack (bar);
        const auto full = columnsOf (image, wmk::LookColours::amber);
        EXPECT_EQ (full, c.fullColumns);
        // The faint bar under the rest; at most one blended column between them.
        EXPECT_GE (full + columnsOf (image, juce::Colours::black.overlaidWith (wmk::LookColours::amber.withAlpha ((juce::uint8) 0x26))), 99);
    }

    bar.setText ({}, {});
    // An empty text draws "not available" instead of a bar, so no column is amber.
    EXPECT_EQ (columnsOf (renderOnBlack (bar), wmk::LookColours::amber), 0) << "not available instead of a bar";
}

TEST_F (DisplayTest, LayoutPlacesClipsRecordingReadOutsOverlayAndCategoryButton)
{
    // A categories file is present so that the category button is added and placed.
    categoriesFile().replaceWithText ("jazz\n");
    makeDisplay (900, 215);

    ASSERT_NE (display->getSavedClips(), nullptr);
    ASSERT_NE (display->getRecordingView(), nullptr);
    EXPECT_EQ (display->getSavedClips()->getBounds(), juce::Rectangle<int> (0, 0, 130, 215));
    // Clips take the left 130 pixels. The recording view gets the remaining 770 (900 - 130), from
    // y 4 to 174.
    EXPECT_EQ (display->getRecordingView()->getBounds(), juce::Rectangle<int> (130, 4, 770, 170));

    struct Case { const char* caption; juce::Rectangle<int> bounds; };
    // The upper row (y 178, 20 high) splits 770 into two halves of 385. The lower row (y 198, 17
    // high, to 215) splits each half again: 192 + 193 on the left, and 130 + 70 + 185 on the
    // right.
    const Case cases[] = {
        { "NAME", { 130, 178, 385, 20 } },  { "NOW PLAYING", { 515, 178, 385, 20 } },
        { "GENRE", { 130, 198, 192, 17 } }, { "INFO", { 322, 198, 193, 17 } },
        { "API", { 515, 198, 130, 17 } },   { "BUFFER", { 645, 198, 70, 17 } },
        { "STATUS", { 715, 198, 185, 17 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (fieldBounds (c.caption), c.bounds) << c.caption;

    // The overlay is the recording view inset by 40 on each side: 130 + 40 = 170, 4 + 40 = 44, 770
    // - 80 = 690, 170 - 80 = 90.
    EXPECT_EQ (display->getOverlay().getBounds(), juce::Rectangle<int> (170, 44, 690, 90));
    EXPECT_EQ (display->getCategoryButton().getParentComponent(), display.get());
    // The button sits flush right: 900 - 100 = 800.
    EXPECT_EQ (display->getCategoryButton().getBounds(), juce::Rectangle<int> (800, 40, 100, 15));

    // Caption and value inside a read-out.
    auto* name = display->getField ("NAME");
    // The value starts 56 pixels into its read-out after the caption, 2 pixels down, and is 326
    // wide inside the 385-wide read-out.
    EXPECT_EQ (name->getBounds(), juce::Rectangle<int> (56, 2, 326, 16));

    // At 120 pixels, narrower than the 130 that clips ask for, the clips take the whole width and
    // every other view and read-out gets zero width.
    display->setSize (120, 215);
    EXPECT_EQ (display->getSavedClips()->getBounds(), juce::Rectangle<int> (0, 0, 120, 215));
    EXPECT_EQ (display->getRecordingView()->getWidth(), 0);
    for (const auto& c : cases)
        EXPECT_EQ (fieldBounds (c.caption).getWidth(), 0) << c.caption;
}

TEST_F (DisplayTest, PaintsTheGradientAndTheGroove)
{
    makeDisplay (900, 215);
    const auto image = kelvotest::renderComponent (*display);

    // Free of views and texts: above the recording view, and below the bottom row's text.
    EXPECT_TRUE (near (image.getPixelAt (899, 0), juce::Colour (0xff020303))) << image.getPixelAt (899, 0).toDisplayString (true);
    EXPECT_TRUE (near (image.getPixelAt (899, 214), juce::Colour (0xff20282a))) << image.getPixelAt (899, 214).toDisplayString (true);
    // Row 176 (215 - 39) is where the groove starts; the row just above it must differ.
    EXPECT_EQ (image.getPixelAt (450, 215 - 39 - 1), juce::Colour (0xff191919));
    EXPECT_EQ (image.getPixelAt (450, 215 - 39), juce::Colour (0xff2d353b));
}

TEST_F (DisplayTest, DeletingTheDisplayOnlyDetachesTheProcessorsViews)
{
    // The sampler belongs to the processor. A display only adopts its views as children.
    auto& sampler = processor->getLiveStreamSampler();
    makeDisplay();
    EXPECT_EQ (sampler.getParentComponent(), display.get());
    EXPECT_EQ (sampler.getSavedSamples().getParentComponent(), display.get());

    // A second display adopts them; the first one's end leaves them with the second.
    auto second = std::make_unique<KelvoDisplay> (record());
    EXPECT_EQ (sampler.getParentComponent(), second.get());
    display.reset();
    EXPECT_EQ (sampler.getParentComponent(), second.get());

    second.reset();
    // When the last display goes, the views are left without a parent but are not deleted.
    EXPECT_EQ (sampler.getParentComponent(), nullptr);
    EXPECT_EQ (sampler.getSavedSamples().getParentComponent(), nullptr);
    EXPECT_NE (sampler.getView(), nullptr);
}

TEST_F (DisplayTest, WithoutTheProductsProcessorThereAreNoRecordingViews)
{
    auto c = record();
    // A display built without a processor has no recording views to adopt, and it leaves the
    // sampler's views alone.
    c.processor = nullptr;
    KelvoDisplay bare (c);
    bare.setSize (900, 215);
    EXPECT_EQ (bare.getSavedClips(), nullptr);
    EXPECT_EQ (bare.getRecordingView(), nullptr);
    EXPECT_EQ (processor->getLiveStreamSampler().getParentComponent(), nullptr);
}

TEST_F (DisplayTest, OverlayTextsFollowTheCacheAndTheAddress)
{
    struct Case { bool cache; bool urlEmpty; const char* title; };
    const Case cases[] = {
        { true, false, "Kelvo station offline" },
        { true, true, "Loading today's default station" },
        { false, false, "Downloading Kelvo station list" },
        { false, true, "Downloading Kelvo station list" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KelvoDisplay::FailureMessage::chooseText (c.cache, c.urlEmpty, true).title, c.title);

    // With the third argument false, the message points to the LOAD menu.
    EXPECT_EQ (KelvoDisplay::FailureMessage::chooseText (true, true, false).message,
               "You can select a different station using the LOAD menu");
}

TEST_F (DisplayTest, CopyMenuCopiesTheShownTextNotTheTooltip)
{
    setStatus ({ { "http_status", "HTTP/1.1 200 OK" }, { "stream_data", "MP3" }, { "url", "http://s" },
                 { "name", "Tone fm" }, { "status", 1 } });
    makeDisplay();

    EXPECT_EQ (itemTexts (ReadOutValue::buildCopyMenu()), juce::StringArray ({ "Copy text to clipboard" }));

    struct Case { const char* caption; const char* copied; };
    // STATUS shows "OK" while its tooltip holds the full line, so the copied value tells the two
    // apart.
    for (auto c : { Case { "STATUS", "OK" }, Case { "NAME", "TONE FM" } })
    {
        juce::SystemClipboard::copyTextToClipboard ("before");
        // Result 0 means the menu was dismissed, and the clipboard keeps its earlier text.
        display->getField (c.caption)->handleCopyResult (0);
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "before");
        display->getField (c.caption)->handleCopyResult (1);
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), c.copied) << c.caption;
    }
}

TEST_F (DisplayTest, OnlyASmallRegularCategoriesFileShowsTheButton)
{
    struct Case { const char* what; std::function<void()> make; bool shown; };
    // Only a regular file of at most 64 KiB counts. Each "x\n" is two plain bytes, so 32 * 1024
    // repeats is exactly 65536 bytes, and one more repeat goes over. A FIFO and a folder are
    // rejected.
    const Case cases[] = {
        { "missing", [] {}, false },
        { "a folder", [] { categoriesFile().createDirectory(); }, false },
        { "a FIFO", [] { ASSERT_EQ (::mkfifo (categoriesFile().getFullPathName().toRawUTF8(), 0600), 0); }, false },
        { "over 64 KiB", [] { categoriesFile().replaceWithText (juce::String::repeatedString ("x\n", 32 * 1024 + 1), false, false, nullptr); }, false },
        { "empty", [] { categoriesFile().replaceWithText (""); }, true },
        { "exactly 64 KiB", [] { categoriesFile().replaceWithText (juce::String::repeatedString ("x\n", 32 * 1024), false, false, nullptr); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        categoriesFile().deleteRecursively();
        c.make();
        makeDisplay();
        EXPECT_EQ (display->getCategoryButton().hasCategoriesFile(), c.shown);
        EXPECT_EQ (display->getCategoryButton().getParentComponent() == display.get(), c.shown);
        // When the button is not shown, or the file is empty, the menu offers only "Set
        // Categories".
        if (! c.shown || juce::String (c.what) == "empty")
        {
            EXPECT_EQ (itemTexts (display->getCategoryButton().buildCategoryMenu()), juce::StringArray ({ "Set Categories" }))
                << "nothing to choose";
        }
        display.reset();
    }
}

TEST_F (DisplayTest, CategoryChoiceIsSentOnlyWhileNoticesAreAllowed)
{
    kelvotest::StationDirectoryServer server;
    // The processor is dropped so that make() rebuilds it from settings that point at the local
    // server with notices turned off.
    processor.reset();
    producttest::writeSettings ({ { "server", server.getServerAddress() }, { "send_connection_data", false } });
    // The proxy is rebuilt so it follows the new processor's router.
    proxy = std::make_unique<wmk::MessageRouterProxy> (make().getRouter());

    // Names are trimmed and blank lines are dropped, which leaves jazz and rock.
    categoriesFile().replaceWithText ("  jazz \n\n rock  \n");
    setStatus ({ { "url", "http://station/a" } });
    makeDisplay();

    auto& button = display->getCategoryButton();
    EXPECT_EQ (itemTexts (button.buildCategoryMenu()), juce::StringArray ({ "Set Categories", "jazz", "rock" }));

    const auto categoryRequests = [&server]
    {
        juce::StringArray found;
        for (auto& line : server.getRequestLines())
            if (line.contains ("notify/category"))
                found.add (line);
        return found;
    };

    // These three results arrive while send_connection_data is false, so none of them may reach
    // the server, including the empty category from id 3.
    button.handleCategoryResult (1);   // notices off
    button.handleCategoryResult (0);
    button.handleCategoryResult (3);   // out of range: an empty category

    // The setting is read from the live config node each time, so turning it on affects the next
    // choice without rebuilding anything.
    processor->getStore().getConfig().getConfigNode().setProperty ("send_connection_data", true, nullptr);
    button.handleCategoryResult (2);

    // One worker runs the requests in order, so the rock notice arriving means an
    // earlier jazz notice would have arrived first.
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return categoryRequests().size() > 0; }, 10000));
    const auto requests = categoryRequests();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_TRUE (requests[0].contains ("category=rock"));
    EXPECT_TRUE (requests[0].contains ("station"));
}

TEST_F (DisplayTest, RightClickOpensTheCopyMenuWithoutWaitingAndTheDisplayMayGoFirst)
{
    makeDisplay();
    // A display on the desktop can own a modal popup menu, which a right-click needs.
    display->addToDesktop (0);
    display->setVisible (true);
    ASSERT_TRUE (kelvotest::pumpUntil ([this] { return display->isShowing(); }, 5000));

    auto* modal = juce::ModalComponentManager::getInstance();
    const auto modalBefore = modal->getNumModalComponents();

    auto* value = display->getField ("NAME");
    const juce::Point<float> p (5.0f, 5.0f);
    // A synthetic right-button press at (5, 5) on the NAME value, which is both the source and the
    // target of the event.
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                              0.0f, 0.0f, 0.0f, 0.0f, 0.0f, value, value, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
    value->mouseDown (e);   // returns with the menu open

    EXPECT_TRUE (kelvotest::pumpUntil ([modal, modalBefore] { return modal->getNumModalComponents() > modalBefore; }, 5000)) << "the menu is open";

    // The menu's answer comes after its read-out is gone.
    display.reset();
    // The menu closes after its read-out has been destroyed; the modal count falling back to its
    // earlier value shows that it closed.
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (kelvotest::pumpUntil ([modal, modalBefore] { return modal->getNumModalComponents() == modalBefore; }, 5000));
}

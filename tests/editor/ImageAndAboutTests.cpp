/*
 * Checks image widgets, the splash screen, the about window, modulation sources and the factory
 * registrations, each built from a definition node under the widget fixture's parent. The image
 * tests load a 128-pixel icon from the binary resources and compare the widget's render, pixel by
 * pixel, against the same icon drawn directly at the expected place or fitted into the bounds. The
 * splash tests replace the static day-of-month source with a fixed day and restore it at the end.
 * Tests that read reported errors delete the process-wide error buffer before and after they use
 * it.
 */
#include "WidgetTestSupport.h"

#include "wmk_core/utils/ProductInfo.h"
#include "wmk_core/utils/error_reporter.h"
#include "wmk_plugin/xci/XciAboutWindow.h"
#include "wmk_plugin/xci/XciImage.h"
#include "wmk_plugin/xci/XciSplashScreen.h"
#include "wmk_plugin/xci/XmlModulationSource.h"
#include "wmk_plugin/xci/XmlDialogBox.h"
#include "wmk_plugin/xci/XmlMasterPanel.h"
#include "wmk_plugin/xci/XmlPanel.h"
#include "wmk_plugin/xci/XmlPluginBackground.h"

#include <BinaryData.h>

#include <regex>

using namespace editortest;
using wmk::wmk::XciImage;

namespace
{
    // Loads the icon that the image widgets name by default. The size out-parameter tells the
    // decoder how many bytes to read.
    juce::Image kelvoIcon()
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource ("Kelvo_128_png", size);
        return juce::ImageFileFormat::loadFrom (data, (size_t) size);
    }

    // Exact comparison. Images with different bounds are unequal without any pixel being read.
    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    class ImageTest : public WidgetTest
    {
    protected:
        // Builds an image-type node with the given bounds, alignment, optional alpha, type and
        // image name. The node is kept so a test can change its properties after construction.
        // Alpha is written only when given, so the default can be tested.
        XciImage& makeImage (juce::Rectangle<int> bounds, const juce::String& align, juce::var alpha = {},
                             const juce::String& type = "image", const juce::String& name = "Kelvo_128_png")
        {
            imageNode = node ("Picture", type);
            auto g = gui (imageNode);
            g.setProperty ("image_name", name, nullptr);
            g.setProperty ("align", align, nullptr);
            if (! alpha.isVoid())
                g.setProperty ("alpha", alpha, nullptr);
            g.setProperty ("x", bounds.getX(), nullptr);
            g.setProperty ("y", bounds.getY(), nullptr);
            g.setProperty ("w", bounds.getWidth(), nullptr);
            g.setProperty ("h", bounds.getHeight(), nullptr);
            return make<XciImage> (imageNode, parent);
        }

        juce::ValueTree imageNode;
    };
}

TEST_F (ImageTest, DrawsTheImageAtItsAlignmentOrFittedWhenTheSizeIsFarOff)
{
    const auto icon = kelvoIcon();
    ASSERT_EQ (icon.getWidth(), 128);

    // Each case gives the alignment text, the square size, whether the widget should scale, and
    // where the unscaled 128-pixel icon lands. At 200 pixels, right puts it at 200 - 128 = 72 and
    // centre at 72 / 2 = 36. The capitalised Centre ends up at the top left like an empty
    // alignment. At 256 and 100 the icon is fitted and centred instead.
    struct Case { const char* align; int size; bool fitted; juce::Point<int> at; };
    const Case cases[] = {
        { "",        200, false, { 0, 0 } },
        { "right",   200, false, { 72, 0 } },
        { "centre",  200, false, { 36, 36 } },
        { "Centre",  200, false, { 0, 0 } },
        { "centre",  256, true,  {} },
        { "centre",  100, true,  {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.align) + " " + juce::String (c.size));
        // The previous case's item is destroyed first, so each render sees a single image.
        items.clear();
        auto& image = makeImage ({ 0, 0, c.size, c.size }, c.align);
        EXPECT_EQ (image.isScaling(), c.fitted);

        // The expected image draws the icon directly, in the way the widget should.
        const auto expected = kelvotest::render (c.size, c.size, [&] (juce::Graphics& g)
        {
            if (c.fitted)
                g.drawImageWithin (icon, 0, 0, c.size, c.size, juce::RectanglePlacement::centred);
            else
                g.drawImageAt (icon, c.at.x, c.at.y);
        });

        EXPECT_TRUE (samePixels (kelvotest::renderComponent (image), expected));
    }
}

// Alpha 0.5 brings the centre pixel's 255 down to about 128, within a rounding tolerance of 2. The
// opaque render must be fully opaque there for the comparison to hold.
TEST_F (ImageTest, AlphaSetsTheOpacityAndAMissingAlphaIsOpaque)
{
    auto& opaque = makeImage ({ 0, 0, 128, 128 }, "");
    EXPECT_FLOAT_EQ (opaque.getAlpha(), 1.0f);
    const auto full = kelvotest::renderComponent (opaque);

    items.clear();
    auto& half = makeImage ({ 0, 0, 128, 128 }, "", 0.5);
    const auto halfImage = kelvotest::renderComponent (half);

    const auto centre = full.getPixelAt (64, 64);
    ASSERT_EQ (centre.getAlpha(), 255);
    EXPECT_NEAR (halfImage.getPixelAt (64, 64).getAlpha(), 128, 2);
}

TEST_F (ImageTest, AnUnknownNameReportsAndKeepsTheOldImage)
{
    wmk::SystemErrorBuffer::deleteInstance();

    // Both a missing name and an empty name leave no valid image, draw nothing, and report one
    // level-2 record from the images source. The widget is then resized while it has no image.
    for (const auto* name : { "no_such_image", "" })
    {
        SCOPED_TRACE (name);
        items.clear();
        auto& image = makeImage ({ 0, 0, 150, 150 }, "centre", {}, "image", name);
        EXPECT_FALSE (image.getImage().isValid());
        EXPECT_EQ (kelvotest::inkCount (kelvotest::renderComponent (image), 0), 0);
        image.setSize (300, 300);

        auto* buffer = wmk::SystemErrorBuffer::getInstance();
        ASSERT_NE (buffer, nullptr);
        // Only the first pending record is checked. The buffer is deleted after each case, so the
        // next case reads its own record.
        const auto record = buffer->pending.first();
        EXPECT_EQ (record.level, 2);
        EXPECT_EQ (record.line, "155");
        EXPECT_EQ (record.sourceFile, "corelib/wmk_plugin/xci/widgets/images");
        EXPECT_EQ (record.text, "Image not found " + juce::String (name));
        wmk::SystemErrorBuffer::deleteInstance();
    }

    // Switching to an unknown name after a valid image loaded keeps the earlier image.
    items.clear();
    auto& image = makeImage ({ 0, 0, 150, 150 }, "");
    gui (imageNode).setProperty ("image_name", "no_such_image", nullptr);
    EXPECT_TRUE (image.getImage().isValid()) << "the old image stays";
    wmk::SystemErrorBuffer::deleteInstance();
}

TEST_F (ImageTest, SplashShowsOncePerDayOfTheMonth)
{
    // With the day fixed at 14, a stored 14 hides the splash, and another day, a non-number or a
    // missing value shows it. In every case the setting ends at 14.
    struct Case { const char* what; juce::var stored; bool shown; };
    const Case cases[] = {
        { "today",         14,    false },
        { "another day",   3,     true },
        { "not a number",  "abc", true },
        { "missing",       juce::var(), true },
    };

    wmk::wmk::XciSplashScreen::setDayOfMonthSource ([] { return 14; });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        items.clear();
        if (c.stored.isVoid())
            processor->settings().removeProperty ("SPLASH_SCREEN_DATE", nullptr);
        else
            processor->settings().setProperty ("SPLASH_SCREEN_DATE", c.stored, nullptr);

        auto& splash = dynamic_cast<wmk::wmk::XciSplashScreen&> (makeImage ({ 0, 0, 200, 200 }, "", {}, "splash_screen"));
        EXPECT_EQ (splash.isVisible(), c.shown);
        EXPECT_EQ ((int) processor->settings()["SPLASH_SCREEN_DATE"], 14);
    }

    wmk::wmk::XciSplashScreen::setDayOfMonthSource (nullptr);
}

TEST_F (ImageTest, SplashHidesAfter126TicksOnAClickOrWhenTheTourStarts)
{
    wmk::wmk::XciSplashScreen::setDayOfMonthSource ([] { return 20; });

    // Each fresh splash stores day 1 against the fixed day 20, so it starts visible.
    auto fresh = [this]() -> wmk::wmk::XciSplashScreen&
    {
        items.clear();
        processor->settings().setProperty ("SPLASH_SCREEN_DATE", 1, nullptr);
        auto& s = dynamic_cast<wmk::wmk::XciSplashScreen&> (makeImage ({ 0, 0, 200, 200 }, "", {}, "splash_screen"));
        EXPECT_TRUE (s.isVisible());
        return s;
    };

    auto& ticking = fresh();
    // 125 ticks leave it shown. The 126th tick hides it and stops the timer.
    for (int i = 0; i < 125; ++i)
        ticking.timerCallback();
    EXPECT_TRUE (ticking.isVisible());
    ticking.timerCallback();
    EXPECT_FALSE (ticking.isVisible());
    EXPECT_FALSE (ticking.isTimerRunning());

    auto& clicked = fresh();
    // A mouse-up dismisses it, and a later setVisible (true) is refused.
    clicked.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       &clicked, &clicked, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false));
    EXPECT_FALSE (clicked.isVisible());
    clicked.setVisible (true);
    EXPECT_FALSE (clicked.isVisible()) << "once dismissed it stays hidden";

    auto& toured = fresh();
    // The tour-start notice hides it as well.
    send ("notify/tour_started");
    EXPECT_FALSE (toured.isVisible());

    wmk::wmk::XciSplashScreen::setDayOfMonthSource (nullptr);
}

TEST_F (WidgetTest, AboutWindowShowsVersionTextAndBuildInformation)
{
    auto n = node ("About", "about_window");
    gui (n).setProperty ("text", "Hello", nullptr);
    gui (n).setProperty ("visible", false, nullptr);
    auto& about = make<wmk::wmk::XciAboutWindow> (n, parent);

    const auto text = about.getTextEditor().getText();
    // The text is a blank line, the version, the definition's text, two blank lines and a heading,
    // followed by the build date, the time and the build tag on separate lines. Date and time
    // change with each build, so they are matched by pattern.
    const auto head = juce::String ("\nVersion: 1.2.0\nHello\n\n\nBuild information\n");
    ASSERT_TRUE (text.startsWith (head)) << text;

    const auto lines = juce::StringArray::fromLines (text.substring (head.length()));
    ASSERT_GE (lines.size(), 3);
    EXPECT_TRUE (std::regex_match (lines[0].toStdString(), std::regex ("[A-Z][a-z]{2} [0-9]{2} [0-9]{4}"))) << lines[0];
    EXPECT_TRUE (std::regex_match (lines[1].toStdString(), std::regex ("[0-9]{2}:[0-9]{2}:[0-9]{2}"))) << lines[1];
    EXPECT_EQ (lines[2], wmk::ProductInfo::getBuildTag());
    EXPECT_TRUE (text.endsWith (wmk::ProductInfo::getBuildTag() + "\n"));

    about.setSize (400, 200);
    // At 400 by 200 the text editor has a 10-pixel margin left, right and below an 80-pixel top:
    // 400 - 20 = 380 wide and 200 - 80 - 10 = 110 high.
    EXPECT_EQ (about.getTextEditor().getBounds(), juce::Rectangle<int> (10, 80, 380, 110));

    // The definition hides it until the show-about notice arrives.
    EXPECT_FALSE (about.getWindow().isVisible());
    send ("notify/show_about");
    EXPECT_TRUE (about.getWindow().isVisible());
}

TEST_F (WidgetTest, ModulationSourcesTalkThroughModchan)
{
    auto makeSource = [this] (const juce::String& name) -> wmk::wmk::XmlModulationSource&
    {
        auto n = node (name, "mod_source");
        gui (n).setProperty ("name", name, nullptr);
        return make<wmk::wmk::XmlModulationSource> (n, parent);
    };

    // Each source sends its name with a prefix on notify/modchan: h on enter, d on exit, s when
    // toggled on and c when toggled off, as LFO1's four events show. ENV gets a fixed grey button,
    // and LFO1 gets the colour from the source colour table.
    auto& lfo = makeSource ("LFO1");
    auto& vel = makeSource ("VEL");
    auto& env = makeSource ("ENV");
    EXPECT_EQ (env.getButton().colour, juce::Colour (0xff555555));
    EXPECT_EQ (lfo.getButton().colour, wmk::ModulationSourceColours::get ("LFO1"));

    juce::StringArray heard;
    wmk::AutoMessageHandler<wmk::MessageRouter> listener (processor->getRouter());
    listener.addHandler ("notify/modchan", [&] (const wmk::Msg& m) { heard.add (m.payload.toString()); });

    // A synthetic event whose source and originator are LFO1's button.
    const juce::MouseEvent none (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &lfo.getButton(), &lfo.getButton(), juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    lfo.mouseEnter (none);
    lfo.mouseExit (none);
    lfo.getButton().setToggleState (true, juce::sendNotificationSync);
    lfo.getButton().setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (heard, juce::StringArray ({ "hLFO1", "dLFO1", "sLFO1", "cLFO1" }));

    // Another source's notice switches VEL off silently.
    vel.getButton().setToggleState (true, juce::dontSendNotification);
    heard.clear();
    lfo.mouseEnter (none);
    EXPECT_FALSE (vel.getButton().getToggleState());
    EXPECT_EQ (heard, juce::StringArray ({ "hLFO1" }));

    // A deleted source hears nothing more.
    auto& router = processor->getRouter();
    const auto before = router.getHandlersFor (router.getIdFor ("notify/modchan")).size();
    // Erasing the second item, VEL, removes exactly one modchan handler, and the final enter is
    // sent while only the other sources are listening.
    items.erase (items.begin() + 1);
    EXPECT_EQ (router.getHandlersFor (router.getIdFor ("notify/modchan")).size(), before - 1);
    lfo.mouseEnter (none);
}

TEST_F (WidgetTest, TheFrameworkTypesAreRegisteredAndBuildTheirClasses)
{
    // Each framework type name must be registered once and build its own class. Plain image must
    // not build the splash subclass.
    struct Case { const char* type; std::function<bool (wmk::XmlComponentInterface*)> isRight; };
    const Case cases[] = {
        { "errordialog",       [] (auto* i) { return dynamic_cast<wmk::wmk::XmlDialogBox*> (i) != nullptr; } },
        { "about_window",      [] (auto* i) { return dynamic_cast<wmk::wmk::XciAboutWindow*> (i) != nullptr; } },
        { "plugin_background", [] (auto* i) { return dynamic_cast<wmk::wmk::XmlPluginBackground*> (i) != nullptr; } },
        { "master_panel",      [] (auto* i) { return dynamic_cast<wmk::wmk::XmlMasterPanel*> (i) != nullptr; } },
        { "panel",             [] (auto* i) { return dynamic_cast<wmk::wmk::XmlPanel*> (i) != nullptr; } },
        { "image",             [] (auto* i) { return dynamic_cast<wmk::wmk::XciImage*> (i) != nullptr
                                                     && dynamic_cast<wmk::wmk::XciSplashScreen*> (i) == nullptr; } },
        { "splash_screen",     [] (auto* i) { return dynamic_cast<wmk::wmk::XciSplashScreen*> (i) != nullptr; } },
        { "mod_source",        [] (auto* i) { return dynamic_cast<wmk::wmk::XmlModulationSource*> (i) != nullptr; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        ASSERT_EQ (wmk::XmlComponentFactory::getRegistry().count (c.type), 1u);
        std::unique_ptr<wmk::XmlComponentInterface> item (wmk::XmlComponentFactory::create (c.type, configFor (node ("Made", c.type))));
        EXPECT_TRUE (c.isRight (item.get()));
    }
}

/*
 * Tests the plug-in editor: its opening size and resize limits, the look colours it sets for the
 * whole process, the component-factory registry over two editors in turn, and the layout and
 * painting of the XciKelvoUi view inside it. KelvoEditorTest builds the editor over the fixture's
 * processor in open() and destroys it before the base fixture tears down. findMainView searches
 * the editor's tree depth-first and returns the first XciKelvoUi it finds, or null.
 */
#include "ProductUiTestSupport.h"

#include "ui/KelvoAudioProcessorEditor.h"
#include "ui/XciKelvoUi.h"

#include "wmk_plugin/common/XmlComponentFactory.h"

namespace
{
    class KelvoEditorTest : public uitest::ProductUiTest
    {
    protected:
        // The editor is destroyed while the processor it was built on still exists.
        ~KelvoEditorTest() override   { editor.reset(); }

        KelvoAudioProcessorEditor& open()
        {
            editor = std::make_unique<KelvoAudioProcessorEditor> (*processor);
            return *editor;
        }

        XciKelvoUi* findMainView (juce::Component& root)
        {
            if (auto* view = dynamic_cast<XciKelvoUi*> (&root))
                return view;
            for (auto* child : root.getChildren())
                if (auto* view = findMainView (*child))
                    return view;
            return nullptr;
        }

        std::unique_ptr<KelvoAudioProcessorEditor> editor;
    };
}

TEST_F (KelvoEditorTest, OpensAt900x290AndHoldsTheHostToItsLimits)
{
    auto& e = open();
    EXPECT_EQ (e.getWidth(), 900);
    EXPECT_EQ (e.getHeight(), 290);

    struct Case { juce::Point<int> asked, held; };
    // Width is held between 900 and 3000 and height between 290 and 480. So 5000 x 100 becomes
    // 3000 x 290, 100 x 1000 becomes 900 x 480, and 1200 x 300 is within both ranges.
    const Case cases[] = { { { 5000, 100 }, { 3000, 290 } }, { { 100, 1000 }, { 900, 480 } }, { { 1200, 300 }, { 1200, 300 } } };
    for (const auto& c : cases)
    {
        e.setBoundsConstrained ({ 0, 0, c.asked.x, c.asked.y });
        EXPECT_EQ (juce::Point<int> (e.getWidth(), e.getHeight()), c.held) << c.asked.toString();
    }
}

TEST_F (KelvoEditorTest, SetsTheLookColoursForTheRestOfTheProcess)
{
    open();
    editor.reset();
    // These colours are checked after the editor is gone, so the values it set stay for the rest
    // of the process.
    EXPECT_EQ (wmk::LookColours::label, juce::Colour (0xffd0d0d0));
    EXPECT_EQ (wmk::LookColours::labelHighlight, juce::Colour (0xffe7e7e7));
    EXPECT_EQ (wmk::LookColours::shade, juce::Colour (0xff000000));
}

TEST_F (KelvoEditorTest, TwoEditorsInTurnKeepOneCreatorPerTypeAndBothBuild)
{
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        auto& e = open();
        // Each type must have exactly one creator in both rounds, so opening a second editor does
        // not register its types again.
        for (auto* type : { "kelvo_ui", "url_entry_box", "kelvo_preferences", "audition_preview", "kelvo_topbar" })
            EXPECT_EQ (wmk::XmlComponentFactory::getRegistry().count (type), 1u) << type;

        auto* view = findMainView (e);
        ASSERT_NE (view, nullptr);
        EXPECT_GT (view->getWidth(), 0);
        editor.reset();
    }
}

TEST_F (KelvoEditorTest, MainViewGivesTheTitleAStripAndTheDisplayTheRest)
{
    auto& view = *findMainView (open());

    struct Case { int height; juce::Rectangle<int> title, display; };
    // At 267 the title takes 52 and the display gets the other 215. At 40 the title keeps all 40
    // and the display has zero height. The controls are never given any area.
    const Case cases[] = {
        { 267, { 0, 0, 900, 52 }, { 0, 52, 900, 215 } },
        { 40,  { 0, 0, 900, 40 }, { 0, 40, 900, 0 } },
    };
    for (const auto& c : cases)
    {
        view.setSize (900, c.height);
        EXPECT_EQ (view.getTitleBar().getBounds(), c.title) << c.height;
        EXPECT_EQ (view.getDisplay().getBounds(), c.display) << c.height;
        EXPECT_EQ (view.getControls().getBounds(), juce::Rectangle<int>()) << c.height;
    }
}

TEST_F (KelvoEditorTest, MainViewPaintsAGradientUnderAShadowedTopEdge)
{
    auto& view = *findMainView (open());
    view.setSize (900, 267);

    // Only the background: the children would cover the pixels looked at.
    juce::Image image (juce::Image::ARGB, 900, 267, true);
    {
        juce::Graphics g (image);
        // Only this view's own paint is called, so no child draws over the pixels being checked.
        view.paint (g);
    }

    const auto base = juce::Colour (XciKelvoUi::backgroundColour);
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        // A tolerance of 1 per colour channel, with alpha ignored.
        return std::abs (a.getRed() - b.getRed()) <= 1 && std::abs (a.getGreen() - b.getGreen()) <= 1
            && std::abs (a.getBlue() - b.getBlue()) <= 1;
    };

    EXPECT_TRUE (near (image.getPixelAt (10, 30), base)) << "above the first quarter";
    // Rows 30 and 260 lie above the first quarter and below the third quarter of 267, where the
    // gradient is at its flat top and bottom values.
    EXPECT_TRUE (near (image.getPixelAt (10, 260), base.withMultipliedBrightness (0.6f))) << "below the third quarter";

    // The rows of the top edge are no brighter than the base, and row 0 is darker than row 7. Row
    // 5 is skipped here because it holds the brighter line.
    for (int y : { 0, 1, 2, 3, 4, 6, 7 })
        EXPECT_LT (image.getPixelAt (450, y).getBrightness(), base.getBrightness() + 0.01f) << y;
    EXPECT_LT (image.getPixelAt (450, 0).getBrightness(), image.getPixelAt (450, 7).getBrightness());

    const auto line = image.getPixelAt (450, 5), above = image.getPixelAt (450, 4);
    EXPECT_GT (line.getBrightness(), above.getBrightness()) << "the grey line at row 5";
}

/*
 * Tests LookAndFeelWM and its drawing helpers by rendering into images and checking pixels. The
 * checks cover the LookColours defaults, font lookup that lands on the embedded typefaces, icon
 * glyph drawing, and the colour table taken when a look-and-feel is built as against colours read
 * while drawing. Button shading, menu stripes, combo box arrows, gradients, slider ticks, tree
 * boxes, tooltips and slider text boxes are checked too. LookColours are static and shared, so a
 * change made in one test stays visible to drawing that runs later.
 */
#include <support/UiTestSupport.h>

#include <wmk_plugin/xci/LookAndFeelWM.h>

namespace
{

using kelvotest::LookAndFeelTest;
using kelvotest::render;
using kelvotest::inkBox;
using kelvotest::inkCount;

// Each channel is compared within a tolerance because shading and antialiasing can shift a value
// slightly; what names the failing check.
void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance, const std::string& what)
{
    EXPECT_NEAR (actual.getRed(),   expected.getRed(),   tolerance) << what;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << what;
    EXPECT_NEAR (actual.getBlue(),  expected.getBlue(),  tolerance) << what;
    EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance) << what;
}

TEST (LookColours, ComputedColoursMatchTheirValues)
{
    // resetToDefaults recomputes the derived colours and also restores a colour that a caller
    // overwrote.
    wmk::LookColours::resetToDefaults();
    expectColourNear (wmk::LookColours::panelDark, juce::Colour (0xff20201f), 1, "panelDark");
    expectColourNear (wmk::LookColours::amber, juce::Colour (0xfff0c030), 1, "amber");

    wmk::LookColours::label = juce::Colour (0xffd0d0d0);
    wmk::LookColours::resetToDefaults();
    EXPECT_EQ (wmk::LookColours::label, juce::Colour (0xffc0c0c0));
}

TEST_F (LookAndFeelTest, FontsResolveToTheEmbeddedFaces)
{
    const auto& res = (*lookAndFeel)->getEmbeddedResources();
    const auto sans = juce::Font::getDefaultSansSerifFontName();

    // Bold styles of each listed family map to the embedded bold face and regular or italic styles
    // to the semibold face; the icon family maps to the icon face in any style.
    const struct { juce::String name; const char* style; juce::Typeface* face; } cases[] = {
        { sans,          "Bold",        res.typefaces.bold.get() },
        { sans,          "Bold Italic", res.typefaces.bold.get() },
        { sans,          "Regular",     res.typefaces.semibold.get() },
        { sans,          "Italic",      res.typefaces.semibold.get() },
        { "Segoe UI",    "Bold",        res.typefaces.bold.get() },
        { "Segoe UI",    "Regular",     res.typefaces.semibold.get() },
        { "Monaco",      "Regular",     res.typefaces.semibold.get() },
        { "FontAwesome", "Regular",     res.iconTypeface.get() },
        { "FontAwesome", "Bold",        res.iconTypeface.get() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (juce::Font (c.name, c.style, 12.0f).getTypefacePtr().get(), c.face) << c.name << " / " << c.style;

    // A font given only a size and the bold flag also lands on the embedded bold face.
    EXPECT_EQ (juce::Font (13.0f, juce::Font::bold).getTypefacePtr().get(), res.typefaces.bold.get());

    // Whatever JUCE finds for an unknown name, it must be able to draw letters.
    const auto unknown = juce::Font ("No Such Face 4711", "Regular", 12.0f).getTypefacePtr();
    ASSERT_NE (unknown, nullptr);
    EXPECT_GT (unknown->getStringWidth ("A"), 0.0f);
}

TEST_F (LookAndFeelTest, CaptionTextLeavesInk)
{
    // A scale of 1.5 gives a bold 13.5-px font, and the render below checks that it draws real
    // glyphs.
    const auto font = wmk::getLookFont (1.5f);
    EXPECT_FLOAT_EQ (font.getHeight(), 13.5f);
    EXPECT_TRUE (font.isBold());
    EXPECT_GT (font.getStringWidth ("LOAD"), 0);

    const auto image = render (100, 20, [&] (juce::Graphics& g)
    {
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText ("LOAD", 0, 0, 100, 20, juce::Justification::centred);
    });

    EXPECT_GT (inkCount (image), 20);
}

TEST_F (LookAndFeelTest, IconGlyphsAreCentredAndSizedByHeight)
{
    // The glyph goes in a box of the given width and 20 px high, shifted by a 10-px origin. A 7-pt
    // font and red are set first, so the test can see whether drawIconGlyph restores the font and
    // uses the caller's colour.
    auto draw = [] (int width, juce::juce_wchar c)
    {
        return render (width + 20, 40, [&] (juce::Graphics& g)
        {
            const auto font = juce::Font (7.0f);
            g.setFont (font);
            g.setColour (juce::Colours::red);
            g.setOrigin (10, 10);
            wmk::drawIconGlyph (g, c, { 0.0f, 0.0f, (float) width, 20.0f });

            // The state is restored afterwards.
            EXPECT_EQ (g.getCurrentFont(), font);
        });
    };

    const auto narrow = draw (20, 0xf00d);
    const auto wide = draw (100, 0xf00d);
    // The same glyph in boxes 20 and 100 wide has the same height, so its size follows the box
    // height, and its centre lies at 10 and 50 plus the origin.
    const auto a = inkBox (narrow), b = inkBox (wide);

    ASSERT_FALSE (a.isEmpty());
    ASSERT_FALSE (b.isEmpty());
    EXPECT_NEAR (a.getHeight(), b.getHeight(), 1);
    EXPECT_NEAR (a.getCentreX() - 10, 10, 2);
    EXPECT_NEAR (b.getCentreX() - 10, 50, 2);

    // Every inked pixel must lie inside the shifted box and be pure red.
    for (const auto& [image, area] : { std::pair { narrow, juce::Rectangle<int> (10, 10, 20, 20) },
                                       std::pair { wide,   juce::Rectangle<int> (10, 10, 100, 20) } })
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);

                if (p.getAlpha() == 0)
                    continue;

                ASSERT_TRUE (area.contains (x, y)) << "ink outside at " << x << "," << y;
                ASSERT_EQ (p.getGreen(), 0);
                ASSERT_EQ (p.getBlue(), 0);
            }

    // Three more glyph codes must each leave more than 20 inked pixels at width 20.
    for (auto c : { (juce::juce_wchar) 0xf04b, (juce::juce_wchar) 0xf04d, (juce::juce_wchar) 0xf078 })
        EXPECT_GT (inkCount (draw (20, c)), 20) << std::hex << (int) c;
}

TEST_F (LookAndFeelTest, ColourTableIsTakenAtConstruction)
{
    auto& shared = lookAndFeel->get();
    EXPECT_EQ (shared.findColour (juce::Label::textColourId), juce::Colour (0xffc0c0c0));
    EXPECT_EQ (shared.findColour (juce::TextEditor::shadowColourId), juce::Colour (0x4c000000));
    EXPECT_EQ (shared.findColour (juce::TextButton::textColourOffId), wmk::LookColours::panelDark);

    // Changing a LookColours value after shared was built does not alter shared's table.
    wmk::LookColours::label = juce::Colour (0xffd0d0d0);

    // An empty subclass is only a way to build a fresh instance, which takes the new colour into
    // its table.
    struct DerivedLook : public wmk::LookAndFeelWM {};
    DerivedLook derived;

    EXPECT_EQ (shared.findColour (juce::Label::textColourId), juce::Colour (0xffc0c0c0));
    EXPECT_EQ (derived.findColour (juce::Label::textColourId), juce::Colour (0xffd0d0d0));

    // Drawing reads the look colours of the moment, not the table.
    juce::TextButton button;
    button.setSize (60, 200);
    const auto image = render (60, 200, [&] (juce::Graphics& g)
    {
        // The red argument is not used: the top row matches the current LookColours::label.
        shared.drawButtonBackground (g, button, juce::Colours::red, false, false);
    });
    expectColourNear (image.getPixelAt (30, 1), juce::Colour (0xffd0d0d0), 2, "top row");
}

TEST_F (LookAndFeelTest, ButtonBackgroundDarkensWhenHoveredAndPressed)
{
    auto& laf = lookAndFeel->get();
    juce::TextButton button;
    button.setSize (60, 200);

    // Hover darkens by 0.9 and a press by 0.8, and both together give 0.9 x 0.8 = 0.72.
    const struct { bool highlighted, down; float factor; } cases[] = {
        { false, false, 1.0f }, { true, false, 0.9f }, { true, true, 0.72f }, { false, true, 0.8f },
    };

    for (const auto& c : cases)
    {
        const auto image = render (60, 200, [&] (juce::Graphics& g)
        {
            // An empty colour is passed, so the shade comes only from LookColours::label.
            laf.drawButtonBackground (g, button, {}, c.highlighted, c.down);
        });

        const auto what = "highlighted " + std::to_string (c.highlighted) + " down " + std::to_string (c.down);
        expectColourNear (image.getPixelAt (30, 1), wmk::LookColours::label.withMultipliedBrightness (c.factor), 2, what);
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << what;
        // The corner pixel stays transparent, and the bottom is darker than the top in every
        // state.
        EXPECT_LT (image.getPixelAt (30, 197).getBrightness(), image.getPixelAt (30, 1).getBrightness()) << what;
    }
}

TEST_F (LookAndFeelTest, SmallDrawingOperations)
{
    auto& laf = lookAndFeel->get();

    // Popup menus are striped on every third row (visible on a grey background).
    struct GreyMenus : public wmk::LookAndFeelWM
    {
        GreyMenus() { setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff808080)); }
    } grey;
    const auto menu = render (10, 6, [&] (juce::Graphics& g) { grey.drawPopupMenuBackground (g, 10, 6); });
    EXPECT_EQ (menu.getPixelAt (5, 1), menu.getPixelAt (5, 2));
    // Rows 1 and 2 match while row 3 is darker, the first stripe.
    EXPECT_NE (menu.getPixelAt (5, 2), menu.getPixelAt (5, 3));
    EXPECT_LT (menu.getPixelAt (5, 3).getBrightness(), menu.getPixelAt (5, 2).getBrightness());

    // A disabled combo box draws no arrow, even with focus asked for.
    juce::ComboBox box;
    box.setSize (100, 20);
    box.setEnabled (false);
    // The arrow area starts at x 80 and is 20 wide, so pixel (88, 8) lies in it and is compared
    // with (50, 8) in the body.
    const auto disabled = render (100, 20, [&] (juce::Graphics& g) { laf.drawComboBox (g, 100, 20, false, 80, 0, 20, 20, box); });
    box.setEnabled (true);
    const auto enabled = render (100, 20, [&] (juce::Graphics& g) { laf.drawComboBox (g, 100, 20, false, 80, 0, 20, 20, box); });
    EXPECT_EQ (disabled.getPixelAt (88, 8), disabled.getPixelAt (50, 8));
    EXPECT_NE (enabled.getPixelAt (88, 8), enabled.getPixelAt (50, 8));

    // The vertical gradient depends only on y.
    const auto shaded = render (40, 100, [&] (juce::Graphics& g)
    {
        wmk::setVerticalGradientFill (g, { 0, 0, 40, 100 }, juce::Colour (0xff808080), 0.8f);
        g.fillAll();
    });
    EXPECT_EQ (shaded.getPixelAt (0, 50), shaded.getPixelAt (39, 50));
    expectColourNear (shaded.getPixelAt (0, 0), juce::Colour (0xff808080), 2, "gradient top");
    // The fill starts at the given colour at the top and reaches its brightness times 0.8 at the
    // bottom.
    expectColourNear (shaded.getPixelAt (0, 99), juce::Colour (0xff808080).withMultipliedBrightness (0.8f), 2, "gradient bottom");

}

TEST_F (LookAndFeelTest, SliderTicksAndTreeBoxesLandOnWholePixels)
{
    auto& laf = lookAndFeel->get();

    // Width 12: the eleven ticks sit one pixel apart, from x + 1.5 on.
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setSize (40, 20);
    const auto ticks = render (40, 20, [&] (juce::Graphics& g)
    {
        laf.drawLinearSliderBackground (g, 10, 0, 12, 20, 10.0f, 10.0f, 22.0f, juce::Slider::LinearHorizontal, slider);
    });

    // The eleven ticks, centred from 10 + 1.5 = 11.5 to 21.5, fill columns 11 to 21 exactly; all
    // other columns must stay under the alpha threshold.
    for (int x = 0; x < 40; ++x)
        EXPECT_EQ (ticks.getPixelAt (x, 2).getAlpha() > 45, x >= 11 && x <= 21) << "column " << x;   // above the 1.5-px major ticks' spill

    // The plus/minus box is odd-sized, so its bars sit on its middle row and column.
    for (const bool open : { false, true })
    {
        const auto box = render (20, 20, [&] (juce::Graphics& g)
        {
            laf.drawTreeviewPlusMinusBox (g, { 0.0f, 0.0f, 20.0f, 20.0f }, {}, open, false);
        });

        // With a threshold of 0 every touched pixel counts, so the box must be an odd-sized
        // square.
        const auto area = kelvotest::inkBox (box, 0);
        EXPECT_EQ (area.getWidth() % 2, 1);
        EXPECT_EQ (area.getWidth(), area.getHeight());
        const auto mid = area.getCentre();
        const auto text = laf.findColour (juce::PopupMenu::textColourId);
        EXPECT_EQ (box.getPixelAt (mid.x, mid.y), text);
        // The pixel two above the centre lies on the vertical bar, which is drawn only when the
        // box is closed.
        EXPECT_EQ (box.getPixelAt (mid.x, mid.y - 2) == text, ! open) << "open " << open;
    }
}

TEST_F (LookAndFeelTest, TooltipBoundsHoldTheWholeText)
{
    auto& laf = lookAndFeel->get();
    const juce::String tip ("A tooltip long enough to wrap over several lines, so that the window "
                            "has to be as tall as the laid-out text or its last line would be cut off.");

    // The tooltip is at most 300 px wide plus 8.
    const auto bounds = laf.getTooltipBounds (tip, { 10, 10 }, { 0, 0, 2000, 2000 });
    EXPECT_LE (bounds.getWidth(), 300 + 8);

    auto textInk = [&] (int w, int h)
    {
        const auto image = render (w, h, [&] (juce::Graphics& g) { laf.drawTooltip (g, tip, w, h); });
        int n = 0;
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                    ++n;
        return n;
    };

    // A window 200 px taller must show no more text pixels, so the computed height already holds
    // every line; the border row and column are left out of the count.
    EXPECT_EQ (textInk (bounds.getWidth(), bounds.getHeight()), textInk (bounds.getWidth(), bounds.getHeight() + 200));
}

TEST_F (LookAndFeelTest, SliderTextBoxesFollowTheStyle)
{
    auto& laf = lookAndFeel->get();
    juce::Slider bar (juce::Slider::LinearBarVertical, juce::Slider::TextBoxBelow);
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);

    std::unique_ptr<juce::Label> barBox (laf.createSliderTextBox (bar));
    std::unique_ptr<juce::Label> knobBox (laf.createSliderTextBox (knob));

    // The bar style gets SliderLabelCompVerticalBar with a grey outline and a 10-px font, and the
    // rotary gets SliderLabelComp with 13-px centred text.
    EXPECT_NE (dynamic_cast<wmk::SliderLabelCompVerticalBar*> (barBox.get()), nullptr);
    EXPECT_NE (dynamic_cast<wmk::LookAndFeelWM::SliderLabelComp*> (knobBox.get()), nullptr);
    EXPECT_EQ (barBox->findColour (juce::Label::outlineColourId), juce::Colour (0xff505050));
    EXPECT_FLOAT_EQ (barBox->getFont().getHeight(), 10.0f);
    EXPECT_FLOAT_EQ (knobBox->getFont().getHeight(), 13.0f);
    EXPECT_EQ (knobBox->getJustificationType(), juce::Justification::centred);
}

} // namespace

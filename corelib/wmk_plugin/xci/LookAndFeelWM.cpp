/*
 * Implements the framework's dark look-and-feel and a few drawing helpers that other looks share.
 * The constructor fills JUCE's colour table, and each override draws one kind of widget from that
 * table, from LookColours and from the file-local colour constants. Font requests go through
 * getTypefaceForFont, which swaps the framework's font names for the typefaces held in the shared
 * EmbeddedResources. getTooltipBounds and drawTooltip both use layoutTooltip, so a tooltip's size
 * and its drawn text come from the same layout. drawLinearSlider draws the track first and the
 * thumb second, so the thumb sits on top.
 */
#include "LookAndFeelWM.h"

namespace wmk
{

namespace
{
    // Colour constants shared by several drawing methods in this file; the constructor also puts
    // some of them into the colour table.
    const juce::Colour yellow    { 0xffffff00 };
    const juce::Colour darkGrey  { 0xff555555 };
    const juce::Colour grey      { 0xff808080 };
    const juce::Colour lightGrey { 0xffd3d3d3 };

    // Any style whose name contains "Bold", such as "Bold Italic", counts as bold and gets the
    // embedded bold face.
    bool isBoldStyle (const juce::String& style)
    {
        return style.contains ("Bold");
    }

    // Builds a font on the platform's default sans-serif name, which getTypefaceForFont maps to an
    // embedded face.
    juce::Font sansFont (float height, const char* style)
    {
        return juce::Font (juce::Font::getDefaultSansSerifFontName(), style, height);
    }
}

//==============================================================================
LookAndFeelWM::LookAndFeelWM()
{
    // These become the look-and-feel's default colours, which components use wherever they set
    // none of their own.
    setColour (juce::Label::textColourId,                     LookColours::label);
    setColour (juce::TextButton::textColourOnId,              LookColours::labelHighlight);
    setColour (juce::TextButton::textColourOffId,             LookColours::panelDark);
    setColour (juce::Slider::rotarySliderFillColourId,        yellow);
    setColour (juce::Slider::trackColourId,                   darkGrey);
    setColour (juce::CaretComponent::caretColourId,           juce::Colour (0xfff4a460));
    setColour (juce::ScrollBar::backgroundColourId,           juce::Colours::black);
    setColour (juce::ScrollBar::trackColourId,                darkGrey);
    setColour (juce::ScrollBar::thumbColourId,                lightGrey);
    setColour (juce::ComboBox::backgroundColourId,            juce::Colour (0x80101010));
    setColour (juce::ComboBox::textColourId,                  grey);
    setColour (juce::PopupMenu::backgroundColourId,           juce::Colours::black);
    setColour (juce::PopupMenu::textColourId,                 lightGrey);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff884c4f));
    setColour (juce::PopupMenu::highlightedTextColourId,      juce::Colours::white);
    setColour (juce::PopupMenu::headerTextColourId,           lightGrey);
    setColour (juce::ListBox::backgroundColourId,             juce::Colour (0xff2e2e2e));
    setColour (juce::ListBox::textColourId,                   LookColours::labelHighlight);
    setColour (juce::ListBox::outlineColourId,                LookColours::labelHighlight);
    setColour (juce::TextEditor::backgroundColourId,          juce::Colour (0xff2e2e2e));
    setColour (juce::TextEditor::textColourId,                LookColours::labelHighlight);
    setColour (juce::TextEditor::highlightedTextColourId,     LookColours::labelHighlight);
    setColour (juce::TextEditor::focusedOutlineColourId,      LookColours::labelHighlight);
    setColour (juce::TextEditor::highlightColourId,           juce::Colour (0xff884c4f));
    setColour (juce::TextEditor::shadowColourId,              juce::Colour (0x4c000000));
}

LookAndFeelWM::~LookAndFeelWM() = default;

juce::Font LookAndFeelWM::getBoldFont()
{
    // Because the style contains "Bold", getTypefaceForFont resolves this font to the embedded
    // bold face rather than a system font.
    return juce::Font ("Segoe UI", "Bold", 12.0f);
}

juce::Font getLookFont (float delta)
{
    // Example: delta 1.5 gives the bold caption font at height 12 + 1.5 = 13.5, which is the
    // popup-menu font.
    auto f = LookAndFeelWM::getBoldFont();
    return f.withHeight (f.getHeight() + delta);
}

//==============================================================================
bool LookAndFeelWM::areScrollbarButtonsVisible()   { return false; }

juce::Typeface::Ptr LookAndFeelWM::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();
    const auto& faces = resources->typefaces;
    // Only bold styles get the bold face; every other style falls back to the semibold face.
    const auto embedded = isBoldStyle (font.getTypefaceStyle()) ? faces.bold : faces.semibold;

    // "Segoe UI" and "Monaco" are the names the framework asks for; Linux has neither,
    // and JUCE hands back a face without glyphs for them.
    if (name == juce::Font::getDefaultSansSerifFontName() || name == "Segoe UI" || name == "Monaco")
        return embedded;

    if (name == "FontAwesome")
        return resources->iconTypeface;

    auto face = juce::LookAndFeel::getTypefaceForFont (font);

    // A face with no width for "A" has no usable glyphs, so the embedded face is used instead.
    if (face == nullptr || face->getStringWidth ("A") <= 0.0f)
        return embedded;

    return face;
}

//==============================================================================
void LookAndFeelWM::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                          bool highlighted, bool down)
{
    // Highlight and press multiply together: a highlighted, pressed button is drawn at 0.9 × 0.8 =
    // 0.72 of the base brightness.
    auto factor = highlighted ? 0.9f : 1.0f;

    if (down)
        factor *= 0.8f;

    // The colour passed in by the button is ignored; every button starts from LookColours::label.
    const auto base = LookColours::label.withMultipliedBrightness (factor);
    const auto h = (float) button.getHeight();

    // Runs top to bottom, from the base colour to 0.7 of its brightness, with two close stops
    // around the middle.
    juce::ColourGradient gradient (base, 0.0f, 0.0f, base.withMultipliedBrightness (0.7f), 0.0f, h, false);
    gradient.addColour (0.45, base.withMultipliedBrightness (0.95f));
    gradient.addColour (0.55, base.withMultipliedBrightness (0.9f));
    g.setGradientFill (gradient);

    // Inset by one pixel on each side; jmax keeps the size at zero for buttons under two pixels
    // wide or high.
    g.fillRoundedRectangle (1.0f, 1.0f,
                            (float) juce::jmax (0, button.getWidth() - 2),
                            (float) juce::jmax (0, button.getHeight() - 2), 2.0f);
}

juce::Font LookAndFeelWM::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Example: a 20-pixel button gets min(15, 18) = 15, and a 12-pixel button gets 10.8.
    return getBoldFont().withHeight (juce::jmin (15.0f, (float) buttonHeight * 0.9f));
}

void LookAndFeelWM::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                    bool highlighted, bool down)
{
    // Calls the V2 version directly, so the text uses getTextButtonFont and the TextButton colour
    // ids set in the constructor.
    juce::LookAndFeel_V2::drawButtonText (g, button, highlighted, down);
}

void LookAndFeelWM::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto r = button.getLocalBounds();

    if (button.hasKeyboardFocus (true))
    {
        g.setColour (button.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRect (r, 1);
    }

    // An on toggle is filled yellow with a LookColours::labelHighlight outline; an off toggle is
    // filled dark grey.
    if (button.getToggleState())
    {
        g.setColour (yellow);
        g.fillRect (r);
        g.setColour (LookColours::labelHighlight);
    }
    else
    {
        g.setColour (darkGrey);
        g.fillRect (r);
        g.setColour (juce::Colour (0xff202020));
    }

    g.drawRect (r, 1);

    // The text stays black and drops to half opacity when the button is disabled.
    g.setColour (juce::Colours::black.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    // Example: a 16-pixel-high toggle gets a 12-pixel font, and anything above 20 pixels is capped
    // at 15.
    g.setFont (juce::jmin (15.0f, (float) button.getHeight() * 0.75f));
    g.drawFittedText (button.getButtonText(), r, juce::Justification::centred, 10);
}

void LookAndFeelWM::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area,
                                              juce::Colour, bool isOpen, bool)
{
    // OR-ing with 1 makes the side odd, so the one-pixel bars fall exactly on the centre row and
    // column. Example: a 16×16 area gives 11.2, rounded to 11, and stays 11.
    const auto box = juce::roundToInt (juce::jmin (16.0f, area.getWidth(), area.getHeight()) * 0.7f) | 1;
    const auto x = juce::roundToInt (area.getX() + (area.getWidth() - (float) box) * 0.5f);
    const auto y = juce::roundToInt (area.getY() + (area.getHeight() - (float) box) * 0.5f);

    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillRect (x, y, box, box);

    g.setColour (findColour (juce::PopupMenu::textColourId));
    g.drawRect (x, y, box, box, 1);

    // For box 11: length 6, middle 5, start (11 − 6) / 2 = 2, so the bar covers pixels 2 to 7 of
    // row 5.
    const auto length = box / 2 + 1;
    const auto middle = box / 2;
    const auto start = (box - length) / 2;

    g.fillRect (x + start, y + middle, length, 1);

    // The vertical bar turns the minus into a plus, which is what a closed node shows.
    if (! isOpen)
        g.fillRect (x + middle, y + start, 1, length);
}

//==============================================================================
juce::AlertWindow* LookAndFeelWM::createAlertWindow (const juce::String& title, const juce::String& message,
                                                     const juce::String& button1, const juce::String& button2,
                                                     const juce::String& button3, juce::MessageBoxIconType iconType,
                                                     int numButtons, juce::Component* associatedComponent)
{
    // Delegates to V2; the look of the window comes from drawAlertBox and the font and flag
    // getters below.
    return juce::LookAndFeel_V2::createAlertWindow (title, message, button1, button2, button3,
                                                    iconType, numButtons, associatedComponent);
}

void LookAndFeelWM::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                  const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    // The gradient runs over the text area's height, and fillAll paints the whole alert with it.
    setVerticalGradientFill (g, textArea, alert.findColour (juce::ListBox::backgroundColourId), 0.8f);
    g.fillAll();

    // The icon is at most 130 pixels. With extra components or more than two buttons it is also
    // held to the text height plus 50.
    int iconSize = juce::jmin (130, alert.getHeight() + 20);

    if (alert.containsAnyExtraComponents() || alert.getNumButtons() > 2)
        iconSize = juce::jmin (iconSize, textArea.getHeight() + 50);

    // The negative origin pushes the icon a tenth of its size past the top-left corner. Example:
    // size 130 gives the rectangle (−13, −13, 130, 130).
    const juce::Rectangle<int> iconRect (iconSize / -10, iconSize / -10, iconSize, iconSize);
    int indent = 0;

    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        juce::Path icon;
        juce::Colour colour;
        juce::String character;

        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            colour = juce::Colour (0x55ff5555);
            character = "!";
            const auto r = iconRect.toFloat();
            // A triangle with its apex at the top centre; its corners are rounded by 5 pixels on
            // the next line.
            icon.addTriangle (r.getCentreX(), r.getY(), r.getRight(), r.getBottom(), r.getX(), r.getBottom());
            icon = icon.createPathWithRoundedCorners (5.0f);
        }
        else
        {
            colour = LookColours::labelHighlight.withAlpha ((juce::uint8) 0x33);
            character = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? "i" : "?";
            icon.addEllipse (iconRect.toFloat());
        }

        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (juce::Font ((float) iconRect.getHeight() * 0.9f, juce::Font::bold), character,
                              (float) iconRect.getX(), (float) iconRect.getY(),
                              (float) iconRect.getWidth(), (float) iconRect.getHeight(),
                              juce::Justification::centred, 1);
        // The glyph is added to the same path as the shape. Even-odd winding then cuts the
        // character out of the shape as a hole.
        glyphs.createPath (icon);
        icon.setUsingNonZeroWinding (false);

        g.setColour (colour);
        g.fillPath (icon);

        g.drawImageWithin (resources->alertImage, alert.getWidth() - 150, 5, 145, 45,
                           juce::RectanglePlacement::xRight | juce::RectanglePlacement::yTop);
        // The message text shifts 80 pixels right to clear the icon, but only when an icon is
        // drawn.
        indent = 80;
    }

    g.setColour (alert.findColour (juce::ListBox::outlineColourId));
    textLayout.draw (g, textArea.withTrimmedLeft (indent).toFloat());

    g.setColour (alert.findColour (juce::ListBox::textColourId));
    g.drawRect (0, 0, alert.getWidth(), alert.getHeight());
}

int LookAndFeelWM::getAlertBoxWindowFlags()          { return 257; }
int LookAndFeelWM::getAlertWindowButtonHeight()      { return 20; }
// Regular style, so getTypefaceForFont returns the embedded semibold face for both alert fonts.
juce::Font LookAndFeelWM::getAlertWindowMessageFont() { return sansFont (15.0f, "Regular"); }
juce::Font LookAndFeelWM::getAlertWindowFont()        { return sansFont (12.0f, "Regular"); }

//==============================================================================
void LookAndFeelWM::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto background = findColour (juce::PopupMenu::backgroundColourId);
    g.fillAll (background);

    g.setColour (background.withMultipliedBrightness (0.9f));

    // Draws a darker one-pixel line on every third row, over the background fill.
    for (int y = 0; y < height; y += 3)
        g.fillRect (0, y, width, 1);

    // The outline uses the menu text colour at low alpha.
    g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 0x33));
    g.drawRect (0, 0, width, height);
}

juce::Font LookAndFeelWM::getPopupMenuFont()   { return getLookFont (1.5f); }

void LookAndFeelWM::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                  int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    g.fillAll (box.findColour (juce::ComboBox::backgroundColourId));

    const auto outline = box.findColour (juce::ComboBox::outlineColourId);

    // A focused, enabled box gets a brighter two-pixel outline; otherwise the outline is one pixel
    // at the plain colour.
    if (box.isEnabled() && box.hasKeyboardFocus (false))
    {
        g.setColour (outline.withMultipliedBrightness (1.3f));
        g.drawRect (0, 0, width, height, 2);
    }
    else
    {
        g.setColour (outline);
        g.drawRect (0, 0, width, height, 1);
    }

    if (box.isEnabled())
    {
        const auto bx = (float) buttonX, by = (float) buttonY, bw = (float) buttonW, bh = (float) buttonH;
        juce::Path arrow;
        // A downward triangle inside the button area. Example: bw = bh = 20 gives corners (bx,
        // by+3), (bx+16, by+3) and (bx+8, by+16).
        arrow.addTriangle (bx, by + 3.0f, bx + 0.8f * bw, by + 3.0f, bx + 0.4f * bw, by + bh - 4.0f);
        g.setColour (grey);
        g.fillPath (arrow);
    }
}

void LookAndFeelWM::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The width leaves roughly a square of the box's height for the arrow. Example: a 100×20 box
    // gives a label at (1, 1, 83, 18).
    label.setBounds (1, 1, box.getWidth() - box.getHeight() + 3, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
void LookAndFeelWM::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                      float sliderPos, float minSliderPos, float maxSliderPos,
                                      juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // A vertical bar slider gets only a very dark fill here; drawLinearSliderBackground and
    // drawLinearSliderThumb are not called for it.
    if (style == juce::Slider::LinearBarVertical)
    {
        g.fillAll (darkGrey.withBrightness (0.1f));
        return;
    }

    drawLinearSliderBackground (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void LookAndFeelWM::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height,
                                                float sliderPos, float minSliderPos, float maxSliderPos,
                                                juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Reached when JUCE or other code calls the background drawing directly for a vertical bar:
    // only sunken edges are drawn.
    if (style == juce::Slider::LinearBarVertical)
    {
        drawSunkenEdges (g, juce::Rectangle<int> (x, y, width, height).toFloat(), 2.0f);
        return;
    }

    if (style != juce::Slider::LinearHorizontal)
    {
        juce::LookAndFeel_V2::drawLinearSliderBackground (g, x, y, width, height, sliderPos,
                                                          minSliderPos, maxSliderPos, style, slider);
        return;
    }

    // Eleven ticks at tenths of the width; 0, 5 and 10 are drawn stronger and thicker.
    for (int i = 0; i <= 10; ++i)
    {
        // Rounded to a whole pixel and then moved by 0.5 so each line sits in the centre of a
        // pixel. Example: x = 0, width 102, i = 1 gives 11 + 0.5 = 11.5.
        const auto tickX = (float) juce::roundToInt ((float) i * (float) (width - 2) / 10.0f + (float) x + 1.0f) + 0.5f;
        const bool major = (i % 5) == 0;
        g.setColour (grey.withAlpha (major ? 0.6f : 0.2f));
        g.drawLine (tickX, (float) y, tickX, (float) (y + height), major ? 1.5f : 1.0f);
    }

    // A four-pixel track centred on the slider's vertical middle.
    const auto trackY = (float) y + (float) height / 2.0f - 2.0f;
    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.fillRoundedRectangle ((float) x, trackY, (float) width, 4.0f, 2.0f);

    const bool hot = slider.isMouseOverOrDragging();
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    g.setColour (hot ? fill : fill.withMultipliedBrightness (0.7f));
    // Fills from the left edge to the thumb. When sliderPos is left of x the width is clamped to
    // zero.
    g.fillRoundedRectangle (juce::jmin ((float) x, sliderPos), trackY,
                            juce::jmax (0.0f, sliderPos - (float) x), 4.0f, 2.0f);
}

void LookAndFeelWM::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float, float,
                                           juce::Slider::SliderStyle style, juce::Slider&)
{
    juce::Point<float> point;

    if (style == juce::Slider::LinearHorizontal)
        point = { sliderPos, (float) y + (float) height * 0.5f };
    else if (style == juce::Slider::LinearVertical)
        point = { (float) x + (float) width * 0.5f, sliderPos };
    else
        return;

    // A ten-pixel glass pointer centred on the thumb position, drawn in grey.
    drawGlassPointer (g, point.x - 5.0f, point.y, 10.0f, grey, 0.1f, 0);
}

juce::Label* LookAndFeelWM::createSliderTextBox (juce::Slider& slider)
{
    return createFrameworkSliderTextBox (slider);
}

juce::Label* createFrameworkSliderTextBox (juce::Slider& slider)
{
    // Holds the shared EmbeddedResources while the label and its font are set up, so the instance
    // exists during this call.
    juce::SharedResourcePointer<EmbeddedResources> keepFontsAlive;

    const auto style = slider.getSliderStyle();
    const bool verticalBar = style == juce::Slider::LinearBarVertical;
    // The caller owns the returned label. Vertical bars get the hover-lighting label; every other
    // style gets the wheel-ignoring one.
    juce::Label* label = verticalBar ? static_cast<juce::Label*> (new SliderLabelCompVerticalBar())
                                     : static_cast<juce::Label*> (new LookAndFeelWM::SliderLabelComp());

    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, LookColours::label);

    if (verticalBar)
    {
        label->setColour (juce::Label::outlineColourId, juce::Colour (0xff505050));
        label->setFont (sansFont (10.0f, "Regular"));
    }
    else
    {
        label->setColour (juce::Label::outlineColourId, LookColours::none);
        label->setFont (getLookFont (1.0f));
    }

    // Both bar styles get a text-editor background at 0.7 alpha; other styles keep it opaque.
    const bool bar = style == juce::Slider::LinearBar || verticalBar;
    label->setColour (juce::Label::backgroundColourId, LookColours::none);
    label->setColour (juce::TextEditor::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    label->setColour (juce::TextEditor::backgroundColourId,
                      slider.findColour (juce::Slider::textBoxBackgroundColourId).withAlpha (bar ? 0.7f : 1.0f));
    label->setColour (juce::TextEditor::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));
    return label;
}

//==============================================================================
namespace
{
    juce::TextLayout layoutTooltip (const juce::String& text)
    {
        juce::AttributedString s;
        // Wraps by word at 300 pixels. The height limit is large enough that long text is never
        // cut vertically.
        s.setJustification (juce::Justification::left);
        s.setWordWrap (juce::AttributedString::byWord);
        s.append (text, juce::Font (12.0f), LookColours::labelHighlight);

        juce::TextLayout layout;
        layout.createLayout (s, 300.0f, 10000000.0f);
        return layout;
    }
}

void LookAndFeelWM::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    // A mostly opaque black fill, so a little of what lies beneath shows through.
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));

    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (0, 0, width, height, 1);

    // The text is inset by 2 pixels on each side; jmax keeps the area at zero for very small
    // sizes.
    layoutTooltip (text).draw (g, juce::Rectangle<int> (2, 2, juce::jmax (0, width - 4),
                                                        juce::jmax (0, height - 4)).toFloat());
}

juce::Rectangle<int> LookAndFeelWM::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                      juce::Rectangle<int> parentArea)
{
    // Sized from the same layout drawTooltip uses, plus its 2-pixel inset, so no line is cut.
    const auto layout = layoutTooltip (tipText);
    // Example: a layout measuring 120×30 gives a tooltip of 126×36.
    const auto w = (int) std::ceil (layout.getWidth()) + 4 + 2;
    const auto h = (int) std::ceil (layout.getHeight()) + 4 + 2;

    // A tooltip opens away from the parent area's centre: left of the cursor on the right half,
    // above it on the lower half. It is then moved to fit inside the parent area.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6)  : screenPos.y + 6,
                                 w, h)
             .constrainedWithin (parentArea);
}

void LookAndFeelWM::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto activeArea = button.getActiveArea();
    const auto orientation = button.getTabbedButtonBar().getOrientation();
    const auto background = button.getTabBackgroundColour();

    // Only the selected tab gets a gradient, from a brighter outer edge to a darker inner edge.
    // The switch picks those edges by which side the tabs are on.
    if (button.getToggleState())
    {
        juce::Point<int> outer, inner;

        switch (orientation)
        {
            case juce::TabbedButtonBar::TabsAtBottom: outer = activeArea.getBottomLeft(); inner = activeArea.getTopLeft();    break;
            case juce::TabbedButtonBar::TabsAtTop:    outer = activeArea.getTopLeft();    inner = activeArea.getBottomLeft(); break;
            case juce::TabbedButtonBar::TabsAtRight:  outer = activeArea.getTopRight();   inner = activeArea.getTopLeft();    break;
            case juce::TabbedButtonBar::TabsAtLeft:
            default:                                  outer = activeArea.getTopLeft();    inner = activeArea.getTopRight();   break;
        }

        g.setGradientFill (juce::ColourGradient (background.brighter (0.2f), outer.toFloat(),
                                                 background.darker (0.1f), inner.toFloat(), false));
    }
    else
    {
        g.setColour (background);
    }

    g.fillRect (activeArea);

    g.setColour (button.findColour (juce::TabbedButtonBar::tabOutlineColourId));
    auto r = activeArea;

    // The edge that faces the tabbed content is left open. Each removeFrom call also shrinks r, so
    // the later edges do not redraw the corner pixels.
    if (orientation != juce::TabbedButtonBar::TabsAtBottom) g.fillRect (r.removeFromTop (1));
    if (orientation != juce::TabbedButtonBar::TabsAtTop)    g.fillRect (r.removeFromBottom (1));
    if (orientation != juce::TabbedButtonBar::TabsAtRight)  g.fillRect (r.removeFromLeft (1));
    if (orientation != juce::TabbedButtonBar::TabsAtLeft)   g.fillRect (r.removeFromRight (1));

    // Text opacity is 1 on hover or press, 0.8 at rest and 0.3 when disabled.
    const auto alpha = button.isEnabled() ? ((isMouseOver || isMouseDown) ? 1.0f : 0.8f) : 0.3f;
    auto colour = background.contrasting().withMultipliedAlpha (alpha);
    const auto colourId = button.isFrontTab() ? juce::TabbedButtonBar::frontTextColourId
                                              : juce::TabbedButtonBar::tabTextColourId;

    // The bar's own text colour comes first, then this look-and-feel's colour. If neither is set,
    // the colour contrasting with the background is used.
    if (auto* bar = button.findParentComponentOfClass<juce::TabbedButtonBar>())
    {
        if (bar->isColourSpecified (colourId))
            colour = bar->findColour (colourId);
        else if (isColourSpecified (colourId))
            colour = findColour (colourId);
    }

    const auto area = button.getTextArea().toFloat();
    auto length = area.getWidth();
    auto depth = area.getHeight();

    // The layout is built unrotated, so on a vertical bar its length runs along the area's height.
    if (button.getTabbedButtonBar().isVertical())
        std::swap (length, depth);

    juce::TextLayout layout;
    juce::LookAndFeel_V3::createTabTextLayout (button, length, depth, colour, layout);

    juce::AffineTransform t;

    switch (orientation)
    {
        // Left tabs rotate a quarter turn back and start at the bottom-left, so the text reads
        // upwards. Right tabs rotate forward and start at the top-right.
        case juce::TabbedButtonBar::TabsAtLeft:  t = t.rotated (-juce::MathConstants<float>::halfPi).translated (area.getX(), area.getBottom()); break;
        case juce::TabbedButtonBar::TabsAtRight: t = t.rotated (juce::MathConstants<float>::halfPi).translated (area.getRight(), area.getY()); break;
        case juce::TabbedButtonBar::TabsAtTop:
        case juce::TabbedButtonBar::TabsAtBottom:
        default:                                 t = t.translated (area.getX(), area.getY()); break;
    }

    g.addTransform (t);
    layout.draw (g, juce::Rectangle<float> (length, depth));
}

//==============================================================================
void LookAndFeelWM::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen,
                                                    int width, int height)
{
    // Example: height 20 gives a box of 15 at indent 2.5, text from x = 22, and text width (width
    // − 26).
    const auto boxSize = (float) height * 0.75f;
    const auto indent = ((float) height - boxSize) * 0.5f;

    drawTreeviewPlusMinusBox (g, { indent, indent, boxSize, boxSize }, juce::Colours::white, isOpen, false);

    const auto textX = (int) (indent * 2.0f + boxSize + 2.0f);

    g.setColour (juce::Colours::black);
    g.setFont (juce::Font ((float) height * 0.7f, juce::Font::bold));
    g.drawText (name, textX, 0, width - textX - 4, height, juce::Justification::centredLeft, true);
}

void LookAndFeelWM::drawPropertyComponentBackground (juce::Graphics& g, int width, int height,
                                                     juce::PropertyComponent& component)
{
    g.setColour (component.findColour (juce::PropertyComponent::backgroundColourId));
    // The bottom row is left unpainted and shows as a gap between properties.
    g.fillRect (0, 0, width, height - 1);
}

void LookAndFeelWM::drawPropertyComponentLabel (juce::Graphics& g, int, int, juce::PropertyComponent& component)
{
    const auto colour = component.findColour (juce::PropertyComponent::labelTextColourId);
    g.setColour (component.isEnabled() ? colour : colour.withMultipliedAlpha (0.6f));
    // Example: with the content at x = 150, the name gets 142 pixels from x = 3 and may wrap onto
    // a second line.
    g.setFont (11.0f);

    const auto content = getPropertyComponentContentPosition (component);
    g.drawFittedText (component.getName(), 3, content.getY(), content.getX() - 5, content.getHeight(),
                      juce::Justification::centredLeft, 2);
}

juce::Rectangle<int> LookAndFeelWM::getPropertyComponentContentPosition (juce::PropertyComponent& component)
{
    // The label column is a fixed 150 pixels wide. Example: a 400×25 component puts its content at
    // (150, 1, 249, 22).
    return { 150, 1, component.getWidth() - 151, component.getHeight() - 3 };
}

void LookAndFeelWM::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    // fillAll (Colour) keeps the context's colour, so a divider colour set by the caller survives.
    g.fillAll (juce::Colour (0xff202020));

    // Counts visible columns only, from the last one down. Each divider is one pixel at the
    // column's right edge and stops one pixel above the bottom.
    for (int i = header.getNumColumns (true); --i >= 0;)
    {
        const auto column = header.getColumnPosition (i);
        g.fillRect (column.getRight() - 1, 0, 1, header.getHeight() - 1);
    }
}

//==============================================================================
void SliderLabelCompVerticalBar::mouseEnter (const juce::MouseEvent&)
{
    // Brightens the text and shows an outline while the pointer is over the label; repaint makes
    // the change visible at once.
    setColour (juce::Label::textColourId, LookColours::label.withMultipliedBrightness (1.1f));
    setColour (juce::Label::outlineColourId, LookColours::label);
    repaint();
}

void SliderLabelCompVerticalBar::mouseExit (const juce::MouseEvent&)
{
    // Dims the text slightly and sets the outline to the panel colour when the pointer leaves.
    setColour (juce::Label::textColourId, LookColours::label.withMultipliedBrightness (0.9f));
    setColour (juce::Label::outlineColourId, LookColours::panel);
    repaint();
}

//==============================================================================
void setVerticalGradientFill (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour, float factor)
{
    // Both gradient points share x = 0, so the colour changes only along y and the gradient works
    // at any x.
    g.setGradientFill (juce::ColourGradient (colour, 0.0f, (float) area.getY(),
                                             colour.withMultipliedBrightness (factor),
                                             0.0f, (float) (area.getY() + area.getHeight()), false));
}

void drawSunkenEdges (juce::Graphics& g, juce::Rectangle<float> area, float thickness)
{
    const auto l = area.getX(), t = area.getY(), r = area.getRight(), b = area.getBottom();

    g.setColour (juce::Colour (0x99000000));
    g.drawLine (l, t, r, t, thickness);
    g.drawLine (l, t, l, b, thickness);

    g.setColour (juce::Colour (0x33ffffff));
    // The right edge stops half a thickness short of the bottom, so it does not overlap the
    // translucent bottom line at the corner.
    g.drawLine (r, t, r, b - thickness * 0.5f, thickness);
    g.drawLine (l, b, r, b, thickness);
}

void drawBevelBorder (juce::Graphics& g, juce::Rectangle<int> area)
{
    // The bevel is drawn in local coordinates from (0, 0); only the area's size is used, not its
    // position.
    const auto w = (float) area.getWidth(), h = (float) area.getHeight();

    juce::Path lower;
    // The bottom and right bevel strips form one path, joined at the bottom-right corner.
    lower.startNewSubPath (w, h);
    lower.lineTo (0, h);
    lower.lineTo (4, h - 4);
    lower.lineTo (w - 4, h - 4);
    lower.lineTo (w - 4, 4);
    lower.lineTo (w, 0);
    lower.closeSubPath();
    g.setColour (juce::Colour (0xff404040));
    g.fillPath (lower);

    juce::Path upper;
    // The top and left bevel strips form one path, joined at the top-left corner.
    upper.startNewSubPath (0, 0);
    upper.lineTo (w, 0);
    upper.lineTo (w - 4, 4);
    upper.lineTo (4, 4);
    upper.lineTo (4, h - 4);
    upper.lineTo (0, h);
    upper.closeSubPath();
    g.setColour (juce::Colour (0xff202020));
    g.fillPath (upper);

    g.setColour (juce::Colour (0xff353535));
    g.drawRect (0, 0, area.getWidth(), area.getHeight(), 1);
}

} // namespace wmk

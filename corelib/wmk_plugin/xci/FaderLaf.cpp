/*
 * Lays out and draws the vertical fader. computeFaderGeometry turns a pixel rectangle into the
 * track, slot, thumb size, tick rows and grip spacing. FaderLaf caches that geometry per bounds
 * and the thumb rectangle per proportion, and drawLinearSlider draws from those caches. Colours
 * come from the slider when it is a Fader and from fixed defaults otherwise. getSliderLayout gives
 * the fader all the space beside its text box, since the geometry adds its own margins.
 */
#include "FaderLaf.h"

#include "Fader.h"
#include "LookAndFeelWM.h"
#include "LookColours.h"

namespace wmk
{

FaderGeometry computeFaderGeometry (juce::Rectangle<int> bounds) noexcept
{
    FaderGeometry g;
    // The track is inset 8 on each side and 4 at top and bottom, with its size clamped at zero: a
    // 40 by 208 area at the origin gives a track 24 wide and 200 high at y 4.
    g.track = { (float) bounds.getX() + 8.0f, (float) bounds.getY() + 4.0f,
                (float) juce::jmax (0, bounds.getWidth() - 16), (float) juce::jmax (0, bounds.getHeight() - 8) };
    // With that 200-high track the thumb is 60 high and its top travels 140 pixels.
    g.thumbHeight = g.track.getHeight() * 0.3f;
    g.travel = g.track.getHeight() - g.thumbHeight;

    const auto slotWidth = g.track.getWidth() * 0.1f;
    g.slot = { g.track.getCentreX() - slotWidth * 0.5f, g.track.getY(), slotWidth, g.track.getHeight() };

    // Eleven rows at tenths of the travel, offset by half a thumb. Each is truncated and then
    // given +0.5, so a 1-pixel line lands on one pixel row. With track top 4, thumb 60 and travel
    // 140, row 0 is 34.5 and row 1 is 48.5.
    for (int i = 0; i < (int) g.tickRows.size(); ++i)
        g.tickRows[(size_t) i] = (float) (int) (g.thumbHeight * 0.5f + g.track.getY() + g.travel / 10.0f * (float) i) + 0.5f;

    // Setting bit 0 makes the count odd: a 60-high thumb gives 15 lines and a 40-high one gives
    // 10|1 = 11. The lines spread over 80 % of the thumb, so 60 / 15 gives spacing 3.2 and line
    // height 1.6.
    g.gripLines = ((int) (g.thumbHeight * 0.25f)) | 1;
    g.gripSpacing = g.thumbHeight * 0.8f / (float) g.gripLines;
    g.gripLineHeight = g.gripSpacing * 0.5f;
    return g;
}

FaderLaf::FaderLaf() = default;
FaderLaf::~FaderLaf() = default;

juce::Label* FaderLaf::createSliderTextBox (juce::Slider& slider)
{
    return createFrameworkSliderTextBox (slider);
}

juce::Slider::SliderLayout FaderLaf::getSliderLayout (juce::Slider& slider)
{
    // Starts from LookAndFeel_V1's text-box placement, then replaces the slider area with
    // everything outside that box.
    auto layout = juce::LookAndFeel_V1::getSliderLayout (slider);
    auto area = slider.getLocalBounds();
    const auto box = layout.textBoxBounds;

    if (! box.isEmpty())
    {
        switch (slider.getTextBoxPosition())
        {
            case juce::Slider::TextBoxAbove:  area.setTop (box.getBottom()); break;
            case juce::Slider::TextBoxBelow:  area.setBottom (box.getY()); break;
            case juce::Slider::TextBoxLeft:   area.setLeft (box.getRight()); break;
            case juce::Slider::TextBoxRight:  area.setRight (box.getX()); break;
            case juce::Slider::NoTextBox:
            default:                          break;
        }
    }

    layout.sliderBounds = area;
    return layout;
}

void FaderLaf::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                 float sliderPos, float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const juce::Rectangle<int> bounds (x, y, width, height);

    // The geometry is recomputed only when the bounds change. Resetting thumbProportion forces the
    // thumb to be rebuilt against the new geometry.
    if (bounds != geometryBounds)
    {
        geometry = computeFaderGeometry (bounds);
        geometryBounds = bounds;
        thumbProportion = -1.0f;
    }

    const auto& geo = geometry;

    // A track with no area (bounds 16 or less wide, or 8 or less high) draws nothing at all.
    if (geo.track.isEmpty())
        return;

    // sliderPos is a pixel position between y and y + height, so p is 1 at the top and 0 at the
    // bottom: y 0, height 200 and sliderPos 50 give p = 0.75.
    const auto p = height > 0 ? juce::jlimit (0.0f, 1.0f, 1.0f - (sliderPos - (float) y) / (float) height) : 0.0f;

    // The thumb is rebuilt only when p changes. Its top goes from the track top at p = 1 to the
    // track top plus travel at p = 0.
    if (p != thumbProportion)
    {
        thumbProportion = p;
        thumb = { geo.track.getX(), geo.track.getY() + geo.travel * (1.0f - p), geo.track.getWidth(), geo.thumbHeight };
    }

    // Any other slider drawn with this look gets these fixed defaults.
    auto* fader = dynamic_cast<Fader*> (&slider);
    const auto thumbColour = fader != nullptr ? fader->thumbColour : juce::Colour (0xff555555);
    const auto fillColour = fader != nullptr ? fader->fillColour : juce::Colour (0xffffff00);
    const auto centreColour = fader != nullptr ? fader->centreLineColour : LookColours::label;

    juce::Path thumbPath;
    thumbPath.addRoundedRectangle (thumb, 2.0f);
    // The shadow is drawn first, so everything drawn after it covers it.
    juce::DropShadow (juce::Colour (0x4c000000), 5, { 3, 6 }).drawForPath (g, thumbPath);

    // Ticks in the margins either side of the track.
    const auto margin = ((float) width - geo.track.getWidth()) * 0.5f;
    g.setColour (LookColours::label.withMultipliedAlpha (0.3f));

    for (auto row : geo.tickRows)
    {
        g.fillRect ((float) x, row - 0.5f, margin, 1.0f);
        g.fillRect ((float) (x + width) - margin, row - 0.5f, margin, 1.0f);
    }

    // The marker sits where the thumb's centre would be at the double-click return value. Without
    // double-click return, q = 0 puts it at the thumb's lowest centre.
    const auto q = slider.isDoubleClickReturnEnabled()
                     ? (float) slider.valueToProportionOfLength (slider.getDoubleClickReturnValue()) : 0.0f;
    const auto marker = (float) (int) (geo.travel * (1.0f - q) + geo.track.getY() + geo.thumbHeight * 0.5f) + 0.5f;
    g.fillRect ((float) x, marker - 0.5f, (float) width, 1.0f);

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (geo.slot, 2.0f);
    // The fill rises from the slot's bottom by p of its height, level with the thumb.
    const auto fillTop = geo.slot.getY() + geo.slot.getHeight() * (1.0f - p);
    g.setColour (fillColour);
    g.fillRoundedRectangle (geo.slot.withTop (fillTop), 2.0f);

    juce::ColourGradient shade (thumbColour.withMultipliedBrightness (1.15f), 0.0f, thumb.getY(),
                                thumbColour.withMultipliedBrightness (0.25f), 0.0f, thumb.getBottom(), false);
    shade.addColour (0.1, thumbColour.withMultipliedBrightness (0.25f));
    shade.addColour (0.9, thumbColour.withMultipliedBrightness (1.15f));
    g.setGradientFill (shade);
    g.fillPath (thumbPath);

    const auto lineWidth = juce::jmax (0.0f, geo.track.getWidth() - 4.0f);
    // Both strokes of every grip line are faded together by one 20 % layer.
    g.beginTransparencyLayer (0.2f);

    for (int k = 0; k < geo.gripLines; ++k)
    {
        const auto top = thumb.getY() + geo.thumbHeight * 0.1f + (float) k * geo.gripSpacing;
        g.setColour (juce::Colours::black);
        g.fillRect (geo.track.getX() + 2.0f, top, lineWidth, geo.gripLineHeight);
        g.setColour (juce::Colour (0xffd3d3d3).withAlpha ((juce::uint8) 0x99));
        g.fillRect (geo.track.getX() + 2.0f, top + geo.gripLineHeight, lineWidth, 1.0f);
    }

    g.endTransparencyLayer();

    // Drawn after the layer, at full opacity, across the thumb's vertical centre.
    g.setColour (centreColour);
    g.fillRect (juce::Rectangle<float> (lineWidth, geo.gripLineHeight)
                    .withCentre ({ geo.track.getCentreX(), thumb.getCentreY() }));
}

} // namespace wmk

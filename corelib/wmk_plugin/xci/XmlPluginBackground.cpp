/*
 * Paints the editor backdrop in three layers: a vertical gradient of a dark base, then 8-pixel
 * shadows fading inward from each edge, then two faint grey lines near the top and bottom. No
 * attributes are read, so only the size changes the result.
 */
#include "wmk_plugin/xci/XmlPluginBackground.h"

namespace wmk
{
namespace wmk
{

void XmlPluginBackground::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const juce::Colour base (0xff2e2d2c);

    // The gradient runs from h/4 to 3h/4 (100 to 300 for h = 400); beyond those the end colours
    // hold.
    g.setGradientFill (juce::ColourGradient (base, 0.0f, (float) (getHeight() / 4),
                                             base.withMultipliedBrightness (0.6f), 0.0f, 3.0f * h / 4.0f, false));
    g.fillAll();

    const auto shadow = juce::Colours::black.withAlpha ((juce::uint8) 0xcc);
    const auto clear = juce::Colours::transparentBlack;
    const float depth = 8.0f;

    g.setGradientFill (juce::ColourGradient (shadow, 0.0f, 0.0f, clear, depth, 0.0f, false));
    g.fillRect (0.0f, 0.0f, depth, h);
    g.setGradientFill (juce::ColourGradient (shadow, w, 0.0f, clear, w - depth, 0.0f, false));
    g.fillRect (w - depth, 0.0f, depth, h);
    g.setGradientFill (juce::ColourGradient (shadow, 0.0f, 0.0f, clear, 0.0f, depth, false));
    g.fillRect (0.0f, 0.0f, w, depth);
    g.setGradientFill (juce::ColourGradient (shadow, 0.0f, h, clear, 0.0f, h - depth, false));
    g.fillRect (0.0f, h - depth, w, depth);

    g.setColour (juce::Colour (0xff808080).withAlpha ((juce::uint8) 0x66));
    // The half-pixel offsets put each line on a single pixel row, 5 and h - 6.
    g.drawLine (0.0f, 5.5f, w, 5.5f);
    g.drawLine (0.0f, h - 5.5f, w, h - 5.5f);
}

} // namespace wmk
} // namespace wmk

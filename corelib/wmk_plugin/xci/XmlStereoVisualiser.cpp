/*
 * Draws a stereo picture of two balls whose horizontal spread follows the "width" value and whose
 * apparent depth follows "delay", each only while its enabled flag is set. The constructor
 * subscribes to four definition values; each callback stores its value in a member and repaints.
 * paint draws the background, dashed centre lines and a border, then takes the balls from the pure
 * computeBalls, which works only from its arguments.
 */
#include "XmlStereoVisualiser.h"

#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/store/value_watchers.h"

#include <cmath>

namespace wmk
{
namespace wmk
{

XmlStereoVisualiser::XmlStereoVisualiser (const ObjConfig& c)
    : XmlComponentInterface (c)
{
    auto& d = getDefinition();
    // Non-finite input such as NaN or infinity becomes 0, so it never reaches the ball geometry.
    const auto number = [] (const juce::var& v) { const auto x = (double) v; return std::isfinite (x) ? x : 0.0; };

    d.subscribe ("delay", [this, number] (const juce::var& v) { delay = number (v); repaint(); });
    d.subscribe ("delay_enabled", [this] (const juce::var& v) { delayEnabled = (bool) v; repaint(); });
    d.subscribe ("width", [this, number] (const juce::var& v) { width = number (v); repaint(); });
    d.subscribe ("width_enabled", [this] (const juce::var& v) { widthEnabled = (bool) v; repaint(); });
    // This runs only after all four subscriptions exist, so whatever the watchers deliver on a
    // refresh reaches every field.
    d.getWatchers().refreshAll();
}

XmlStereoVisualiser::~XmlStereoVisualiser() = default;

std::array<XmlStereoVisualiser::Ball, 2> XmlStereoVisualiser::computeBalls (float w, float h, double widthValue, double delayValue,
                                                                            bool widthOn, bool delayOn) noexcept
{
    // A disabled width places the balls at offset ±1 (20 pixels from centre); a disabled delay
    // puts both at depth 0.
    const auto spread = widthOn ? widthValue : 1.0;
    const auto depth = delayOn ? delayValue : 0.0;

    const auto ball = [w, h] (double ballDepth, double offset)
    {
        // Depths at or beyond -40 would divide by zero or flip the ball.
        const auto k = ballDepth > -40.0 ? 40.0 / (ballDepth + 40.0) : 1.0;
        // Depth 0 gives k = 1, a 50-pixel ball at full brightness; depth 40 gives k = 0.5, a
        // 25-pixel ball at half brightness; offset 1 puts the centre 20 pixels right of the
        // middle.
        return Ball { { w * 0.5f + (float) (offset * 20.0), h * 0.5f }, (float) (50.0 * k), (float) k };
    };

    // The raw delay's sign picks the side even when delay is disabled. A positive delay pushes the
    // right-hand ball back by the delay.
    if (delayValue > 0.0)
        return { ball (depth, spread), ball (0.0, -spread) };

    // For a negative delay the left ball recedes: delay -10 gives ball(10, -spread), so k = 40/50
    // = 0.8.
    return { ball (-depth, -spread), ball (0.0, spread) };
}

void XmlStereoVisualiser::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto w = bounds.getWidth(), h = bounds.getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffa52a2a).withBrightness (0.2f).withSaturation (0.1f), w, h,
                                             juce::Colours::black, w * 0.5f, 0.0f, false));
    g.fillRoundedRectangle (bounds, 8.0f);

    g.setColour (juce::Colour (0xff555555).withAlpha (0.3f));
    const float dashes[] = { 4.0f, 2.0f };
    // Flooring and adding 0.5 centres the 1-pixel lines on a pixel row and column, so they are not
    // smeared over two.
    const auto midY = std::floor (h * 0.5f) + 0.5f, midX = std::floor (w * 0.5f) + 0.5f;
    g.drawDashedLine ({ 0.0f, midY, w, midY }, dashes, 2, 1.0f);
    g.drawDashedLine ({ midX, 0.0f, midX, h }, dashes, 2, 1.0f);

    g.setColour (juce::Colour (0xff808080));
    g.drawRoundedRectangle (bounds, 8.0f, 1.0f);

    const auto brown = juce::Colour (0xffa52a2a);

    for (auto& ball : computeBalls (w, h, width, delay, widthEnabled, delayEnabled))
    {
        // Brightness is clamped to the 0..1 range that fromHSV takes.
        const auto colour = juce::Colour::fromHSV (brown.getHue(), brown.getSaturation(), juce::jlimit (0.0f, 1.0f, ball.brightness), 1.0f);
        const auto area = juce::Rectangle<float> (ball.diameter, ball.diameter).withCentre (ball.centre);
        g.setColour (colour.withAlpha (0.5f));
        g.fillEllipse (area);
        g.setColour (colour);
        g.drawEllipse (area, 1.5f);
    }
}

} // namespace wmk
} // namespace wmk

/*
 * Draws a modulation ring around a target slider. The grey track covers the full sweep; a coloured
 * span starts at the target's current angle and runs by the modulation amount. The slider's
 * proportion e maps to an amount from -1 to +1 of the sweep, so 0.5 means no span.
 */
#include "LafModulationRingA.h"

#include "SliderModulationRing.h"

namespace wmk
{

bool LafModulationRingA::isHot (const juce::Slider& slider)
{
    return slider.isEnabled() && slider.isMouseOverOrDragging();
}

void LafModulationRingA::drawRotarySlider (juce::Graphics& g, int x, int y, int w, int h, float e,
                                           float start, float end, juce::Slider& slider)
{
    auto* ring = dynamic_cast<SliderModulationRing*> (&slider);

    if (ring == nullptr || ring->sourceName.isEmpty())
        return;

    const auto range = end - start;
    const auto targetProportion = ring->target != nullptr
                                    ? (float) ring->target->valueToProportionOfLength (ring->target->getValue())
                                    : 0.0f;
    const auto t = start + targetProportion * range;
    // Example: start -2.4, end 2.4 and the target at its middle give t = 0; e = 0.75 gives u =
    // 2.4, e = 0.25 gives m = -2.4, each clamped to the sweep.
    const auto u = juce::jmin (end, t + (2.0f * e - 1.0f) * range);
    const auto m = juce::jmax (start, u);

    // Side 1 draws 3 pixels inside the slider's bounds.
    const auto r = juce::jmin (w / 2, h / 2) - (ring->side == 1 ? 3 : 0);

    if (r <= 0)
        return;

    const juce::Rectangle<float> circle ((float) (x + w / 2 - r), (float) (y + h / 2 - r), 2.0f * (float) r, 2.0f * (float) r);
    // The source named "CLEAR" draws grey, like a disabled slider.
    const bool active = slider.isEnabled() && ring->sourceName != "CLEAR";
    const bool hot = ring->highlighted || isHot (slider);

    juce::Path full;
    full.addPieSegment (circle, start, end, 0.9f);
    g.setColour (juce::Colour (0xff303030));
    g.fillPath (full);

    if (m != t)
    {
        juce::Path span;
        span.addPieSegment (circle, juce::jmin (t, m), juce::jmax (t, m), 0.9f);
        g.setColour (active ? ring->ringColour.withBrightness (hot ? 1.0f : 0.6f) : juce::Colour (0x80808080));
        g.fillPath (span);
    }

    // The outline shows only when hot (1 pixel) or inactive (0.3).
    const auto outline = active ? (hot ? 1.0f : 0.0f) : 0.3f;

    if (outline > 0.0f)
    {
        g.setColour (active ? juce::Colour (0x80101010) : juce::Colour (0x80808080));
        g.strokePath (full, juce::PathStrokeType (outline));
    }
}

} // namespace wmk

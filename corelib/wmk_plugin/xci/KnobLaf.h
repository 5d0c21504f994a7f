#pragma once

#include "LookAndFeelWM.h"

#include <deque>

namespace wmk
{

struct KnobStyle;

/** Draws a Knob: ticks, cast shadow, body (with optional grip), highlight, shading,
    glow or plain pointer and the value ring. Other sliders are left undrawn.

    The geometry (and the glow image made from it) is cached and rebuilt when the size
    or any style field that shapes it (inset, ringWidth, ringScale, showRing) changes.
    Plain-style shadow images are kept per (width, height, physical scale) and rendered
    at that scale; at most 40 are kept, and adding a 41st drops the five oldest.
    One per knob. Message thread only.
*/
class KnobLaf : public LookAndFeelWM
{
public:
    KnobLaf();
    ~KnobLaf() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    int getNumCachedShadows() const noexcept   { return (int) shadows.size(); }

    /** The ring rectangle of the last geometry (for layout checks). */
    juce::Rectangle<float> getRingArea() const noexcept   { return geometry.ring; }

    static constexpr int maxShadows = 40;

protected:
    /** Enabled and the mouse over it or dragging it. */
    virtual bool isHot (const juce::Slider&);

private:
    struct Geometry
    {
        int width = -1, height = -1;
        float inset = 0, ringWidth = 0, ringScale = 0;
        bool showRing = false;
        juce::Colour bodyColour;

        juce::Rectangle<float> square, ring, body;
        float k = 1, outline = 1, radius = 0;
        juce::Path castShadow, highlight, grip;
        juce::Image glow;
    };

    struct Shadow
    {
        int width, height;
        float scale;
        juce::Image image;
    };

    void updateGeometry (int width, int height, const KnobStyle& style);
    const juce::Image& getShadow (int width, int height, float scale);

    Geometry geometry;
    std::deque<Shadow> shadows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobLaf)
};

} // namespace wmk

#pragma once

#include "LookAndFeelWM.h"

namespace wmk
{

/** Draws a SliderModulationRing: the full range in dark grey and the modulated span
    from the target knob's angle, in the source's colour. Nothing for other sliders or a
    ring without a source. Message thread only.
*/
class LafModulationRingA : public LookAndFeelWM
{
public:
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

protected:
    /** Enabled and the mouse over it or dragging it. */
    virtual bool isHot (const juce::Slider&);
};

} // namespace wmk

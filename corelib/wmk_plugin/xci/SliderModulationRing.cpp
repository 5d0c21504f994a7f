/*
 * Sets up a rotary ring with its own look and no text box, and limits its clicks to one quarter of
 * its width.
 */
#include "SliderModulationRing.h"

namespace wmk
{

SliderModulationRing::SliderModulationRing (juce::Slider* targetSlider)
    : target (targetSlider), laf (std::make_unique<LafModulationRingA>())
{
    setLookAndFeel (laf.get());
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}

SliderModulationRing::~SliderModulationRing()
{
    // Detaches the look before laf is destroyed along with the members.
    setLookAndFeel (nullptr);
}

bool SliderModulationRing::hitTest (int x, int)
{
    if (side == 1)
        return x < getWidth() / 4;

    return x > 3 * getWidth() / 4;
}

} // namespace wmk

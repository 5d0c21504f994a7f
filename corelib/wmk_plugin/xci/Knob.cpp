/*
 * Sets up the rotary slider with its own look-and-feel and detaches it before destruction.
 */
#include "Knob.h"

namespace wmk
{

Knob::Knob() : laf (std::make_unique<KnobLaf>())
{
    setLookAndFeel (laf.get());
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
}

Knob::~Knob()
{
    setLookAndFeel (nullptr);
}

} // namespace wmk

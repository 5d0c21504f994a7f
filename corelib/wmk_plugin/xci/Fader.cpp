/*
 * Each Fader owns its FaderLaf and detaches it in the destructor, before the laf member is
 * destroyed.
 */
#include "Fader.h"

#include "LookColours.h"

namespace wmk
{

Fader::Fader() : centreLineColour (LookColours::label), laf (std::make_unique<FaderLaf>())
{
    setLookAndFeel (laf.get());
    setSliderStyle (juce::Slider::LinearVertical);
}

Fader::~Fader()
{
    setLookAndFeel (nullptr);
}

} // namespace wmk

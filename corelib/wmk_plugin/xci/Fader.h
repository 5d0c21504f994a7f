#pragma once

#include "FaderLaf.h"
#include "SliderBase.h"

namespace wmk
{

/** The framework's vertical fader, drawn by its own FaderLaf. Message thread only. */
class Fader : public SliderBase
{
public:
    Fader();
    ~Fader() override;

    juce::Colour thumbColour { 0xff555555 };
    juce::Colour centreLineColour;      // the label colour when the fader was made
    juce::Colour fillColour { 0xffffff00 };

    FaderLaf& getFaderLaf() noexcept   { return *laf; }

private:
    std::unique_ptr<FaderLaf> laf;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fader)
};

} // namespace wmk

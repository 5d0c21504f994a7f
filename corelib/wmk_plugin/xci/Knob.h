#pragma once

#include "KnobLaf.h"
#include "SliderBase.h"

namespace wmk
{

/** How a knob is drawn; the definition-created slider changes it. */
struct KnobStyle
{
    float inset = 0.0f;             // extra ring inset on every side, pixels
    float pointerWidth = 1.2f;      // per scale unit
    float ringWidth = 0.12f;        // fraction of the ring's radius
    float shadingOpacity = 0.5f;
    float shadowSize = 0.75f;       // far shadow circle, fraction of the body radius
    bool grip = false;
    bool glow = true;
    juce::Colour ringColour { 0xffffff00 };
    juce::Colour bodyColour { 0xff333333 };
    juce::Colour tickColour { 0xff808080 };
    bool showRing = true;
    bool pointerAccent = true;
    float ringScale = 1.2f;         // factor on the ring thickness when reserving room
};

/** The framework's rotary control, drawn by its own KnobLaf. Message thread only. */
class Knob : public SliderBase
{
public:
    Knob();
    ~Knob() override;

    KnobStyle style;

    KnobLaf& getKnobLaf() noexcept   { return *laf; }

private:
    std::unique_ptr<KnobLaf> laf;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

} // namespace wmk

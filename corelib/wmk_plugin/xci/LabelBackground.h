#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{
namespace wmk
{

/** The dark rounded strip behind a definition-created slider's name label; either end
    can be squared so neighbouring strips join. Message thread only.
*/
class LabelBackground : public juce::Component
{
public:
    LabelBackground (juce::Colour colourToUse, bool squareRightEnd, bool squareLeftEnd);

    void paint (juce::Graphics&) override;

    juce::Colour colour;
    bool squareRight = false;
    bool squareLeft = false;
};

} // namespace wmk
} // namespace wmk

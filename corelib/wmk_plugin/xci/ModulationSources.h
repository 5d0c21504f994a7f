#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

class MessageRouter;

/** The colour of each modulation source by name; unknown names give dark grey. */
struct ModulationSourceColours
{
    static juce::Colour get (const juce::String& sourceName);
};

/** A toggle showing a modulation source's name in its colour (inverted when on). */
class ModulationSourceButton : public juce::Button
{
public:
    ModulationSourceButton (const juce::String& sourceText, juce::Colour sourceColour)
        : juce::Button (sourceText), text (sourceText), colour (sourceColour) {}

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::String text;
    juce::Colour colour;
};

/** Sends "notify/modchan" with the payload "c". */
void notifyModulationChannelChanged (MessageRouter& router);

} // namespace wmk

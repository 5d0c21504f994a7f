#pragma once

#include <juce_graphics/juce_graphics.h>

namespace wmk
{

/** Process-wide colours that every framework widget reads at paint time.

    The product's editor overwrites some of them when it is built; nothing restores
    them. resetToDefaults() exists so test fixtures start from the same values.
    Message thread only.
*/
struct LookColours
{
    static juce::Colour label;
    static juce::Colour labelHighlight;
    static juce::Colour shade;
    static juce::Colour accent;
    static juce::Colour panel;
    static juce::Colour ink;
    static juce::Colour panelDark;
    static juce::Colour amber;
    static juce::Colour none;

    /** Puts every colour back to its start-up value. */
    static void resetToDefaults();
};

} // namespace wmk

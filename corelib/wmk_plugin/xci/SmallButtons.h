#pragma once

#include "Look.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

/** A closed triangle in area: 0 up, 1 down, 2 left, 3 right; other directions give
    an empty path.
*/
juce::Path createArrowPath (int direction, juce::Rectangle<float> area);

/** A diagonal cross, light grey when hovered and black otherwise. */
class CloseButton : public juce::Button
{
public:
    CloseButton() : juce::Button ("CloseButton") {}
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

/** A small arrow on an optional panel-coloured background. */
class ButtonWithSmallArrow : public juce::Button
{
public:
    ButtonWithSmallArrow (const juce::String& name, int arrowDirection)
        : juce::Button (name), direction (arrowDirection) {}

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    int direction;
    bool drawBackground = true;
};

/** A text button with a down arrow at its right end, drawn with a Look. */
class TextButtonWithDropDownArrow : public juce::Button,
                                    public LookClient
{
public:
    explicit TextButtonWithDropDownArrow (const juce::String& name) : juce::Button (name) {}

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    bool drawBackground = false;
};

/** Black text on a grey body that turns light when hovered, with an optional outline. */
class BasicTextButton : public juce::Button
{
public:
    explicit BasicTextButton (const juce::String& name) : juce::Button (name) {}

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    bool drawOutline = false;
};

} // namespace wmk

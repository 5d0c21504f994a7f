/*
 * Implements the caption label: the named constructor applies the caption font, setChild keeps an
 * optional covering component at the label's full size, and updateColour and setDimmed pick the
 * text colour. When the attached control moves or resizes, the label follows it.
 */
#include "LabelWM.h"
#include "LookAndFeelWM.h"

namespace wmk
{

LabelWM::LabelWM() = default;

LabelWM::LabelWM (const juce::String& name, const juce::String& text)
    : juce::Label (name, text)
{
    setFont (getLookFont (0.0f));
}

LabelWM::~LabelWM() = default;

void LabelWM::resized()
{
    if (child != nullptr)
        child->setSize (getWidth(), getHeight());
}

void LabelWM::setChild (std::unique_ptr<juce::Component> newChild)
{
    child = std::move (newChild);

    if (child != nullptr)
    {
        addAndMakeVisible (*child);
        resized();
    }
}

void LabelWM::updateColour()
{
    setColour (juce::Label::textColourId, hover ? LookColours::labelHighlight : LookColours::label);
    repaint();
}

void LabelWM::setDimmed (bool shouldBeDimmed)
{
    dimmed = shouldBeDimmed;

    if (! dimmed)
        updateColour();
    else
        setColour (juce::Label::textColourId, juce::Colour (0xff555555).withMultipliedBrightness (0.5f));

    repaint();
}

void LabelWM::componentMovedOrResized (juce::Component& control, bool, bool)
{
    // Example: a control at y 100 that is 40 high, with a 14-pixel font, puts the label at y 137,
    // 22 high.
    setBounds (control.getX(), control.getBottom() - 3,
               control.getWidth(), juce::roundToInt (getFont().getHeight()) + 8);
}

} // namespace wmk

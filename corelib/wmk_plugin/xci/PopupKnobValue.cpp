/*
 * Implements the value bubble. show() restarts a 750 ms timer whose first tick hides the bubble
 * and stops, so repeated show() calls keep it visible until 750 ms after the last. It ignores the
 * mouse so it never blocks the slider beneath it.
 */
#include "PopupKnobValue.h"

#include "LookColours.h"

namespace wmk
{

PopupKnobValue::PopupKnobValue() : juce::Component ("KnobPopupValue")
{
    setInterceptsMouseClicks (false, false);
}

PopupKnobValue::~PopupKnobValue() = default;

void PopupKnobValue::show (const juce::String& newText)
{
    setVisible (true);
    toFront (false);
    text = newText;
    startTimer (750);
    repaint();
}

void PopupKnobValue::timerCallback()
{
    setVisible (false);
    stopTimer();
}

void PopupKnobValue::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xb2));
    g.setColour (LookColours::label);
    g.setFont (11.0f);
    g.drawText (text, getLocalBounds().reduced (2), juce::Justification::centred, false);
}

} // namespace wmk

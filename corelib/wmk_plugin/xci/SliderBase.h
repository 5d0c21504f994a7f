#pragma once

#include "PopupKnobValue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace wmk
{

class LabelWM;

/** The base of the framework's value controls: value text in percent, decibels, note
    names or numbers with units (and "OFF"), a name label that lights up while the
    control is hovered, and an optional value bubble shown while dragging.

    Text rules, first that applies: "OFF" for an exact 0 when showZeroAsOff is set and
    the control is not a percentage; decibels; note names (a number when the value is
    not exactly on a note); percentage of the range; the number with decimalPlaces
    decimals (rounded half away from zero) and units. Parsing takes decibels before
    percentage, as the display does, and leaves the value unchanged when the text has
    no number (or no valid note name, where notes are accepted). Message thread only.
*/
class SliderBase : public juce::Slider
{
public:
    SliderBase();
    ~SliderBase() override;

    juce::String getTextFromValue (double value) override;
    double getValueFromText (const juce::String& text) override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    /** True makes a new bubble (a visible child, sized on the first drag); false deletes it. */
    void setValueBubbleEnabled (bool shouldBeEnabled);
    PopupKnobValue* getValueBubble() const noexcept   { return valueBubble.get(); }

    /** Where the bubble goes in a control of the given size: a strip about 14 high,
        centred vertically, 2 pixels in from the left.
    */
    static juce::Rectangle<int> bubbleBounds (int width, int height) noexcept;

    /** The leading decimal number of text (leading spaces allowed); false when it has none. */
    static bool parseLeadingNumber (const juce::String& text, double& number);

    bool decibels = false;
    bool percentage = false;
    bool showZeroAsOff = false;
    bool acceptsNoteValues = false;
    juce::String units;
    int decimalPlaces = 1;
    int midpoint = 0;
    LabelWM* nameLabel = nullptr;

protected:
    /** Positions and fills the bubble for the current value, when there is one. */
    void showValueBubble();

private:
    std::unique_ptr<PopupKnobValue> valueBubble;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderBase)
};

} // namespace wmk

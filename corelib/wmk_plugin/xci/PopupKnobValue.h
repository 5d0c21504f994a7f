#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

/** The small value bubble a slider shows while it is dragged: a dark strip with the
    value text, hidden 750 ms after the last show(). Message thread only.
*/
class PopupKnobValue : public juce::Component,
                       private juce::Timer
{
public:
    PopupKnobValue();
    ~PopupKnobValue() override;

    /** Shows the text in front of its siblings (without focus) and restarts the hide timer. */
    void show (const juce::String& newText);

    const juce::String& getText() const noexcept   { return text; }

    void paint (juce::Graphics&) override;

    /** Hides the bubble; public so tests can step it. */
    void timerCallback() override;

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupKnobValue)
};

} // namespace wmk

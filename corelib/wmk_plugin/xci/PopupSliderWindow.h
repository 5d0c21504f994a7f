#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

/** A small temporary desktop window that shows a slider (not owned) while a compact
    slider is dragged; it ignores key presses and never takes the focus.
    Message thread only.
*/
class PopupSliderWindow : public juce::Component
{
public:
    explicit PopupSliderWindow (juce::Slider& sliderToShow);
    ~PopupSliderWindow() override;

    void paint (juce::Graphics&) override;

private:
    juce::Slider& slider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupSliderWindow)
};

} // namespace wmk

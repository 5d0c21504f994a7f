#pragma once

#include "LafModulationRingA.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace wmk
{

/** An almost invisible rotary slider laid over a knob that sets how far a modulation
    source moves it. It takes clicks only on its own side of the knob (side 1: the
    left quarter; otherwise the right quarter) and leaves the rest to the knob below.
    Message thread only.
*/
class SliderModulationRing : public juce::Slider
{
public:
    explicit SliderModulationRing (juce::Slider* targetSlider);
    ~SliderModulationRing() override;

    bool hitTest (int x, int y) override;

    juce::Colour ringColour { 0xffff0000 };
    bool highlighted = false;
    int side = 1;
    juce::Slider* target = nullptr;
    juce::String sourceName;    // empty: no modulation source

private:
    std::unique_ptr<LafModulationRingA> laf;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderModulationRing)
};

} // namespace wmk

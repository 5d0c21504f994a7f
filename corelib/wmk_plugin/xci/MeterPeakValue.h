#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{
namespace wmk
{

/** The peak read-out under a meter: the held peak in dB with one decimal, red from
    0 dB. A 250 ms timer repaints it when the peak changed. Message thread only.
*/
class MeterPeakValue : public juce::Component,
                       public juce::Timer
{
public:
    MeterPeakValue();
    ~MeterPeakValue() override;

    /** "-inf" for silence, else 20 log10 (peak) with one decimal. */
    static juce::String textFor (float peak);

    /** Red above 0.999, light grey otherwise. */
    static juce::Colour colourFor (float peak) noexcept;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    float peak = 0.0f;
    int holdCount = 0;
    bool needsRepaint = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterPeakValue)
};

} // namespace wmk
} // namespace wmk

/*
 * Paints a meter's held peak as dB text coloured by level. The 250 ms timer repaints only when
 * needsRepaint is set, so code that changes peak must also set needsRepaint.
 */
#include "MeterPeakValue.h"

#include <cmath>

namespace wmk
{
namespace wmk
{

MeterPeakValue::MeterPeakValue()
{
    setInterceptsMouseClicks (false, false);
    startTimer (250);
}

MeterPeakValue::~MeterPeakValue()
{
    stopTimer();
}

juce::String MeterPeakValue::textFor (float peak)
{
    // Zero, negative and NaN peaks all fail this test and show -inf.
    if (! (peak > 0.0f))
        return "-inf";

    // Example: a peak of 0.5 gives 20 log10 0.5, shown as -6.0.
    return juce::String (20.0 * std::log10 ((double) peak), 1);
}

juce::Colour MeterPeakValue::colourFor (float peak) noexcept
{
    return peak > 0.999f ? juce::Colour (0xffff0000) : juce::Colour (0xffd3d3d3);
}

void MeterPeakValue::timerCallback()
{
    if (needsRepaint)
    {
        repaint();
        needsRepaint = false;
    }
}

void MeterPeakValue::paint (juce::Graphics& g)
{
    g.setFont (10.0f);
    g.setColour (colourFor (peak));
    g.drawText (textFor (peak), getLocalBounds(), juce::Justification::centred, false);
}

} // namespace wmk
} // namespace wmk

#pragma once

#include "MeterPeakValue.h"

namespace wmk
{
namespace wmk
{

/** One vertical segment meter with peak hold: 1 dB segments down to -9 dB, then 3 dB
    steps, the top one red.

    Levels may arrive any number of times per frame; the 50 ms frame (timerCallback)
    takes the largest level given since the last frame, applies the -96 dB floor, the
    peak hold and the fall of x 0.8 per frame towards the last level given, and stores
    the level to show. paint() only draws it, so the ballistics follow time, not how
    often something repaints. Message thread only.
*/
class FlexibleMeter : public juce::Component,
                      public juce::Timer
{
public:
    FlexibleMeter();
    ~FlexibleMeter() override;

    /** A new level (linear gain); non-finite levels count as 0. */
    void setLevel (float newLevel) noexcept;

    /** Points the peak at a read-out shared by several meters (null: the meter's own). */
    void setPeakDisplay (MeterPeakValue* display);
    MeterPeakValue& getPeakDisplay() noexcept      { return *peakDisplay; }

    void setBackground (bool shouldDrawBackground);

    void resized() override;
    void paint (juce::Graphics&) override;

    /** One frame of the ballistics, then a repaint. */
    void timerCallback() override;

    int getSegmentCount() const noexcept             { return segmentCount; }
    float getThreshold (int segment) const noexcept  { return thresholds[segment]; }
    juce::Colour getSegmentColour (int segment) const noexcept { return segmentColours[segment]; }
    juce::Rectangle<int> getSegmentBounds (int segment) const noexcept;
    float getShownLevel() const noexcept             { return shownLevel; }
    float getLevel() const noexcept                  { return level; }

    static constexpr float floorGain = 1.584893e-5f;    // -96 dB
    static constexpr float fall = 0.8f;

private:
    float level = 0.0f, displayLevel = 0.0f, shownLevel = 0.0f;
    float peakSinceFrame = 0.0f;
    bool levelSinceFrame = false;
    bool background = true;
    int margin = 5, segmentHeight = 2, segmentGap = 1;
    juce::Array<float> thresholds;
    juce::Array<juce::Colour> segmentColours;
    int segmentCount = 0, segmentX = 0, segmentWidth = 0, meterHeight = 0, peakTextHeight = 14;
    MeterPeakValue ownPeak;
    MeterPeakValue* peakDisplay = &ownPeak;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlexibleMeter)
};

} // namespace wmk
} // namespace wmk

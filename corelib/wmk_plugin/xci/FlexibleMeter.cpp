/*
 * Implements the segment meter. setLevel records the largest level since the last frame. The 50 ms
 * timer turns that level into the shown level and updates the peak read-out. paint lights the
 * segments whose thresholds resized has worked out in advance. The read-out is either the meter's
 * own, drawn in a 14-pixel strip below the segments, or a shared one set through setPeakDisplay,
 * in which case the strip goes away.
 */
#include "FlexibleMeter.h"

#include "LookAndFeelWM.h"
#include "LookColours.h"

#include <cmath>

namespace wmk
{
namespace wmk
{

FlexibleMeter::FlexibleMeter()
{
    // The own read-out's timer is stopped; this meter's frame updates its peak and hold count
    // instead.
    ownPeak.stopTimer();
    resized();
    startTimer (50);
}

FlexibleMeter::~FlexibleMeter()
{
    stopTimer();
}

void FlexibleMeter::setLevel (float newLevel) noexcept
{
    level = std::isfinite (newLevel) ? newLevel : 0.0f;
    // The first level after a frame replaces the running peak; later ones can only raise it.
    peakSinceFrame = levelSinceFrame ? juce::jmax (peakSinceFrame, level) : level;
    levelSinceFrame = true;
}

void FlexibleMeter::setPeakDisplay (MeterPeakValue* display)
{
    peakDisplay = display != nullptr ? display : &ownPeak;
    resized();
}

void FlexibleMeter::setBackground (bool shouldDrawBackground)
{
    background = shouldDrawBackground;
    resized();
}

void FlexibleMeter::resized()
{
    const auto pitch = segmentHeight + segmentGap;
    // A shared read-out needs no text strip, so the segments get the full height.
    peakTextHeight = peakDisplay == &ownPeak ? 14 : 0;
    meterHeight = getHeight() - peakTextHeight;
    segmentX = background ? margin : 0;
    segmentWidth = background ? getWidth() - 2 * margin : getWidth();
    segmentCount = juce::jmax (0, meterHeight / pitch);   // a meter shorter than its read-out has none

    thresholds.clearQuick();
    segmentColours.clearQuick();
    float s = 0.0f;

    for (int i = 0; i < segmentCount; ++i)
    {
        // Thresholds step down from 0 dB by 1 dB until -9, then by 3 dB: 0, -1, ..., -9, -12, -15,
        // which as gains are 1.0, 0.891 and so on.
        thresholds.add (std::pow (10.0f, s / 20.0f));
        segmentColours.add (s < -9.0f ? LookColours::amber.withMultipliedBrightness (0.7f)
                                      : juce::Colour (0xffffff00).withBrightness (0.9f));
        s = s > -9.0f ? s - 1.0f : s - 3.0f;
    }

    // Segment i sits at y = i * 3 with the default sizes, so segment 0, the red one at 0 dB, is at
    // the top.
    if (segmentCount > 0)
        segmentColours.set (0, juce::Colour (0xffff0000));
}

juce::Rectangle<int> FlexibleMeter::getSegmentBounds (int segment) const noexcept
{
    return { segmentX, segment * (segmentHeight + segmentGap), segmentWidth, segmentHeight };
}

void FlexibleMeter::timerCallback()
{
    // With no setLevel since the last frame, the last level is used again, so a steady input holds
    // the meter up.
    const auto given = levelSinceFrame ? peakSinceFrame : level;
    levelSinceFrame = false;

    displayLevel = juce::jmax (displayLevel, given);

    // Below -96 dB the level drops to 0, which ends the fall.
    if (displayLevel < floorGain)
        displayLevel = 0.0f;

    shownLevel = displayLevel;

    auto& p = *peakDisplay;
    // The hold counts down once per frame. The peak is replaced when the level reaches it or when
    // the hold runs out. A near-full-scale peak holds 64 frames (3.2 s) rather than 16 (0.8 s).
    --p.holdCount;

    if (displayLevel >= p.peak || p.holdCount <= 0)
    {
        p.peak = displayLevel;
        p.holdCount = displayLevel > 0.999f ? 64 : 16;
        p.needsRepaint = true;
    }

    // Applied after shownLevel is stored, so a level of 1.0 that stops rising shows 1.0, then
    // max(0.8, input), then max(0.64, input).
    displayLevel *= fall;
    repaint();
}

void FlexibleMeter::paint (juce::Graphics& g)
{
    if (background)
        drawSunkenEdges (g, getLocalBounds().toFloat(), 1.0f);

    for (int i = 0; i < segmentCount; ++i)
    {
        // A segment lights once the shown level reaches its threshold, so 0.9 lights every segment
        // from -1 dB down but not the top one.
        if (thresholds[i] <= shownLevel)
        {
            g.setColour (segmentColours[i]);
            g.fillRect (getSegmentBounds (i));
        }
    }

    if (peakDisplay == &ownPeak)
    {
        g.setFont (9.0f);
        g.setColour (MeterPeakValue::colourFor (ownPeak.peak));
        g.drawText (MeterPeakValue::textFor (ownPeak.peak), juce::Rectangle<int> (0, meterHeight, getWidth(), 14),
                    juce::Justification::centred, false);
    }
}

} // namespace wmk
} // namespace wmk

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace wmk
{

/** Where a fader's parts go within its bounds. */
struct FaderGeometry
{
    juce::Rectangle<float> track, slot;
    float thumbHeight = 0, travel = 0;
    std::array<float, 11> tickRows {};
    int gripLines = 1;
    float gripSpacing = 0, gripLineHeight = 0;
};

/** The geometry of a fader drawn into bounds: an 8-pixel side margin, 4 above and
    below, a thumb 30 % of the track and an odd number of grip lines. Pure.
*/
FaderGeometry computeFaderGeometry (juce::Rectangle<int> bounds) noexcept;

/** Draws a Fader: ticks, return marker, slot with its fill and a shadowed thumb with
    grip lines. Caches the geometry per size and the thumb per proportion.
    Message thread only.
*/
class FaderLaf : public juce::LookAndFeel_V1
{
public:
    FaderLaf();
    ~FaderLaf() override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;

    juce::Label* createSliderTextBox (juce::Slider&) override;

    /** The whole area beside the text box: the fader keeps its own margins. */
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    const FaderGeometry& getGeometry() const noexcept   { return geometry; }

private:
    FaderGeometry geometry;
    juce::Rectangle<int> geometryBounds { 0, 0, -1, -1 };
    float thumbProportion = -1.0f;
    juce::Rectangle<float> thumb;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaderLaf)
};

} // namespace wmk

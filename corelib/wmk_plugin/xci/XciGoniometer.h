#pragma once

#include "wmk_plugin/common/XmlComponentInterface.h"
#include "wmk_plugin/interthread/AudioStreamListenerManager.h"
#include "wmk_plugin/interthread/MeterBuffer.h"

#include <array>

namespace wmk
{
namespace wmk
{

/** The definition type "goniometer": the stereo picture of a named audio stream
    ("source") over its last 9,000 samples, as an angle histogram (the start) or, after
    a click, as an auto-gained scatter of dots. It asks for a repaint once per 1,024
    samples received. A mono stream feeds both sides; of more channels the first two
    are shown; non-finite samples are skipped. Message thread only.
*/
class XciGoniometer : public XmlComponentInterface,
                      public AudioStreamListenerManager::StreamListener,
                      public juce::Component
{
public:
    explicit XciGoniometer (const ObjConfig& config);
    ~XciGoniometer() override;

    juce::Component* getComponent() override   { return this; }
    void update() override;
    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    void streamDataArrived (const juce::String& streamName, const juce::AudioBuffer<float>& block,
                            double sampleRate) override;

    /** Zeroes the bins and, in scatter mode, clears and re-plots the scatter image from
        the last 9,000 samples. Called by paint. */
    void plot();

    static constexpr int numBins = 15, samplesPerRepaint = 1024;

    const std::array<float, numBins>& getBins() const noexcept   { return bins; }
    bool isScatterMode() const noexcept                 { return scatterMode; }
    int getRepaintRequests() const noexcept             { return repaintRequests; }
    int getSamplesSinceRepaint() const noexcept         { return samplesSinceRepaint; }
    float getGainDecay() const noexcept                 { return gainDecay; }
    const juce::Image& getScatterImage() const noexcept { return scatterImage; }
    juce::Point<float> getArcCentre() const noexcept    { return { centreX, bottomY }; }
    float getArcRadius() const noexcept                 { return centreX * 0.5f; }

private:
    bool borders = false;
    bool scatterMode = false;
    std::array<float, numBins> bins {};
    juce::Rectangle<float> plotArea;
    float centreX = 0, bottomY = 0;
    juce::ColourGradient backgroundGradient;
    juce::Image scatterImage;
    MeterBuffer samples;
    juce::AudioBuffer<float> stereo;
    int samplesSinceRepaint = 0;
    int repaintRequests = 0;
    float gainPeak = 0.0f;
    float gainDecay = std::exp (-1.0f / (2.0f * 44100.0f));

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XciGoniometer)
};

} // namespace wmk
} // namespace wmk

#pragma once

#include "wmk_plugin/common/XmlComponentInterface.h"

#include <array>

namespace wmk
{
namespace wmk
{

/** The definition type "stereo_visualiser": a picture of a stereo widener, two balls
    whose spread follows "width" and whose depth follows "delay" (each only while its
    "..._enabled" attribute is on). Message thread only.
*/
class XmlStereoVisualiser : public juce::Component,
                            public XmlComponentInterface
{
public:
    explicit XmlStereoVisualiser (const ObjConfig& config);
    ~XmlStereoVisualiser() override;

    juce::Component* getComponent() override   { return this; }
    void update() override {}
    void paint (juce::Graphics&) override;

    struct Ball
    {
        juce::Point<float> centre;
        float diameter = 0;
        float brightness = 0;
    };

    /** The two balls for a picture of that size. Pure. */
    static std::array<Ball, 2> computeBalls (float width, float height, double widthValue, double delayValue,
                                             bool widthEnabled, bool delayEnabled) noexcept;

    double width = 0, delay = 0;
    bool delayEnabled = false, widthEnabled = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XmlStereoVisualiser)
};

} // namespace wmk
} // namespace wmk

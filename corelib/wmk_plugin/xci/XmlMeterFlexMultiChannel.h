#pragma once

#include "FlexibleMeter.h"

#include "wmk_plugin/common/XmlComponentInterface.h"
#include "wmk_plugin/interthread/AudioStreamListenerManager.h"

#include <memory>
#include <vector>

namespace wmk
{
namespace wmk
{

/** The definition type "flex_meter_multichannel": one segment meter per channel of a
    named audio stream ("stream"), side by side over one shared peak read-out. The row
    is rebuilt whenever the stream's channel count changes; a stream that is missing
    or read by another manager leaves the row empty. Message thread only.
*/
class XmlMeterFlexMultiChannel : public XmlComponentInterface,
                                 public AudioStreamListenerManager::StreamListener,
                                 public juce::Component
{
public:
    explicit XmlMeterFlexMultiChannel (const ObjConfig& config);
    ~XmlMeterFlexMultiChannel() override;

    juce::Component* getComponent() override   { return this; }
    void update() override;
    void resized() override;

    void streamDataArrived (const juce::String& streamName, const juce::AudioBuffer<float>& block,
                            double sampleRate) override;

    int getNumMeters() const noexcept               { return (int) meters.size(); }
    FlexibleMeter& getMeter (int index) noexcept    { return *meters[(size_t) index]; }
    MeterPeakValue& getSharedPeak() noexcept        { return sharedPeak; }

private:
    bool border = true;
    MeterPeakValue sharedPeak;
    std::vector<std::unique_ptr<FlexibleMeter>> meters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XmlMeterFlexMultiChannel)
};

} // namespace wmk
} // namespace wmk

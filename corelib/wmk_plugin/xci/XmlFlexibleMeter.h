#pragma once

#include "FlexibleMeter.h"

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_plugin/common/XmlComponentInterface.h"

#include <memory>

namespace wmk
{
namespace wmk
{

/** The definition type "flex_meter": one segment meter whose level comes with the
    message "notify/flex_meter_level" (the payload is the level). Message thread only.
*/
class XmlFlexibleMeter : public XmlComponentInterface
{
public:
    explicit XmlFlexibleMeter (const ObjConfig& config);
    ~XmlFlexibleMeter() override;

    juce::Component* getComponent() override   { return meter.get(); }
    void update() override {}

    FlexibleMeter& getMeter() noexcept         { return *meter; }

private:
    std::unique_ptr<AutoMessageHandler<MessageRouterProxy>> subscriptions;
    std::unique_ptr<FlexibleMeter> meter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XmlFlexibleMeter)
};

} // namespace wmk
} // namespace wmk

/*
 * Creates the meter and, when a router is given, feeds it each level notice as a float.
 */
#include "XmlFlexibleMeter.h"

namespace wmk
{
namespace wmk
{

XmlFlexibleMeter::XmlFlexibleMeter (const ObjConfig& c)
    : XmlComponentInterface (c), meter (std::make_unique<FlexibleMeter>())
{
    if (config.router != nullptr)
    {
        subscriptions = std::make_unique<AutoMessageHandler<MessageRouterProxy>> (*config.router);
        subscriptions->addHandler ("notify/flex_meter_level", "Displays meter level",
                                   [this] (const Msg& m) { meter->setLevel ((float) (double) m.payload); });
    }
}

XmlFlexibleMeter::~XmlFlexibleMeter()
{
    // Dropping the subscription first means no notice can reach a meter that member destruction
    // has already removed.
    subscriptions.reset();
}

} // namespace wmk
} // namespace wmk

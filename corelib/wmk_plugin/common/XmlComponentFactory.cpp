#include "wmk_plugin/common/XmlComponentFactory.h"

#include "wmk_plugin/xci/XciButton.h"
#include "wmk_plugin/xci/XciGoniometer.h"
#include "wmk_plugin/xci/XmlFlexibleMeter.h"
#include "wmk_plugin/xci/XmlLowkeyMenu.h"
#include "wmk_plugin/xci/XmlMeterFlexMultiChannel.h"
#include "wmk_plugin/xci/XmlSliderWM.h"
#include "wmk_plugin/xci/XmlStereoVisualiser.h"

namespace wmk
{

std::map<juce::String, XmlComponentFactory::Creator>& XmlComponentFactory::getRegistry()
{
    static std::map<juce::String, Creator> registry;
    return registry;
}

void XmlComponentFactory::registerType (const juce::String& typeName, Creator creator)
{
    getRegistry()[typeName] = std::move (creator);
}

XmlComponentInterface* XmlComponentFactory::create (const juce::String& typeName, const ObjConfig& config)
{
    auto& registry = getRegistry();
    const auto it = registry.find (typeName);

    if (it == registry.end() || ! it->second)
        return nullptr;

    return it->second (config);
}

void registerFrameworkComponentTypes()
{
    // Each framework widget adds its line here when it exists.
    XmlComponentFactory::registerType ("flex_meter", [] (const ObjConfig& c) -> XmlComponentInterface* { return new wmk::XmlFlexibleMeter (c); });
    XmlComponentFactory::registerType ("flex_meter_multichannel", [] (const ObjConfig& c) -> XmlComponentInterface* { return new wmk::XmlMeterFlexMultiChannel (c); });
    XmlComponentFactory::registerType ("goniometer", [] (const ObjConfig& c) -> XmlComponentInterface* { return new wmk::XciGoniometer (c); });
    XmlComponentFactory::registerType ("stereo_visualiser", [] (const ObjConfig& c) -> XmlComponentInterface* { return new wmk::XmlStereoVisualiser (c); });
    XmlComponentFactory::registerType ("slider", [] (const ObjConfig& c) -> XmlComponentInterface* { return new wmk::XmlSliderWM (c); });
    XmlComponentFactory::registerType ("button", [] (const ObjConfig& c) -> XmlComponentInterface* { return new wmk::XciButton (c); });
    XmlComponentFactory::registerType ("lowkey_menu", [] (const ObjConfig& c) -> XmlComponentInterface* { return new wmk::XmlLowkeyMenu (c); });
}

} // namespace wmk

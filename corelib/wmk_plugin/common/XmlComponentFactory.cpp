#include "wmk_plugin/common/XmlComponentFactory.h"

#include "wmk_plugin/presets/configuration_view_manager.h"
#include "wmk_plugin/xci/XciFileBrowser.h"
#include "wmk_plugin/xci/windows/preset_saver.h"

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
    XmlComponentFactory::registerType ("preset_saver", [] (const ObjConfig& c) -> XmlComponentInterface*
                                       { return new wmk::XciPresetSaver (c); });
    XmlComponentFactory::registerType ("configuration_manager_view", [] (const ObjConfig& c) -> XmlComponentInterface*
                                       { return new XciConfigurationManagerView (c); });
    XmlComponentFactory::registerType ("file_browser", [] (const ObjConfig& c) -> XmlComponentInterface*
                                       { return new wmk::XciFileBrowser (c); });
}

} // namespace wmk

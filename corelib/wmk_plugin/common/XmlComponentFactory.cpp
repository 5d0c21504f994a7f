/*
 * Keeps a process-wide map from type names to creator functions. registerType writes the map,
 * create looks a name up and returns a new item, and registerFrameworkComponentTypes installs the
 * framework's own widgets. Because a name written again replaces its creator, registrations made
 * after registerFrameworkComponentTypes override framework types of the same name.
 */
#include "wmk_plugin/common/XmlComponentFactory.h"

#include "wmk_plugin/presets/configuration_view_manager.h"
#include "wmk_plugin/xci/windows/preset_saver.h"
#include "wmk_plugin/xci/XciAboutWindow.h"
#include "wmk_plugin/xci/XciButton.h"
#include "wmk_plugin/xci/XciGoniometer.h"
#include "wmk_plugin/xci/XciImage.h"
#include "wmk_plugin/xci/XciSplashScreen.h"
#include "wmk_plugin/xci/XmlDialogBox.h"
#include "wmk_plugin/xci/XmlFlexibleMeter.h"
#include "wmk_plugin/xci/XmlLowkeyMenu.h"
#include "wmk_plugin/xci/XmlMasterPanel.h"
#include "wmk_plugin/xci/XmlMeterFlexMultiChannel.h"
#include "wmk_plugin/xci/XmlModulationSource.h"
#include "wmk_plugin/xci/XmlPanel.h"
#include "wmk_plugin/xci/XmlPluginBackground.h"
#include "wmk_plugin/xci/XmlSliderWM.h"
#include "wmk_plugin/xci/XmlStereoVisualiser.h"

namespace wmk
{

std::map<juce::String, XmlComponentFactory::Creator>& XmlComponentFactory::getRegistry()
{
    // A function-local static is built on first use, so registrations from other start-up code
    // never meet an unbuilt map.
    static std::map<juce::String, Creator> registry;
    return registry;
}

void XmlComponentFactory::registerType (const juce::String& typeName, Creator creator)
{
    // operator[] inserts an empty function for a new name and then overwrites it.
    getRegistry()[typeName] = std::move (creator);
}

XmlComponentInterface* XmlComponentFactory::create (const juce::String& typeName, const ObjConfig& config)
{
    auto& registry = getRegistry();
    const auto it = registry.find (typeName);

    // An empty creator, such as one registered as nullptr, counts as unknown; calling it would
    // throw std::bad_function_call.
    if (it == registry.end() || ! it->second)
        return nullptr;

    // The caller owns the returned item; the container wraps it in a unique_ptr at once.
    return it->second (config);
}

namespace
{
    // ItemType must be constructible from const ObjConfig& and convert to XmlComponentInterface*.
    // The lambda captures nothing.
    template <typename ItemType>
    XmlComponentFactory::Creator creatorOf()
    {
        return [] (const ObjConfig& c) -> XmlComponentInterface* { return new ItemType (c); };
    }
}

// Calling this after a product registered one of these names overwrites that product's creator, so
// it runs before product registrations.
void registerFrameworkComponentTypes()
{
    // Each framework widget adds its line here when it exists.
    XmlComponentFactory::registerType ("errordialog", creatorOf<wmk::XmlDialogBox>());
    XmlComponentFactory::registerType ("about_window", creatorOf<wmk::XciAboutWindow>());
    XmlComponentFactory::registerType ("plugin_background", creatorOf<wmk::XmlPluginBackground>());
    XmlComponentFactory::registerType ("master_panel", creatorOf<wmk::XmlMasterPanel>());
    XmlComponentFactory::registerType ("panel", creatorOf<wmk::XmlPanel>());
    XmlComponentFactory::registerType ("image", creatorOf<wmk::XciImage>());
    XmlComponentFactory::registerType ("splash_screen", creatorOf<wmk::XciSplashScreen>());
    XmlComponentFactory::registerType ("mod_source", creatorOf<wmk::XmlModulationSource>());
    XmlComponentFactory::registerType ("preset_saver", creatorOf<wmk::XciPresetSaver>());
    XmlComponentFactory::registerType ("configuration_manager_view", creatorOf<XciConfigurationManagerView>());
    XmlComponentFactory::registerType ("flex_meter", creatorOf<wmk::XmlFlexibleMeter>());
    XmlComponentFactory::registerType ("flex_meter_multichannel", creatorOf<wmk::XmlMeterFlexMultiChannel>());
    XmlComponentFactory::registerType ("goniometer", creatorOf<wmk::XciGoniometer>());
    XmlComponentFactory::registerType ("stereo_visualiser", creatorOf<wmk::XmlStereoVisualiser>());
    XmlComponentFactory::registerType ("slider", creatorOf<wmk::XmlSliderWM>());
    XmlComponentFactory::registerType ("button", creatorOf<wmk::XciButton>());
    // Lookup is an exact map find, so a node's "type" attribute must match these keys character
    // for character.
    XmlComponentFactory::registerType ("lowkey_menu", creatorOf<wmk::XmlLowkeyMenu>());
}

} // namespace wmk

/*
 * Checks that registering the framework component types twice is harmless, that each type name
 * makes its expected class through XmlComponentFactory, and that each component, with no bound
 * values and no stream manager, attaches at its placed bounds and paints.
 */
#include "../engine/EngineTestSupport.h"

#include "wmk_plugin/xci/XciButton.h"
#include "wmk_plugin/xci/XciGoniometer.h"
#include "wmk_plugin/xci/XmlFlexibleMeter.h"
#include "wmk_plugin/xci/XmlLowkeyMenu.h"
#include "wmk_plugin/xci/XmlMeterFlexMultiChannel.h"
#include "wmk_plugin/xci/XmlSliderWM.h"
#include "wmk_plugin/xci/XmlStereoVisualiser.h"

#include <support/UiTestSupport.h>

namespace
{

using enginetest::Instance;

// True when item is a T; the table below stores it as a plain function pointer for each type name.
template <typename T>
bool isA (wmk::XmlComponentInterface* item)   { return dynamic_cast<T*> (item) != nullptr; }

class Registration : public kelvotest::LookAndFeelTest {};

TEST_F (Registration, EachNameMakesItsClassAndRegisteringTwiceIsHarmless)
{
    wmk::registerFrameworkComponentTypes();
    wmk::registerFrameworkComponentTypes();

    // Each entry pairs a factory name with the class check its component must pass.
    const std::vector<std::pair<const char*, bool (*) (wmk::XmlComponentInterface*)>> types {
        { "flex_meter", &isA<wmk::wmk::XmlFlexibleMeter> },
        { "flex_meter_multichannel", &isA<wmk::wmk::XmlMeterFlexMultiChannel> },
        { "goniometer", &isA<wmk::wmk::XciGoniometer> },
        { "stereo_visualiser", &isA<wmk::wmk::XmlStereoVisualiser> },
        { "slider", &isA<wmk::wmk::XmlSliderWM> },
        { "button", &isA<wmk::wmk::XciButton> },
        { "lowkey_menu", &isA<wmk::wmk::XmlLowkeyMenu> },
    };

    Instance instance;
    juce::Component parent;
    parent.setSize (300, 200);

    for (auto& [type, check] : types)
    {
        auto config = instance.master;
        config.definition = Instance::add (instance.definition(), type, type);
        Instance::place (config.definition, { 0, 0, 100, 60 });
        std::unique_ptr<wmk::XmlComponentInterface> item (wmk::XmlComponentFactory::create (type, config));
        ASSERT_NE (item, nullptr) << type;
        EXPECT_TRUE (check (item.get())) << type;

        // Unbound and without a stream manager, each still attaches and paints.
        item->addToParent (&parent);
        // Bounds come from the { 0, 0, 100, 60 } placement on the definition node; every component
        // shares one parent.
        EXPECT_EQ (item->getComponent()->getBounds(), juce::Rectangle<int> (0, 0, 100, 60)) << type;
        kelvotest::renderComponent (parent);
    }
}

} // namespace

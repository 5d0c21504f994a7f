/*
 * Checks that the component factory's registry holds exactly the framework's nineteen type names
 * plus the product's five. It also checks that each name builds an object of its expected class,
 * which can be attached and painted, and that the editor skips a definition entry whose type has
 * no creator. Two static tables pair each name with a type_index, and helpers turn the tables and
 * the live registry into name sets for comparison. One test swaps the process-wide registry out so
 * that it starts empty; the others register into the shared one.
 */
#include "ProductUiTestSupport.h"

#include "ui/KelvoAudioProcessorEditor.h"
#include "ui/KelvoPreferencesComponent.h"
#include "ui/KelvoTopBar.h"
#include "ui/UrlEntryBox.h"
#include "ui/XciAuditionPreview.h"
#include "ui/XciKelvoUi.h"

#include "wmk_plugin/presets/configuration_view_manager.h"
#include "wmk_plugin/xci/XciAboutWindow.h"
#include "wmk_plugin/xci/XciButton.h"
#include "wmk_plugin/xci/XciFileBrowser.h"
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
#include "wmk_plugin/xci/XmlTopBar.h"
#include "wmk_plugin/xci/windows/preset_saver.h"

#include <set>
#include <typeindex>

namespace
{
    // One table row: a factory name and the class the factory must build for it.
    struct Type
    {
        const char* name;
        std::type_index expected;
    };

    // Takes typeid of T itself; it is compared later with typeid of the built object.
    template <typename T>
    Type type (const char* name)   { return { name, std::type_index (typeid (T)) }; }

    const std::vector<Type>& frameworkTypes()
    {
        namespace w = wmk::wmk;
        // Built on the first call and kept; its 19 entries are compared as a set, so their order
        // plays no part.
        static const std::vector<Type> types {
            type<wmk::XciConfigurationManagerView> ("configuration_manager_view"),
            type<w::XmlDialogBox> ("errordialog"),
            type<w::XmlFlexibleMeter> ("flex_meter"),
            type<w::XmlMeterFlexMultiChannel> ("flex_meter_multichannel"),
            type<w::XciGoniometer> ("goniometer"),
            type<w::XmlStereoVisualiser> ("stereo_visualiser"),
            type<w::XciFileBrowser> ("file_browser"),
            type<w::XmlSliderWM> ("slider"),
            type<w::XciButton> ("button"),
            type<w::XmlLowkeyMenu> ("lowkey_menu"),
            type<w::XciAboutWindow> ("about_window"),
            type<w::XmlPluginBackground> ("plugin_background"),
            type<w::XmlMasterPanel> ("master_panel"),
            type<w::XmlPanel> ("panel"),
            type<w::XciPresetSaver> ("preset_saver"),
            type<w::XmlTopBar> ("top_bar"),
            type<w::XciImage> ("image"),
            type<w::XciSplashScreen> ("splash_screen"),
            type<w::XmlModulationSource> ("mod_source"),
        };
        return types;
    }

    const std::vector<Type>& productTypes()
    {
        static const std::vector<Type> types {
            type<XciKelvoUi> ("kelvo_ui"),
            type<UrlEntryBox> ("url_entry_box"),
            type<KelvoPreferencesComponent> ("kelvo_preferences"),
            type<XciAuditionPreview> ("audition_preview"),
            type<KelvoTopBar> ("kelvo_topbar"),
        };
        return types;
    }

    // Union of the names in all the given tables; a name found in two tables counts once.
    std::set<juce::String> namesOf (std::initializer_list<const std::vector<Type>*> lists)
    {
        std::set<juce::String> names;
        for (auto* list : lists)
            for (auto& t : *list)
                names.insert (t.name);
        return names;
    }

    std::set<juce::String> registeredNames()
    {
        std::set<juce::String> names;
        // Entries whose creator is empty are left out, so only names that can build something
        // count.
        for (auto& [name, creator] : wmk::XmlComponentFactory::getRegistry())
            if (creator)
                names.insert (name);
        return names;
    }

    /** Empties the process-wide registry for a test and puts the old one back after. */
    struct ScopedEmptyRegistry
    {
        // Swapping with the empty member leaves the registry empty and keeps the old entries; the
        // destructor moves them back, dropping whatever the test registered.
        ScopedEmptyRegistry()    { std::swap (saved, wmk::XmlComponentFactory::getRegistry()); }
        ~ScopedEmptyRegistry()   { wmk::XmlComponentFactory::getRegistry() = std::move (saved); }
        std::map<juce::String, wmk::XmlComponentFactory::Creator> saved;
    };

    class ComponentRegistryTest : public uitest::ProductUiTest {};
}

TEST_F (ComponentRegistryTest, HoldsTheNineteenFrameworkNamesAndTheProductsFive)
{
    ScopedEmptyRegistry empty;

    wmk::registerFrameworkComponentTypes();
    EXPECT_EQ (registeredNames(), namesOf ({ &frameworkTypes() }));

    KelvoAudioProcessorEditor::registerComponentTypes();
    const auto all = registeredNames();
    EXPECT_EQ (all, namesOf ({ &frameworkTypes(), &productTypes() }));
    // Both sides are sets, so a product name reusing a framework name would pass the comparison
    // above; only the count 19 + 5 = 24 catches that.
    EXPECT_EQ (all.size(), 24u);
}

TEST_F (ComponentRegistryTest, EachTypeBuildsItsOwnClassFromAMinimalNode)
{
    // No ScopedEmptyRegistry here: these registrations go into the shared registry.
    wmk::registerFrameworkComponentTypes();
    KelvoAudioProcessorEditor::registerComponentTypes();

    juce::Component parent;
    // A parent of 900 by 290 gives each component room to lay out.
    parent.setSize (900, 290);

    for (auto* list : { &frameworkTypes(), &productTypes() })
    {
        for (auto& t : *list)
        {
            SCOPED_TRACE (t.name);
            // The type name serves as both the record's name and its type.
            std::unique_ptr<wmk::XmlComponentInterface> item (wmk::XmlComponentFactory::create (t.name, recordFor (t.name, t.name)));
            ASSERT_NE (item, nullptr);
            // typeid of the dereferenced polymorphic object yields its dynamic class, so a name
            // mapped to a base or sibling class fails here.
            EXPECT_EQ (std::type_index (typeid (*item)), t.expected) << typeid (*item).name();

            // Each is a working component: it attaches, lays out and paints unbound.
            ASSERT_NE (item->getComponent(), nullptr);
            item->addToParent (&parent);
            kelvotest::renderComponent (parent);
            // Emptied after each paint, so the next type is attached and painted alone.
            parent.removeAllChildren();
        }
    }
}

TEST_F (ComponentRegistryTest, AnUnknownTypeInTheProductDefinitionIsSkipped)
{
    // Each call makes a fresh editor from the processor and lists the config path of every item it
    // built; the editor is destroyed when the lambda returns.
    const auto build = [this]
    {
        KelvoAudioProcessorEditor editor (*processor);
        juce::StringArray paths;
        for (auto& item : editor.getContainer().getItems())
            paths.add (item->getConfig().path);
        return paths;
    };

    const auto before = build();
    ASSERT_FALSE (before.isEmpty());

    // A temporary built on the store's definition, naming "Mystery" with the type "no_such_type";
    // the next line confirms that the factory has no creator for that type.
    wmk::UiDefinition (wmk::UiDefinition::getDefinition (processor->getStore()), "Mystery", "no_such_type");
    EXPECT_EQ (wmk::XmlComponentFactory::create ("no_such_type", record()), nullptr);

    const auto after = build();
    // The same paths in the same order: the unknown entry adds nothing and drops none of the
    // others.
    EXPECT_EQ (after, before);
}

/*
 * Tests the wrapper over a UI definition tree: building object nodes, describing parameters,
 * binding attributes to store paths, writing defaults into the store, walking nodes, adding the
 * built-in windows, and callbacks on a node's gui child. A definition is either created under a
 * parent tree with a name and type, or wrapped around an existing node, and both views share the
 * same child trees. Parameter data lands in the store root above the definition, under
 * parameter_info and /current.
 */
#include "Fixtures.h"

using wmk::UiDefinition;

namespace
{
    // Mirrors a store: the definition sits under a root that getStoreRoot and parameter
    // registration reach.
    struct Store
    {
        juce::ValueTree root { "store" };
        juce::ValueTree definition = root.getOrCreateChildWithName ("definition", nullptr);
    };

    // Child types in order, so a test checks both which parts exist and their order.
    juce::StringArray childTypes (const juce::ValueTree& t)
    {
        juce::StringArray s;

        for (int i = 0; i < t.getNumChildren(); ++i)
            s.add (t.getChild (i).getType().toString());

        return s;
    }
}

TEST (UiDefinition, NewNodeHasItsPartsInOrder)
{
    Store s;
    UiDefinition d (s.definition, "VOLUME", "slider");
    // A second definition with the same name and type, to show that nodes are never merged.
    UiDefinition twin (s.definition, "VOLUME", "slider");

    auto node = d.getNode();
    EXPECT_EQ (node.getType().toString(), "object");
    EXPECT_EQ (node.getParent(), s.definition);
    EXPECT_EQ (childTypes (node), juce::StringArray ({ "attributes", "children", "gui" }));
    EXPECT_EQ (node["name"].toString(), "VOLUME");
    EXPECT_EQ (d.getType(), "slider");
    EXPECT_EQ (d.getGui()["name"].toString(), "VOLUME");
    EXPECT_EQ (d.getComponentId(), "VOLUME");
    EXPECT_EQ (d.getStoreRoot(), s.root);
    EXPECT_EQ (s.definition.getNumChildren(), 2) << "equal names still make two nodes";

    d.getGui().setProperty ("x", 3, nullptr);
    d.getGui().setProperty ("w", 30, nullptr);
    // Setting bounds replaces the loose x and w with one bounds expression, so hasPosition turns
    // false.
    d.setBounds (juce::RelativeRectangle ("parent.width - 60, 3, x + 50, y + 60"));
    EXPECT_FALSE (d.hasPosition());
    EXPECT_FALSE (d.getGui().hasProperty ("w"));
    EXPECT_EQ (d.getGui()["bounds"].toString(), "parent.width - 60, 3, x + 50, y + 60");

    // Wrapping the existing node gives the same gui and children trees, not copies.
    UiDefinition wrapped (node);
    EXPECT_EQ (wrapped.getGui(), d.getGui());
    EXPECT_EQ (wrapped.getChildren(), d.getChildren());
    EXPECT_EQ (wrapped.getParamIndex ("value"), -1);
}

TEST (UiDefinition, AddParameterDescribesBindsAndCreatesState)
{
    Store s;
    auto value = s.root.getOrCreateChildWithName ("current", nullptr).getOrCreateChildWithName ("params", nullptr)
                       .getOrCreateChildWithName ("0", nullptr).getOrCreateChildWithName ("value", nullptr);
    // A value stored before the parameter is added, to check that it is kept.
    value.setProperty ("value", 0.3, nullptr);

    UiDefinition d (s.definition, "VOLUME", "slider");
    d.addParameter (0, "value", "Volume", 0.0f, 2.0f, 1.0f, 0.5f);

    auto info = s.root.getChildWithName ("parameter_info").getChildWithName ("0");
    auto* r = dynamic_cast<wmk::ParameterRepresentation*> (info["info"].getObject());
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (r->name, "Volume");
    // Range is max minus min: 2 - 0 = 2.
    EXPECT_EQ (r->range, 2.0f);
    EXPECT_EQ (info["name_debug"].toString(), "Volume");
    EXPECT_EQ (wmk::getRepresentation (s.root, 0).get(), r);

    auto a = d.getAttribute ("value");
    // Binding syntax: the tree path, then the property name in brackets.
    EXPECT_EQ (a["binding"].toString(), "/current/params/0/value[value]");
    EXPECT_EQ ((double) a["defaultvalue"], 1.0);
    EXPECT_EQ ((double) a["skew"], 0.5);
    EXPECT_EQ ((double) a["max"], 2.0);
    EXPECT_EQ ((double) a["min"], 0.0);
    EXPECT_EQ (d.getParamIndex ("value"), 0);

    auto metadata = value.getParent().getChildWithName ("metadata");
    EXPECT_EQ ((double) metadata["max"], 2.0);
    EXPECT_EQ ((double) metadata["min"], 0.0);
    EXPECT_EQ ((double) metadata["skew"], 0.5);
    EXPECT_EQ (metadata["name"].toString(), "Volume");
    EXPECT_EQ ((double) value["value"], 0.3) << "a stored value wins over the default";

    UiDefinition fresh (s.definition, "GAIN", "slider");
    // No stored value exists here, so the default 0.25 is written.
    fresh.addParameter (1, "value", "Gain", -1.0f, 1.0f, 0.25f, 1.0f);
    EXPECT_EQ ((double) pbtest::paramValueNode (s.root, 1)["value"], 0.25);
}

TEST (UiDefinition, ApplyDefaultValuesTable)
{
    Store s;
    auto config = s.root.getOrCreateChildWithName ("config", nullptr);
    config.setProperty ("recording_length", 42.0, nullptr);
    auto url = s.root.getOrCreateChildWithName ("current", nullptr).getOrCreateChildWithName ("other", nullptr)
                     .getOrCreateChildWithName ("url", nullptr);
    url.setProperty ("value", "http://127.0.0.1/old", nullptr);

    UiDefinition d (s.definition, "VOLUME", "slider");
    d.addParameter (0, "value", "Volume", 0.0f, 2.0f, 1.0f, 0.5f);
    // Moves the stored value off its default, so the reset shows.
    pbtest::paramValueNode (s.root, 0).setProperty ("value", 1.7, nullptr);
    d.setBinding ("address", "/current/other/url[value]");
    // Bound with a default of 10, but /config already holds 42, which must survive.
    d.bindParameter ("length", "/config[recording_length]", 10.0);
    // Binds to a node that does not exist, to show that applying defaults never creates it.
    d.setBinding ("strategy", "/config/net[strategy]");
    d.declareAttribute ("colour", "red", "not bound, nothing is written");

    UiDefinition::applyDefaultValues (d.getNode());

    EXPECT_EQ ((double) pbtest::paramValueNode (s.root, 0)["value"], 1.0) << "parameter-bound: its default";
    EXPECT_TRUE (url.hasProperty ("value"));
    EXPECT_TRUE (url["value"].isVoid()) << "bound without a default: void";
    EXPECT_EQ ((double) config["recording_length"], 42.0) << "settings are never overwritten";
    EXPECT_FALSE (config.getChildWithName ("net").isValid());
    EXPECT_EQ (d.getProperty ("colour").toString(), "red");
}

TEST (UiDefinition, ForEachNodeVisitsDepthFirstWithPaths)
{
    Store s;
    UiDefinition outer (s.definition, "plugin", "background");
    UiDefinition inner (outer.getChildren(), "plugin", "main_view");
    UiDefinition knob (inner.getChildren(), "VOLUME", "slider");

    juce::StringArray events;
    UiDefinition::forEachNode (s.definition,
                               [&] (const juce::String& path, juce::ValueTree n) { events.add ("enter " + path + " " + n["type"].toString()); },
                               [&] (const juce::String& path, juce::ValueTree) { events.add ("leave " + path); });

    // Paths join component names with "/", and each leave comes after all of its children's
    // events.
    EXPECT_EQ (events, juce::StringArray ({ "enter plugin background", "enter plugin/plugin main_view",
                                            "enter plugin/plugin/VOLUME slider", "leave plugin/plugin/VOLUME",
                                            "leave plugin/plugin", "leave plugin" }));
    EXPECT_NE (outer.getNode(), inner.getNode());
    // The component id is the node's own name, not its path.
    EXPECT_EQ (inner.getComponentId(), "plugin");
}

TEST (UiDefinition, BuiltInWindows)
{
    Store s;
    // Adds three windows in a fixed order; the text argument ends up on the about window's gui.
    UiDefinition::addBuiltInWindows (s.definition, "About");
    ASSERT_EQ (s.definition.getNumChildren(), 3);

    struct Expected { const char* type; const char* name; const char* bounds; bool hidden; };
    const Expected expected[] = {
        { "preset_saver", "Preset Save Dialog", "0, 0, 0, 0", false },
        { "configuration_manager_view", "Main Preset Manager", "0, 0, parent.width, parent.height", true },
        { "about_window", "About Window", "0, 0, parent.width, parent.height", true },
    };

    for (int i = 0; i < 3; ++i)
    {
        UiDefinition d (s.definition.getChild (i));
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (d.getType(), expected[i].type);
        EXPECT_EQ (d.getName(), expected[i].name);
        EXPECT_EQ (d.getGui()["bounds"].toString(), expected[i].bounds);
        // Hidden windows carry an explicit visible property; the preset saver has none and reads
        // as visible through the default.
        EXPECT_EQ (d.getGui().hasProperty ("visible"), expected[i].hidden);
        EXPECT_EQ ((bool) d.getGui().getProperty ("visible", true), ! expected[i].hidden);
    }

    EXPECT_EQ (s.definition.getChild (2).getChildWithName ("gui")["text"].toString(), "About");
}

TEST (UiDefinition, GuiCallbacksFollowTheGuiNodeOnly)
{
    Store s;
    int calls = 0;
    juce::ValueTree gui;

    {
        UiDefinition d (s.definition, "VOLUME", "slider");
        gui = d.getGui();
        d.addGuiChangeCallback ("a", [&] { ++calls; });
        d.hide();
        EXPECT_EQ (calls, 1);
        d.hide();
        // Hiding an already hidden component changes no gui property, so the callback does not
        // run.
        EXPECT_EQ (calls, 1) << "hiding a hidden component notifies nobody";
        // Attribute changes never reach a gui callback.
        d.getAttributes().setProperty ("x", 1, nullptr);
        EXPECT_EQ (calls, 1);
    }

    // Once d is destroyed, gui changes no longer run the callback it registered.
    gui.setProperty ("tooltip", "after the handle is gone", nullptr);
    EXPECT_EQ (calls, 1);
}

TEST (UiDefinition, TourListSitsBesideTheDefinition)
{
    pbtest::CleanSettings clean;
    wmk::CommandFifo queue (16384);
    wmk::ConfigurationStore store (new pbtest::FakeDefinition (0), queue);

    // The tour list is a child of the store root, and every call returns the same tree.
    auto tour = UiDefinition::getTourDefinition (store);
    EXPECT_EQ (tour.getParent(), store.getStore());
    EXPECT_EQ (UiDefinition::getTourDefinition (store), tour);
    EXPECT_EQ (UiDefinition::getDefinition (store), store.getDefinition());
}

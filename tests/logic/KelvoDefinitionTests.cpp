/*
 * Checks that the definition handed to a configuration store yields the expected host parameters,
 * UI component tree, state bindings and tour. Each test gets a fresh fixture whose store is built
 * from a new definition and a command queue. Each test then reads either the store's state tree or
 * the UI definition tree the store exposes. Tables of expected rows are walked in order under a
 * scoped trace, so a failure is reported by name rather than by index.
 */
#include "KelvoDefinition.h"

#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/interthread/CommandFifo.h"
#include "wmk_plugin/interthread/parameters.h"

#include <gtest/gtest.h>

namespace
{
    // Fields are initialised in declaration order, so the queue is constructed before the store
    // that receives it; swapping the two lines would hand the store an unbuilt queue.
    struct KelvoDefinitionTest : public ::testing::Test
    {
        wmk::CommandFifo queue { 16384 };
        wmk::ConfigurationStore store { new KelvoDefinition(), queue };

        // Returns the store's UI definition tree, which the tests walk by path and by child index.
        juce::ValueTree definition() const  { return store.getDefinition(); }
    };

    struct Component
    {
        juce::String path, type, bounds;
    };
}

TEST_F (KelvoDefinitionTest, HostSeesVolumeMuteVintage)
{
    // Each row pairs a host parameter index with the range, default and skew the host is expected
    // to see.
    struct Expected { int index; const char* name; float start, end, def, skew; };
    const Expected table[] = { { 0, "Volume", 0.0f, 2.0f, 1.0f, 0.5f },
                               { 1, "Mute", 0.0f, 1.0f, 0.0f, 1.0f },
                               { 2, "Vintage", 0.0f, 1.0f, 0.0f, 1.0f } };

    for (auto& e : table)
    {
        SCOPED_TRACE (e.name);
        // The parameter is looked up by index, and the assertion ends this row before a null
        // representation could be dereferenced.
        auto r = wmk::getRepresentation (store.getStore(), e.index);
        ASSERT_NE (r, nullptr);
        EXPECT_EQ (r->name, e.name);
        EXPECT_EQ (r->start, e.start);
        EXPECT_EQ (r->end, e.end);
        EXPECT_EQ (r->defaultValue, e.def);
        EXPECT_EQ (r->skew, e.skew);

        // The live value sits at current/params/<index>/value; finding the default there shows the
        // store seeded each parameter from its definition.
        auto value = store.getStore().getChildWithName ("current").getChildWithName ("params")
                          .getChildWithName (juce::String (e.index)).getChildWithName ("value");
        // The stored value is read as a double and narrowed to float so it compares exactly with
        // the float table.
        EXPECT_EQ ((float) (double) value["value"], e.def);
    }

    // Exactly three entries means no parameter beyond the table reaches the host.
    EXPECT_EQ (store.getStore().getChildWithName ("parameter_info").getNumChildren(), 3);
    // The middle of the slider travel is half the gain.
    EXPECT_FLOAT_EQ (wmk::getRepresentation (store.getStore(), 0)->denormalise (0.5f), 0.5f);
}

TEST_F (KelvoDefinitionTest, ComponentsInOrderWithTheirPlacement)
{
    // Rows are in the order the walk below is expected to report the nodes: a parent before its
    // children, and each child's path is its parent's path, a slash and its own name, e.g.
    // "plugin/VOLUME".
    const Component expected[] = {
        { "TOPLINE", "kelvo_topbar", "5, 3, parent.width - 5, 22" },
        { "plugin", "plugin_background", "0, 23, parent.width, parent.height" },
        { "plugin/plugin", "kelvo_ui", "0, 0, parent.width, parent.height" },
        { "plugin/VOLUME", "slider", "parent.width - 60, 3, x + 50, y + 60" },
        { "plugin/Url Entry", "url_entry_box", "15, 85, 500 - 15, 130" },
        { "plugin/Audition Preview", "audition_preview", "180, 70, parent.width - 40, parent.height - 70" },
        { "plugin/kelvo_preferences", "kelvo_preferences", "15, 15, 500 - 15, 170" },
        { "Preset Save Dialog", "preset_saver", "0, 0, 0, 0" },
        { "Main Preset Manager", "configuration_manager_view", "0, 0, parent.width, parent.height" },
        { "About Window", "about_window", "0, 0, parent.width, parent.height" },
    };

    std::vector<Component> found;
    juce::StringArray hidden;

    // Every node is recorded with its path, type and bounds text; a node whose gui lacks a
    // "visible" property counts as visible, because the fallback passed is true.
    wmk::UiDefinition::forEachNode (definition(), [&] (const juce::String& path, juce::ValueTree node)
    {
        wmk::UiDefinition d (node);
        found.push_back ({ path, d.getType(), d.getGui()["bounds"].toString() });

        if (! (bool) d.getGui().getProperty ("visible", true))
            hidden.add (path);
    }, {});

    // Size is asserted first so the index loop cannot read past either array.
    ASSERT_EQ (found.size(), std::size (expected));

    for (size_t i = 0; i < found.size(); ++i)
    {
        SCOPED_TRACE (expected[i].path);
        EXPECT_EQ (found[i].path, expected[i].path);
        EXPECT_EQ (found[i].type, expected[i].type);
        // Bounds must parse back to the same expression the table gives.
        EXPECT_EQ (juce::RelativeRectangle (found[i].bounds).toString(),
                   juce::RelativeRectangle (expected[i].bounds).toString());
    }

    // Exactly these five nodes start hidden; the list is compared in walk order because it is
    // filled by the same callback.
    EXPECT_EQ (hidden, juce::StringArray ({ "plugin/Url Entry", "plugin/Audition Preview", "plugin/kelvo_preferences",
                                            "Main Preset Manager", "About Window" }));

    // The last top-level child is taken as the about window, matching the table's final row; its
    // text must match character for character, line breaks included.
    wmk::UiDefinition about (definition().getChild (definition().getNumChildren() - 1));
    EXPECT_EQ (about.getGui()["text"].toString(),
               "Kelvo 1.2.0\n\nMade by Wembrik Audio, https://wembrik.kelvo.example\n"
               "Published by Quillmart, https://quillmart.kelvo.example");
}

TEST_F (KelvoDefinitionTest, BindingsReachTheState)
{
    // Child 1 is the "plugin" background; its first three children are the main view, the volume
    // slider and the address entry box, in table order.
    auto background = definition().getChild (1).getChildWithName ("children");
    wmk::UiDefinition view (background.getChild (0));
    wmk::UiDefinition volume (background.getChild (1));
    wmk::UiDefinition entry (background.getChild (2));

    // Parameter bindings resolve to the host indices from the first test: volume 0, mute 1,
    // vintage 2.
    EXPECT_EQ (view.getParamIndex ("mute_val"), 1);
    EXPECT_EQ (view.getParamIndex ("vintage_val"), 2);
    // Non-parameter bindings are paths into the state tree, with the property name in brackets.
    EXPECT_EQ (view.getBinding ("convolution_wav"), "/current/other/convolution[file_name]");

    EXPECT_EQ (volume.getParamIndex ("value"), 0);
    // The slider's value attribute repeats the host range for Volume (0 to 2, default 1, skew
    // 0.5), so the UI and the host agree.
    auto valueAttribute = volume.getAttribute ("value");
    EXPECT_EQ ((double) valueAttribute["min"], 0.0);
    EXPECT_EQ ((double) valueAttribute["max"], 2.0);
    EXPECT_EQ ((double) valueAttribute["defaultvalue"], 1.0);
    EXPECT_EQ ((double) valueAttribute["skew"], 0.5);
    EXPECT_TRUE ((bool) volume.getProperty ("popup_textbox"));
    EXPECT_TRUE ((bool) volume.getProperty ("nolabel"));
    EXPECT_EQ ((int) volume.getProperty ("colour"), 0xEECC48);

    EXPECT_EQ (entry.getBinding ("url"), "/current/other/url[value]");

    // The store applied the defaults: the address exists and is empty.
    auto url = store.getStore().getChildWithName ("current").getChildWithName ("other").getChildWithName ("url");
    // Both asserts stop the test before reading a node or property that is not there.
    ASSERT_TRUE (url.isValid());
    ASSERT_TRUE (url.hasProperty ("value"));
    EXPECT_EQ (url["value"].toString(), "");
}

TEST_F (KelvoDefinitionTest, TourHasEightStepsWithTheirTargets)
{
    // Each row gives the step's action, the id of the component it points at (empty for
    // full-screen text) and its heading.
    struct Step { const char* action; const char* target; const char* heading; };
    const Step expected[] = {
        { "full_screen_text", "", "Welcome to Kelvo" },
        { "describe", "top_bar_load", "Load" },
        { "describe", "random_button", "Random" },
        { "describe", "stream_sampler", "Recording" },
        { "describe", "save_button", "Save" },
        { "describe", "saved_samples", "Saved Samples" },
        { "describe", "top_bar_menu", "Menu" },
        { "full_screen_text", "", "Data Protection" },
    };

    auto tour = store.getStore().getChildWithName ("tour");
    ASSERT_EQ (tour.getNumChildren(), (int) std::size (expected));
    // The tour must be a direct child of the store root, not nested deeper.
    EXPECT_EQ (tour.getParent(), store.getStore());

    for (int i = 0; i < tour.getNumChildren(); ++i)
    {
        auto item = tour.getChild (i);
        SCOPED_TRACE (expected[i].heading);
        EXPECT_EQ (item.getType().toString(), "item");
        EXPECT_EQ (item["action"].toString(), expected[i].action);
        EXPECT_EQ (item["component_id"].toString(), expected[i].target);
        EXPECT_EQ (item["heading"].toString(), expected[i].heading);
        EXPECT_TRUE (item["text"].toString().isNotEmpty());
        // "/" would become a line break in the tour box.
        EXPECT_FALSE (item["text"].toString().containsChar ('/'));
    }

    // The first and seventh texts are pinned in full; only the start and end of the last one are
    // checked, so its middle wording is not constrained.
    EXPECT_EQ (tour.getChild (0)["text"].toString(),
               "Click or use the arrow keys to see a quick tour. Or click End Tour to get started now.");
    EXPECT_EQ (tour.getChild (6)["text"].toString(), "The menu gives access to the manual and to this tour.");
    EXPECT_TRUE (tour.getChild (7)["text"].toString().startsWith ("Note that Kelvo sends information to our servers"));
    EXPECT_TRUE (tour.getChild (7)["text"].toString().endsWith ("you can disable this feature in preferences."));
}

/*
 * Tests the XmlComponentFactory type registry and how XmlComponentContainer builds, places,
 * updates and destroys components from a definition tree. The fixture registers the test types
 * with a log vector that collects entries such as "~A/B" as items are destroyed. The tests cover
 * unknown type names and re-registration, and building in definition order while skipping unknown
 * subtrees. They also cover placement from each node's gui child (x/y/w/h, bounds expressions,
 * visibility, id, tooltip) and reapplying a gui edit immediately but not after the component has
 * left its parent.
 */
#include "EngineTestSupport.h"

#include "wmk_plugin/xci/ComponentDesigner.h"

using namespace enginetest;

namespace
{
    class ComponentFactory : public ::testing::Test
    {
    protected:
        void SetUp() override { registerTestTypes (&log); }

        // Entries are appended by the test types, which makes destruction order visible to the
        // tests.
        std::vector<std::string> log;
    };
}

TEST_F (ComponentFactory, UnknownNamesGiveNothingAndTheLastRegistrationWins)
{
    Instance instance;
    // An unregistered type name yields a null pointer rather than a placeholder component.
    EXPECT_EQ (wmk::XmlComponentFactory::create ("nope", instance.master), nullptr);

    std::vector<std::string> second;
    // Registering test_box again replaces the earlier creator, so the next create goes through
    // this lambda and logs into second.
    wmk::XmlComponentFactory::registerType ("test_box", [&second] (const wmk::ObjConfig& c) -> wmk::XmlComponentInterface*
                                            { return new LoggingItem (c, &second); });
    {
        std::unique_ptr<wmk::XmlComponentInterface> item (wmk::XmlComponentFactory::create ("test_box", instance.master));
        ASSERT_NE (item, nullptr);
    }
    EXPECT_TRUE (log.empty());
    // The item is destroyed at the closing brace, so second holds its single entry and the
    // fixture's log stays empty.
    EXPECT_EQ (second.size(), 1u);

    // The framework registration adds only types that exist and can run again.
    wmk::registerFrameworkComponentTypes();
    wmk::registerFrameworkComponentTypes();
}

TEST_F (ComponentFactory, BuildsTheTreeInDefinitionOrderAndSkipsUnknownSubtrees)
{
    struct Case { const char* what; bool withUnknown; };

    for (auto c : { Case { "plain", false }, Case { "unknown object inside A", true } })
    {
        SCOPED_TRACE (c.what);
        log.clear();
        Instance instance;
        auto a = Instance::add (instance.definition(), "A", "test_box");

        if (c.withUnknown)
        {
            // X has an unknown type, so X and its child Y are dropped entirely; Y is not attached
            // to A or elsewhere.
            auto x = Instance::add (Instance::children (a), "X", "no_such_type");
            Instance::add (Instance::children (x), "Y", "test_box");
        }

        Instance::add (Instance::children (a), "B", "test_box");
        Instance::add (Instance::children (a), "C", "test_box");
        Instance::add (instance.definition(), "D", "test_box");

        juce::Component holder;
        holder.setSize (900, 290);
        {
            wmk::XmlComponentContainer container;
            container.createChildren (instance.store, instance.master, holder);

            // In both cases the items are A, B, C and D, because the unknown subtree adds nothing.
            ASSERT_EQ (container.getItems().size(), 4u);
            auto* itemA = itemNamed<LoggingItem> (container, "A");
            auto* itemD = itemNamed<LoggingItem> (container, "D");
            ASSERT_TRUE (itemA != nullptr && itemD != nullptr);

            EXPECT_EQ (childrenOf (holder), (std::vector<juce::Component*> { itemA, itemD }));
            EXPECT_EQ (childrenOf (*itemA), (std::vector<juce::Component*> { itemNamed<LoggingItem> (container, "B"), itemNamed<LoggingItem> (container, "C") }));

            std::vector<juce::String> paths;
            for (auto& item : container.getItems())
                paths.push_back (item->getConfig().path);
            // Paths join ancestor names with slashes, and items are listed in definition order,
            // depth first.
            EXPECT_EQ (paths, (std::vector<juce::String> { "A", "A/B", "A/C", "D" }));
            EXPECT_EQ (itemA->getConfig().definition, a);
            // The config's name is "ObjConfig", not the definition node's name "A".
            EXPECT_EQ (itemA->getConfig().name, "ObjConfig");
        }
        // The container destroys items in reverse creation order, children before their parent,
        // and leaves the holder with no children.
        EXPECT_EQ (log, (std::vector<std::string> { "~D", "~A/C", "~A/B", "~A" }));
        EXPECT_EQ (holder.getNumChildComponents(), 0);
    }
}

TEST_F (ComponentFactory, PlacesComponentsFromTheirGuiNode)
{
    struct Case
    {
        const char* what;
        juce::NamedValueSet gui;
        juce::Rectangle<int> expected;
        bool visible;
    };

    // Builds a NamedValueSet from a brace list, so each case can list only the gui properties it
    // sets.
    auto props = [] (std::initializer_list<juce::NamedValueSet::NamedValue> values) { return juce::NamedValueSet (values); };

    const Case cases[] = {
        { "x/y/w/h win over bounds", props ({ { "x", 11 }, { "y", 12 }, { "w", 13 }, { "h", 14 }, { "bounds", "0, 0, 100, 100" } }), { 11, 12, 13, 14 }, true },
        { "bounds from the parent", props ({ { "bounds", "0, 0, parent.width, parent.height - 50" } }), { 0, 0, 900, 240 }, true },
        { "right and bottom from x and y", props ({ { "bounds", "parent.width - 60, 3, x + 50, y + 60" } }), { 840, 3, 50, 60 }, true },
        { "neither keeps its own bounds", props ({}), { 7, 8, 30, 40 }, true },
        { "hidden", props ({ { "visible", false } }), { 7, 8, 30, 40 }, false },
        { "tooltip on a non-client is ignored", props ({ { "tooltip", "tip" } }), { 7, 8, 30, 40 }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Instance instance;
        auto node = Instance::add (instance.definition(), "Box", "test_box");
        Instance::gui (node).setProperty ("component_id", "box_id", nullptr);
        Instance::gui (node).setProperty ("name", "Caption", nullptr);

        for (auto& p : c.gui)
            Instance::gui (node).setProperty (p.name, p.value, nullptr);

        juce::Component holder;
        holder.setSize (900, 290);
        wmk::XmlComponentContainer container;
        container.createChildren (instance.store, instance.master, holder);

        auto* box = holder.getChildComponent (0);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getBounds(), c.expected);
        EXPECT_EQ (box->isVisible(), c.visible);
        // The component name comes from the definition node, "Box", not from the gui node's
        // "Caption"; the component ID does come from the gui node.
        EXPECT_EQ (box->getName(), "Box");
        EXPECT_EQ (box->getComponentID(), "box_id");

        if (juce::String (c.what) == "bounds from the parent")
        {
            // The bounds expression stays live: resizing the parent to 1000x300 recomputes the
            // size to 1000 by 300 - 50 = 250.
            holder.setSize (1000, 300);
            EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (0, 0, 1000, 250));
        }
    }

    // A tooltip client takes the tooltip.
    Instance instance;
    auto node = Instance::add (instance.definition(), "Label", "test_label");
    Instance::gui (node).setProperty ("tooltip", "Volume of the stream", nullptr);
    juce::Component holder;
    wmk::XmlComponentContainer container;
    container.createChildren (instance.store, instance.master, holder);
    // Only a component that accepts tooltips, here a juce::Label, receives the gui node's tooltip.
    auto* label = dynamic_cast<juce::Label*> (holder.getChildComponent (0));
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getTooltip(), "Volume of the stream");
}

TEST_F (ComponentFactory, EditingTheGuiNodeReappliesAtOnceAndNothingDuringTeardown)
{
    Instance instance;
    Instance::add (instance.definition(), "First", "test_box");
    auto node = Instance::add (instance.definition(), "Middle", "test_box");
    Instance::add (instance.definition(), "Last", "test_box");

    juce::Component holder;
    holder.setSize (900, 290);
    wmk::XmlComponentContainer container;
    container.createChildren (instance.store, instance.master, holder);

    auto* middle = itemNamed<LoggingItem> (container, "Middle");
    ASSERT_NE (middle, nullptr);
    const int updatesBefore = middle->updates;
    ASSERT_NE (middle->getDesigner(), nullptr);
    const auto orderBefore = childrenOf (holder);

    auto gui = Instance::gui (node);
    // Each property set reapplies on its own, so the count of updates grows during these three
    // sets.
    gui.setProperty ("w", 20, nullptr);
    gui.setProperty ("h", 10, nullptr);
    gui.setProperty ("y", 4, nullptr);
    const int updatesAfterSize = middle->updates;
    auto* designerBefore = middle->getDesigner();
    gui.setProperty ("x", 123, nullptr);

    EXPECT_EQ (middle->getBounds(), juce::Rectangle<int> (123, 4, 20, 10));
    // Setting x causes exactly one more update; the bounds then combine all four edits into (123,
    // 4, 20, 10).
    EXPECT_EQ (middle->updates, updatesAfterSize + 1);
    EXPECT_GT (updatesAfterSize, updatesBefore);
    // The reapply replaces the designer without reordering Middle among First and Last in the
    // holder.
    EXPECT_NE (middle->getDesigner(), designerBefore);
    EXPECT_EQ (childrenOf (holder), orderBefore);

    // Teardown: the component has left its parent; an edit now changes nothing.
    holder.removeChildComponent (middle);
    const int updatesDetached = middle->updates;
    gui.setProperty ("x", 5, nullptr);
    EXPECT_EQ (middle->updates, updatesDetached);
    EXPECT_EQ (middle->getParentComponent(), nullptr);
    // x stays at 123 from before the component was detached, not the 5 set afterwards.
    EXPECT_EQ (middle->getX(), 123);
}

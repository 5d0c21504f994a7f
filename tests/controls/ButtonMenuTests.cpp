/*
 * Tests the button and low-key menu components that are built from a definition. Each test adds a
 * typed node to a fresh Instance and copies gui attributes onto it. It can bind "value" to a store
 * path, then creates the component through the factory. The test then drives the component by
 * writing store values, sending router messages, or calling its click, timer and menu-result
 * handlers directly. It checks toggle state, lamp, texts and the stored value. A separate test
 * checks that value matching is symmetric. Another checks that an open asynchronous menu outlives
 * the deletion of its owner.
 */
#include "../engine/EngineTestSupport.h"
#include "ControlsTestSupport.h"

#include "support/JuceTestEnvironment.h"
#include "wmk_plugin/store/value_tree_path.h"
#include "wmk_plugin/xci/XciButton.h"
#include "wmk_plugin/xci/XmlLowkeyMenu.h"

namespace
{

using enginetest::Instance;
using kelvotest::LookAndFeelTest;
using wmk::wmk::XciButton;
using wmk::wmk::XmlLowkeyMenu;

/** One definition-built item of a type under a parent, "value" bound to "/current/t/v[value]". */
template <typename Item>
struct ItemUnderTest
{
    // Framework types are registered before the node is made, and the binding happens before
    // make(), so the item reads a complete definition when it is built. Place gives the item
    // 100×60.
    ItemUnderTest (const char* type, const juce::NamedValueSet& gui, bool bound = true)
    {
        wmk::registerFrameworkComponentTypes();
        node = Instance::add (instance.definition(), "T", type);
        Instance::place (node, { 0, 0, 100, 60 });

        for (auto& p : gui)
            Instance::gui (node).setProperty (p.name, p.value, nullptr);

        if (bound)
            wmk::UiDefinition (node).bindParameter ("value", "/current/t/v[value]", 0.0);

        parent.setSize (300, 200);
    }

    // Destroys the item first, in the destructor body, before the parent component, node and
    // instance that it was built against.
    ~ItemUnderTest() { item.reset(); }

    // Copies the master config and points it at this node under path "T", then creates the
    // component by the node's "type" text. The dynamic_cast checks that the type produced the
    // expected class. A second call replaces the first item.
    Item& make()
    {
        auto config = instance.master;
        config.definition = node;
        config.path = "T";
        item.reset (wmk::XmlComponentFactory::create (node["type"].toString(), config));
        auto* i = dynamic_cast<Item*> (item.get());
        jassert (i != nullptr);
        i->addToParent (&parent);
        return *i;
    }

    // resolveCreating makes the path's node when it is missing, so value() on an untouched store
    // reads a void var instead of failing.
    juce::ValueTree valueNode()  { return wmk::ValueTreePath ("/current/t/v[value]", instance.store.getStore()).resolveCreating(); }
    juce::var value()            { return valueNode()["value"]; }
    void setValue (const juce::var& v) { valueNode().setProperty ("value", v, nullptr); }

    Instance instance;
    juce::ValueTree node;
    juce::Component parent;
    std::unique_ptr<wmk::XmlComponentInterface> item;
};

using ButtonUnderTest = ItemUnderTest<XciButton>;

class DefinitionButton : public LookAndFeelTest {};

// Each row sets the gui rules, the prior value and the toggle state, then expects a message count
// and a new value of the same type. With both a message and a toggle, the message is sent and the
// value stays 0.0. Toggling on stores the double 1.0. Increment turns 4 into the integer 5.
// Decrement turns 4.7 into the integer 3. Unbound leaves the value void.
TEST_F (DefinitionButton, ClickRulesFirstOneWins)
{
    struct Case
    {
        const char* what;
        juce::NamedValueSet gui;
        juce::var before;
        bool toggleOn;
        juce::var after;
        int messages;
        bool bound = true;
    };

    const std::vector<Case> cases {
        { "message and toggle", { { "message", "notify/go" }, { "toggle", true } }, 0.0, true, 0.0, 1 },
        { "toggle on", { { "toggle", true } }, 0.0, true, 1.0, 0 },
        { "toggle off", { { "toggle", true } }, 1.0, false, 0.0, 0 },
        { "increment", { { "toggle", false }, { "increment", true } }, 4, false, 5, 0 },
        { "decrement", { { "toggle", false }, { "decrement", true } }, 4.7, false, 3, 0 },
        { "no rule", { { "toggle", false } }, 4, false, 4, 0 },
        { "unbound", { { "toggle", true } }, juce::var(), true, juce::var(), 0, false },
    };

    for (auto& c : cases)
    {
        ButtonUnderTest t ("button", c.gui, c.bound);
        auto& b = t.make();
        int sent = 0;
        // Counts deliveries of "notify/go"; it is built fresh for each case, so counts never carry
        // over.
        wmk::AutoMessageHandler<wmk::MessageRouter> ear (t.instance.router);
        ear.addHandler ("notify/go", [&] (const wmk::Msg&) { ++sent; });

        if (c.bound)
            t.setValue (c.before);

        // The toggle state is set without notification and the handler is called directly, so the
        // click sees exactly the case's state.
        b.getButton().setToggleState (c.toggleOn, juce::dontSendNotification);
        b.buttonClicked (&b.getButton());

        EXPECT_EQ (sent, c.messages) << c.what;
        EXPECT_TRUE (t.value().equalsWithSameType (c.after)) << c.what << ": " << t.value().toString();
    }
}

// The message turns the button on and starts a flash, and the timer tick with that flash id turns
// it off. After the rename, the old name no longer delivers and the new one does once. The flash
// id grows by one per flash.
TEST_F (DefinitionButton, FlashesOnItsMessageWithOneSubscription)
{
    ButtonUnderTest t ("button", { { "flash_on_message", "notify/beat" }, { "toggle", false } });
    auto& b = t.make();
    auto& router = t.instance.router;

    router.sendMessage ("notify/beat");
    EXPECT_TRUE (b.getButton().getToggleState());
    const auto first = b.getFlashId();
    b.timerCallback (first);
    EXPECT_FALSE (b.getButton().getToggleState());

    // Re-applying the attributes, or renaming the message, never doubles delivery.
    Instance::gui (t.node).setProperty ("button_text", "BEAT", nullptr);
    Instance::gui (t.node).setProperty ("flash_on_message", "notify/bar", nullptr);
    EXPECT_EQ (b.getButton().getButtonText(), "BEAT");
    router.sendMessage ("notify/beat");
    EXPECT_FALSE (b.getButton().getToggleState());
    router.sendMessage ("notify/bar");
    EXPECT_TRUE (b.getButton().getToggleState());
    EXPECT_EQ (b.getFlashId(), first + 1);
}

// Starting with value true means no blink (id -1). Writing false starts a blink with a red lamp
// forced on, and each tick flips forcedOn.
TEST_F (DefinitionButton, BlinksRedWhileOff)
{
    ButtonUnderTest t ("button", { { "flashes_red_when_off", true } });
    t.setValue (true);
    auto& b = t.make();
    auto& push = b.getButton();
    EXPECT_EQ (b.getBlinkId(), -1);

    t.setValue (false);
    const auto blink = b.getBlinkId();
    ASSERT_NE (blink, -1);
    EXPECT_EQ (push.lampColour, juce::Colour (0xffff0000));
    EXPECT_TRUE (push.forcedOn);
    b.timerCallback (blink);
    EXPECT_FALSE (push.forcedOn);
    b.timerCallback (blink);
    EXPECT_TRUE (push.forcedOn);

    // A second "off" keeps the running blink; "on" ends it for good.
    t.valueNode().setProperty ("value", 0, nullptr);
    EXPECT_EQ (b.getBlinkId(), blink);
    EXPECT_TRUE (b.isTimerRunning (blink));

    t.setValue (true);
    EXPECT_EQ (push.lampColour, juce::Colour (0xffffff00));
    EXPECT_FALSE (b.isTimerRunning (blink));
    EXPECT_FALSE (b.hasCallback (blink));
}

// An integer is taken as an ARGB colour and a name is looked up. An unknown name still forces the
// lamp on, in white, while void releases it.
TEST_F (DefinitionButton, LampColourFromItsBinding)
{
    ButtonUnderTest t ("button", {});
    wmk::UiDefinition (t.node).bindParameter ("colour", "/current/t/led[value]", juce::var());
    auto& b = t.make();
    auto led = wmk::ValueTreePath ("/current/t/led[value]", t.instance.store.getStore()).resolveCreating();

    struct Case { juce::var value; bool forced; juce::Colour colour; };
    const Case cases[] = {
        { (int) 0xff00ff00, true, juce::Colour (0xff00ff00) },
        { "blue", true, juce::Colour (0xff0000ff) },
        { "notacolour", true, juce::Colour (0xffffffff) },
        { juce::var(), false, juce::Colour (0xffffffff) },
    };

    for (auto& c : cases)
    {
        led.setProperty ("value", c.value, nullptr);
        EXPECT_EQ (b.getButton().forcedOn, c.forced) << c.value.toString();
        EXPECT_EQ (b.getButton().lampColour, c.colour) << c.value.toString();
    }
}

//==============================================================================
using MenuUnderTest = ItemUnderTest<XmlLowkeyMenu>;

// Two options, Low with value 0 and High with value 1, under one "options" child. The tests add
// them before make().
void addOptions (juce::ValueTree node)
{
    juce::ValueTree options ("options");
    options.appendChild (juce::ValueTree ("o", {}, {}).setProperty ("option", "Low", nullptr).setProperty ("value", 0, nullptr), nullptr);
    options.appendChild (juce::ValueTree ("o", {}, {}).setProperty ("option", "High", nullptr).setProperty ("value", 1, nullptr), nullptr);
    node.appendChild (options, nullptr);
}

class LowkeyMenu : public LookAndFeelTest {};

// Menu item ids are option index plus one. Result 2 stores 1 and shows "High", while result 0
// changes nothing. The 60-pixel height splits into a 44-pixel button above a 16-pixel label.
TEST_F (LowkeyMenu, ChoicesWriteAndStoredValuesShow)
{
    MenuUnderTest t ("lowkey_menu", { { "name", "MODE" }, { "display_value", true } });
    addOptions (t.node);
    auto& m = t.make();

    const auto items = [&]
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (m.getMenu()); it.next();)
            texts.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
        return texts;
    };

    EXPECT_EQ (items(), juce::StringArray ({ "1 Low", "2 High" }));
    EXPECT_EQ (m.getLabel().getText(), "MODE");
    EXPECT_EQ (m.getButton().getName(), "LowKeyMenuButton");
    EXPECT_EQ (m.getButton().getBounds(), juce::Rectangle<int> (0, 0, 100, 44));
    EXPECT_EQ (m.getLabel().getBounds(), juce::Rectangle<int> (0, 44, 100, 16));

    m.handleMenuResult (2);
    EXPECT_TRUE (t.value().equalsWithSameType (1));
    EXPECT_EQ (m.getButton().getButtonText(), "High");

    m.handleMenuResult (0);
    EXPECT_TRUE (t.value().equalsWithSameType (1));

    struct Case { juce::var stored; const char* shown; };
    // Stored values are shown through matching: "1" matches High and 0.0 matches Low, while void
    // shows "None".
    for (auto c : { Case { 0, "Low" }, Case { juce::var(), "None" }, Case { "1", "High" }, Case { 0.0, "Low" }, Case { "abc", "Low" } })
    {
        t.setValue (c.stored);
        EXPECT_EQ (m.getButton().getButtonText(), c.shown) << c.stored.toString();
    }

    // Re-applying the attributes rebuilds rather than appends.
    Instance::gui (t.node).setProperty ("name", "MODE 2", nullptr);
    EXPECT_EQ (items(), juce::StringArray ({ "1 Low", "2 High" }));
    EXPECT_EQ (m.getTexts().size(), 3);
}

// Each pair is checked in both orders. Void matches only the empty string. Numbers compare
// numerically when the text parses fully, so " 1.0 " matches and "1abc" does not. Texts compare
// case-sensitively, and true matches 1.
TEST (LowkeyMatching, IsSymmetricAndNumericWhereBothAreNumbers)
{
    struct Case { juce::var a, b; bool match; };
    const Case cases[] = {
        { juce::var(), "", true },
        { juce::var(), 0, false },
        { 1, "1", true },
        { 1, " 1.0 ", true },
        { 1.5, "1.5", true },
        { 1, "1abc", false },
        { "abc", "abc", true },
        { "abc", "ABC", false },
        { 0, "", false },
        { true, 1, true },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (XmlLowkeyMenu::valuesMatch (c.a, c.b), c.match) << c.a.toString() << " / " << c.b.toString();
        EXPECT_EQ (XmlLowkeyMenu::valuesMatch (c.b, c.a), c.match) << c.b.toString() << " / " << c.a.toString();
    }
}

TEST_F (LowkeyMenu, TheMenuOpensAsynchronouslyAndSurvivesItsOwner)
{
    auto t = std::make_unique<MenuUnderTest> ("lowkey_menu", juce::NamedValueSet {});
    addOptions (t->node);
    auto& m = t->make();

    juce::Component window;
    window.setSize (300, 200);
    window.addAndMakeVisible (t->parent);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);

    // An open menu is one more window on the desktop.
    auto& desktop = juce::Desktop::getInstance();
    // An open popup menu counts as one more desktop component, so a count above the baseline means
    // the menu is up.
    const auto baseline = desktop.getNumComponents();
    const auto menuOpen = [&] { return desktop.getNumComponents() > baseline; };

    m.buttonClicked (&m.getButton());
    ASSERT_TRUE (kelvotest::pumpUntil (menuOpen, 5000));

    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! menuOpen(); }, 5000));
    // Dismissing stores no choice: the value stays as the factory left it.
    EXPECT_TRUE (t->value().equalsWithSameType (0.0) || t->value().isVoid());

    // Open again and delete the component while the menu is up.
    m.buttonClicked (&m.getButton());
    ASSERT_TRUE (kelvotest::pumpUntil (menuOpen, 5000));
    // The owner is destroyed while its menu is still open. Pumping and dismissing afterwards must
    // not touch the deleted component.
    t.reset();
    kelvotest::pumpFor (100);
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return ! menuOpen(); }, 5000));
    window.removeFromDesktop();
}

} // namespace

/*
 * Checks XmlSliderWM, the slider built from a UI definition node. The gui attributes pick the
 * widget class, colour, text box, label background and enable dimming. The bound value's min, max
 * and skew set the range, and its default sets the return value; non-finite or range-less values
 * are logged. Modulation rings are laid out, rebuilt and given sources by drag and drop.
 * SliderUnderTest owns an Instance and a definition node whose attributes must be set before
 * make() builds the slider; tests then write the store and read the widget, or move the widget and
 * read the store, awaiting asynchronous source changes with pumpUntil.
 */
#include "../diagnostics/DiagnosticsTestSupport.h"
#include "../engine/EngineTestSupport.h"
#include "ControlsTestSupport.h"

#include "support/JuceTestEnvironment.h"
#include "wmk_plugin/store/value_tree_path.h"
#include "wmk_plugin/store/value_watchers.h"
#include "wmk_plugin/xci/CompactSlider.h"
#include "wmk_plugin/xci/Fader.h"
#include "wmk_plugin/xci/Knob.h"
#include "wmk_plugin/xci/LookColours.h"
#include "wmk_plugin/xci/XmlSliderWM.h"

namespace
{

using enginetest::Instance;
using kelvotest::LookAndFeelTest;
using wmk::wmk::XmlSliderWM;

/** One definition-built slider under a parent, its value bound to "/current/s/v[value]". */
struct SliderUnderTest
{
    // Copies the gui properties onto the node and binds "value" to /current/s/v[value] with
    // default 1.0, the value that double-click and alt-click are expected to return to. With
    // withRange false the attribute gets no min, max or skew, which the logging test relies on.
    explicit SliderUnderTest (const juce::NamedValueSet& gui = {}, bool withRange = true, juce::Rectangle<int> bounds = { 0, 0, 100, 80 })
    {
        wmk::registerFrameworkComponentTypes();
        node = Instance::add (instance.definition(), "S", "slider");
        Instance::place (node, bounds);

        for (auto& p : gui)
            Instance::gui (node).setProperty (p.name, p.value, nullptr);

        wmk::UiDefinition d (node);
        d.bindParameter ("value", "/current/s/v[value]", 1.0);

        if (withRange)
        {
            auto a = d.getAttribute ("value");
            a.setProperty ("min", 0.0, nullptr);
            a.setProperty ("max", 2.0, nullptr);
            a.setProperty ("skew", 0.5, nullptr);
        }

        parent.setSize (400, 300);
    }

    // Destroys the slider before any member destructor runs, so it goes before parent and
    // instance.
    ~SliderUnderTest()   { item.reset(); }

    /** Binds the source, amount and destination attributes of a ring index. */
    void bindRing (int index)
    {
        // Each ring index gets its own /current/mod/<index> subtree; the attribute names come from
        // UiDefinition's helpers, with an empty source, an empty destination and a zero amount as
        // defaults.
        wmk::UiDefinition d (node);
        const auto base = "/current/mod/" + juce::String (index);
        d.bindParameter (wmk::UiDefinition::modSourceName (index), base + "/source[value]", juce::String());
        d.bindParameter (wmk::UiDefinition::modAmountName (index), base + "/amount[value]", 0.0);
        d.bindParameter (wmk::UiDefinition::modDestinationName (index), base + "/destination[value]", juce::String());
    }

    // Each call replaces any slider already built, destroying it, and names the new one by path
    // "S"; only a jassert checks that the factory made an XmlSliderWM.
    XmlSliderWM& make()
    {
        auto config = instance.master;
        config.definition = node;
        config.path = "S";
        item.reset (wmk::XmlComponentFactory::create ("slider", config));
        auto* s = dynamic_cast<XmlSliderWM*> (item.get());
        jassert (s != nullptr);
        s->addToParent (&parent);
        return *s;
    }

    juce::ValueTree stored (const juce::String& path)
    {
        // resolveCreating makes the node if it is missing, so a test can write a value before the
        // slider exists.
        return wmk::ValueTreePath (path, instance.store.getStore()).resolveCreating();
    }

    juce::ValueTree value()   { return stored ("/current/s/v[value]"); }
    juce::ValueTree ring (int index, const char* what) { return stored ("/current/mod/" + juce::String (index) + "/" + what + "[value]"); }

    // Posts a notice string on "notify/modchan"; the modulation tests send notices starting with
    // s, h and d.
    void send (const juce::String& notice)
    {
        instance.router.send ({ instance.router.getIdFor ("notify/modchan"), notice });
    }

    Instance instance;
    juce::ValueTree node;
    juce::Component parent;
    std::unique_ptr<wmk::XmlComponentInterface> item;
};

class DefinitionSlider : public LookAndFeelTest {};

TEST_F (DefinitionSlider, StyleColourAndTextBoxAttributes)
{
    {
        SliderUnderTest t ({ { "style", "fader" }, { "grip", 1.0 }, { "colour", "blue" } });
        // The fader style builds a Fader, whose fill is 0xffffff00 even though colour is "blue".
        auto* fader = dynamic_cast<wmk::Fader*> (t.make().getWidget());
        ASSERT_NE (fader, nullptr);
        EXPECT_EQ (fader->fillColour, juce::Colour (0xffffff00));
    }
    {
        SliderUnderTest t ({ { "style", "compact" } });
        auto* compact = dynamic_cast<wmk::CompactSlider*> (t.make().getWidget());
        ASSERT_NE (compact, nullptr);
        EXPECT_EQ (compact->getTextBoxPosition(), juce::Slider::NoTextBox);
    }

    struct Case { juce::var colour; juce::Colour ring; };
    // Ring colours: a named colour is used as given, an unknown name gives 0xffff0000, and both
    // the number case and a missing colour give 0xffffff00.
    const Case colours[] = {
        { "blue", juce::Colour (0xff0000ff) },
        { "notacolour", juce::Colour (0xffff0000) },
        { 15649864, juce::Colour (0xffffff00) },
        { juce::var(), juce::Colour (0xffffff00) },
    };

    for (auto& c : colours)
    {
        // An unrecognised style falls back to a Knob, and a grip of 2.0 still counts as true.
        SliderUnderTest t ({ { "style", "bogus" }, { "colour", c.colour }, { "grip", 2.0 } });
        auto* knob = dynamic_cast<wmk::Knob*> (t.make().getWidget());
        ASSERT_NE (knob, nullptr) << c.colour.toString();
        EXPECT_EQ (knob->style.ringColour, c.ring) << c.colour.toString();
        EXPECT_EQ (knob->findColour (juce::Slider::rotarySliderFillColourId), c.ring) << c.colour.toString();
        EXPECT_TRUE (knob->style.grip);
    }

    for (auto right : { true, false })
    {
        SliderUnderTest t ({ { "textboxright", right }, { "integer", right } });
        auto* widget = t.make().getWidget();
        // textboxright true puts the box on the left and false puts it above; integer true sets an
        // interval of 1. The box is 50 by 14 either way, and no bubble is made without
        // popup_textbox.
        EXPECT_EQ (widget->getTextBoxPosition(), right ? juce::Slider::TextBoxLeft : juce::Slider::TextBoxAbove);
        EXPECT_EQ (widget->getTextBoxWidth(), 50);
        EXPECT_EQ (widget->getTextBoxHeight(), 14);
        EXPECT_EQ (widget->getInterval(), right ? 1.0 : 0.0);
        EXPECT_EQ (widget->getValueBubble(), nullptr);
    }
}

TEST_F (DefinitionSlider, LabelBackgroundSquaresItsEnds)
{
    struct Case { int invert; bool present, left, right; };

    // invertlabel acts like two bits: 1 squares the left end, 2 the right, 3 both, and 0 makes no
    // background at all.
    for (auto c : { Case { 0, false, false, false }, Case { 1, true, true, false },
                    Case { 2, true, false, true }, Case { 3, true, true, true } })
    {
        SliderUnderTest t ({ { "invertlabel", c.invert }, { "name", "GAIN" } });
        auto& s = t.make();
        auto* background = s.getLabelBackground();
        ASSERT_EQ (background != nullptr, c.present) << c.invert;

        if (background == nullptr)
            continue;

        EXPECT_EQ (background->squareLeft, c.left) << c.invert;
        EXPECT_EQ (background->squareRight, c.right) << c.invert;
        EXPECT_EQ (background->colour, juce::Colour (0xfff4a460).withMultipliedBrightness (0.2f));

        // Laid out with the label, and behind it so the caption stays readable.
        EXPECT_EQ (background->getBounds(), juce::Rectangle<int> (0, 68, 100, 12));
        EXPECT_LT (s.getIndexOfChildComponent (background), s.getIndexOfChildComponent (s.getNameLabel()));
        const auto image = kelvotest::renderComponent (*background);
        EXPECT_EQ (image.getPixelAt (50, 6), background->colour) << c.invert;
        // The pixels at x 1 and x 98 are painted only where that end is square; a rounded end
        // leaves them transparent.
        EXPECT_EQ (image.getPixelAt (1, 6).getAlpha() != 0, c.left) << c.invert;
        EXPECT_EQ (image.getPixelAt (98, 6).getAlpha() != 0, c.right) << c.invert;
    }
}

TEST_F (DefinitionSlider, EnableDimsWithoutDisabling)
{
    SliderUnderTest t ({ { "name", "MIX" } });
    // enable is bound and set to 0 in the store before make, so the slider starts out dimmed.
    wmk::UiDefinition (t.node).bindParameter ("enable", "/current/s/enable[value]", 1.0);
    t.stored ("/current/s/enable[value]").setProperty ("value", 0.0, nullptr);
    auto& s = t.make();

    // Alpha drops to 0.5 but the widget stays enabled and still takes input; the label switches to
    // its dimmed colour.
    EXPECT_NEAR (s.getWidget()->getAlpha(), 0.5f, 0.01f);
    EXPECT_TRUE (s.getWidget()->isEnabled());
    ASSERT_NE (s.getNameLabel(), nullptr);
    EXPECT_TRUE (s.getNameLabel()->isDimmed());
    EXPECT_EQ (s.getNameLabel()->findColour (juce::Label::textColourId), juce::Colour (0xff555555).withMultipliedBrightness (0.5f));

    // Writing 1 while the slider exists restores full alpha and the label's colour.
    t.stored ("/current/s/enable[value]").setProperty ("value", 1.0, nullptr);
    EXPECT_EQ (s.getWidget()->getAlpha(), 1.0f);
    EXPECT_FALSE (s.getNameLabel()->isDimmed());
}

TEST_F (DefinitionSlider, RangeAndReturnValueComeFromTheValueNode)
{
    SliderUnderTest t ({ { "popup_textbox", true }, { "nolabel", true } });
    auto& s = t.make();
    auto* knob = s.getWidget();
    // The 0..2 range and 0.5 skew come from the value attribute set in SliderUnderTest.
    EXPECT_EQ (knob->getRange(), juce::Range<double> (0.0, 2.0));
    EXPECT_DOUBLE_EQ (knob->getSkewFactor(), 0.5);
    EXPECT_EQ (knob->getInterval(), 0.0);
    // popup_textbox swaps the text box for a value bubble, and nolabel removes the name label.
    EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_NE (knob->getValueBubble(), nullptr);
    EXPECT_EQ (s.getNameLabel(), nullptr);

    struct Return { const char* what; std::function<void()> click; };
    const Return returns[] = {
        { "double-click", [&] { knob->mouseDoubleClick (controlstest::mouseAt (*knob, { 10, 10 }, { 10, 10 }, {}, 2)); } },
        { "alt-click", [&] { knob->mouseDown (controlstest::mouseAt (*knob, { 10, 10 }, { 10, 10 },
                                              juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier)));
                             knob->mouseUp (controlstest::mouseAt (*knob, { 10, 10 }, { 10, 10 })); } },
    };

    for (auto& r : returns)
    {
        // Each return gesture starts from 0.25 and must restore the bound default 1.0 in both the
        // widget and the store.
        t.value().setProperty ("value", 0.25, nullptr);
        EXPECT_DOUBLE_EQ (knob->getValue(), 0.25);
        r.click();
        EXPECT_DOUBLE_EQ (knob->getValue(), 1.0) << r.what;
        EXPECT_EQ ((double) t.value()["value"], 1.0) << r.what;
    }
}

// Log tests also need the look and feel, so LookAndFeelTest is embedded as a member with an empty
// TestBody, which lets it be instantiated, and its set-up and tear-down are forwarded.
class DefinitionSliderLogs : public diagtest::LogTest
{
protected:
    void SetUp() override { lookAndFeel.SetUp(); }
    void TearDown() override { lookAndFeel.TearDown(); }

    struct Look : LookAndFeelTest
    {
        void TestBody() override {}
        using LookAndFeelTest::SetUp;
        using LookAndFeelTest::TearDown;
    } lookAndFeel;
};

TEST_F (DefinitionSliderLogs, AValueWithoutARangeGetsZeroToOneAndOneLogLine)
{
    // The error log file is created and the log singletons reset before any slider is built.
    ASSERT_TRUE (errorLog().create());
    diagtest::deleteLogSingletons();

    SliderUnderTest t ({}, false);
    auto* widget = t.make().getWidget();
    // With no min or max the range falls back to 0..1 with skew 1, values still map to finite
    // proportions, and exactly one error line is written.
    EXPECT_EQ (widget->getRange(), juce::Range<double> (0.0, 1.0));
    EXPECT_DOUBLE_EQ (widget->getSkewFactor(), 1.0);

    t.value().setProperty ("value", 0.25, nullptr);
    EXPECT_DOUBLE_EQ (widget->getValue(), 0.25);
    EXPECT_TRUE (std::isfinite (widget->valueToProportionOfLength (0.25)));
    EXPECT_EQ (linesOf (errorLog()).size(), 1);
}

TEST_F (DefinitionSliderLogs, UnusualValuesAreNotAppliedAndLogged)
{
    ASSERT_TRUE (pluginLog().getParentDirectory().createDirectory());
    ASSERT_TRUE (pluginLog().create());
    diagtest::deleteLogSingletons();

    {
        SliderUnderTest t ({ { "name", "VOL" } });
        auto* widget = t.make().getWidget();
        widget->setValue (0.5, juce::dontSendNotification);

        // NaN and both infinities leave the widget at 0.5, each writing one line that names the
        // slider.
        for (auto v : { std::nan (""), HUGE_VAL, -HUGE_VAL })
        {
            t.value().setProperty ("value", v, nullptr);
            EXPECT_DOUBLE_EQ (widget->getValue(), 0.5) << v;
        }

        const auto lines = linesOf (pluginLog());
        ASSERT_EQ (lines.size(), 3);
        EXPECT_TRUE (lines[0].trimCharactersAtEnd ("\r").endsWith (" DEBUG: unusual value for slider VOL")) << lines[0];
    }
    {
        // Without a label, NaN stays out (logged without a name) and infinity clamps.
        SliderUnderTest t ({ { "nolabel", true } });
        auto* widget = t.make().getWidget();
        widget->setValue (0.5, juce::dontSendNotification);
        t.value().setProperty ("value", std::nan (""), nullptr);
        EXPECT_DOUBLE_EQ (widget->getValue(), 0.5);
        t.value().setProperty ("value", HUGE_VAL, nullptr);
        // Positive infinity is clamped to the maximum, 2.0, here, and the log line ends with an
        // empty name.
        EXPECT_DOUBLE_EQ (widget->getValue(), 2.0);
        const auto last = linesOf (pluginLog()).strings.getLast().trimCharactersAtEnd ("\r");
        EXPECT_TRUE (last.endsWith (" DEBUG: unusual value for slider ")) << last;
    }
}

TEST_F (DefinitionSlider, ValuesFlowBothWaysWithoutEcho)
{
    SliderUnderTest t ({ { "acceptsnotevalues", true } });
    auto a = wmk::UiDefinition (t.node).getAttribute ("value");
    // max is raised to 1000 so that 440 Hz and 12.5 fall inside the range.
    a.setProperty ("max", 1000.0, nullptr);
    auto& s = t.make();
    auto* widget = s.getWidget();

    struct Case { juce::var stored; double shown; };
    const Case cases[] = {
        { 2.5, 2.5 },
        { "-12.5", 0.0 },        // a number as text, limited to the range
        { "12.5", 12.5 },
        { "A4", 440.0 },         // a note name goes through the text conversion
        { 5000.0, 1000.0 },
    };

    for (auto& c : cases)
    {
        t.value().setProperty ("value", c.stored, nullptr);
        EXPECT_NEAR (widget->getValue(), c.shown, 1.0e-6) << c.stored.toString();
        // Showing a stored value never writes it back.
        EXPECT_TRUE (t.value()["value"].equalsWithSameType (c.stored)) << c.stored.toString();
    }

    // A user change writes back a double holding the float 0.1f, so the value passes through float
    // on its way to the store.
    widget->setValue (0.1, juce::sendNotificationSync);
    EXPECT_TRUE (t.value()["value"].isDouble());
    EXPECT_EQ ((double) t.value()["value"], (double) 0.1f);
}

TEST_F (DefinitionSlider, LayoutOfKnobLabelAndRings)
{
    SliderUnderTest t ({ { "name", "CUT" } });
    t.bindRing (0);
    t.bindRing (1);
    auto& s = t.make();
    auto* knob = dynamic_cast<wmk::Knob*> (s.getWidget());
    ASSERT_NE (knob, nullptr);

    // In a 100 by 80 slot with a name, the knob is 65 square at x 18, centred to within a pixel,
    // and the label takes the bottom 12 pixels from y 68.
    EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (18, 0, 65, 65));
    EXPECT_EQ (s.getNameLabel()->getBounds(), juce::Rectangle<int> (0, 68, 100, 12));
    ASSERT_NE (s.getRing (0), nullptr);
    ASSERT_NE (s.getRing (1), nullptr);
    // Ring 0 shares the knob's left edge and width but is 51 high; the two ring labels split the
    // knob's face, 48 and 46 wide, overlapping from x 52 to 68, and stay hidden until a notice
    // shows them.
    EXPECT_EQ (s.getRing (0)->getBounds(), juce::Rectangle<int> (18, 0, 65, 51));
    EXPECT_EQ (s.getRingLabel (0)->getBounds(), juce::Rectangle<int> (20, 22, 48, 20));
    EXPECT_EQ (s.getRingLabel (1)->getBounds(), juce::Rectangle<int> (52, 22, 46, 20));
    EXPECT_EQ (s.getRing (0)->side, 1);
    EXPECT_EQ (s.getRing (1)->side, 2);
    // With rings bound, the knob face is inset by 6.
    EXPECT_FLOAT_EQ (knob->style.inset, 6.0f);
    EXPECT_FALSE (s.getRingLabel (0)->isVisible());
}

TEST_F (DefinitionSlider, GuiChangesRebuildRingsWithTheWidgetAndKeepOneWatcherEach)
{
    SliderUnderTest t;
    t.bindRing (0);
    auto& s = t.make();
    // The watcher count is taken before the gui changes below.
    const auto watchers = s.getDefinition().getWatchers().getNumValueWatchers();
    t.ring (0, "source").setProperty ("value", "LFO1", nullptr);

    for (int i = 0; i < 3; ++i)
        Instance::gui (t.node).setProperty ("units", "u" + juce::String (i), nullptr);

    EXPECT_EQ (s.getDefinition().getWatchers().getNumValueWatchers(), watchers);
    EXPECT_EQ (s.getWidget()->units, "u2");

    // Only the current ring and its label are children, and the ring targets the current widget.
    int rings = 0, labels = 0;
    for (auto* child : s.getChildren())
    {
        rings += dynamic_cast<wmk::SliderModulationRing*> (child) != nullptr ? 1 : 0;
        labels += dynamic_cast<wmk::wmk::ModRingLabel*> (child) != nullptr ? 1 : 0;
    }
    EXPECT_EQ (rings, 1);
    EXPECT_EQ (labels, 1);
    // The rebuilt ring targets the new widget and has picked up the source LFO1 that was written
    // before the rebuild.
    EXPECT_EQ (s.getRing (0)->target, s.getWidget());
    EXPECT_EQ (s.getRing (0)->sourceName, "LFO1");

    struct Counter : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider*) override { ++changes; }
        int changes = 0;
    } counter;

    // The ring's value follows its amount in the store.
    t.ring (0, "amount").setProperty ("value", 0.5, nullptr);
    EXPECT_DOUBLE_EQ (s.getRing (0)->getValue(), 0.5);
    t.value().setProperty ("value", 1.0, nullptr);

    // A ring drag writes its amount, not the knob's value.
    s.getRing (0)->addListener (&counter);
    // Changing the ring fires exactly one value change and writes -0.25 to the amount, leaving the
    // knob's stored 1.0 alone.
    s.getRing (0)->setValue (-0.25, juce::sendNotificationSync);
    s.getRing (0)->removeListener (&counter);
    EXPECT_EQ (counter.changes, 1);
    EXPECT_EQ ((double) t.ring (0, "amount")["value"], -0.25);
    EXPECT_EQ ((double) t.value()["value"], 1.0);
}

TEST_F (DefinitionSlider, ModulationSourcesAreDroppedOnRingLabels)
{
    SliderUnderTest t;
    t.bindRing (0);
    t.bindRing (1);
    auto& s = t.make();

    int destinationRuns = 0;
    wmk::ValueWatchers watchers;
    // Counts writes to ring 0's destination, which should happen exactly once after the drop.
    watchers.watchValue (wmk::ValueTreePath ("/current/mod/0/destination[value]", t.instance.store.getStore()),
                         [&] (const juce::var&) { ++destinationRuns; });

    // An "s" notice with a source name shows every ring label as a drop target.
    t.send ("sLFO1");
    EXPECT_TRUE (s.getRingLabel (0)->isVisible());
    EXPECT_TRUE (s.getRingLabel (1)->isVisible());

    juce::Component source;
    // A drop with description "modchan" assigns the announced source asynchronously, so the store
    // is polled for up to 5000 ms.
    s.getRingLabel (0)->itemDropped ({ "modchan", &source, {} });
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return t.ring (0, "source")["value"].toString() == "LFO1"; }, 5000));
    EXPECT_EQ (s.getRing (0)->ringColour, juce::Colour (0xff90ee90));
    EXPECT_EQ (s.getRingLabel (0)->text, "LFO1");
    EXPECT_EQ (destinationRuns, 1);

    // Firing label 0's timer hides both labels.
    s.getRingLabel (0)->timerCallback();
    EXPECT_FALSE (s.getRingLabel (0)->isVisible());
    EXPECT_FALSE (s.getRingLabel (1)->isVisible());

    // An "h" notice highlights only the ring whose source it names, and "d" clears the highlight.
    t.send ("hLFO1");
    EXPECT_TRUE (s.getRing (0)->highlighted);
    EXPECT_FALSE (s.getRing (1)->highlighted);
    t.send ("d");
    EXPECT_FALSE (s.getRing (0)->highlighted);

    // After an "sCLEAR" notice, clicking a label removes its ring's source, also asynchronously,
    // and the label's colour returns to LookColours::label.
    t.send ("sCLEAR");
    s.getRingLabel (0)->triggerClick();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return s.getRing (0)->sourceName.isEmpty(); }, 5000));
    EXPECT_EQ (t.ring (0, "source")["value"].toString(), "");
    EXPECT_EQ (s.getRingLabel (0)->colour, wmk::LookColours::label);
}

TEST_F (DefinitionSlider, ALoneSecondRingHasItsOwnSlot)
{
    SliderUnderTest t;
    t.bindRing (1);
    auto& s = t.make();
    // With only ring 1 bound, slot 0 stays empty and ring 1 keeps side 2; its label alone spans x
    // 20 to 83.
    EXPECT_EQ (s.getRing (0), nullptr);
    ASSERT_NE (s.getRing (1), nullptr);
    EXPECT_EQ (s.getRing (1)->side, 2);
    EXPECT_EQ (s.getRingLabel (1)->getBounds(), juce::Rectangle<int> (20, 22, 63, 20));

    t.ring (1, "source").setProperty ("value", "LFO1", nullptr);
    t.ring (1, "amount").setProperty ("value", 0.75, nullptr);
    EXPECT_EQ (s.getRing (1)->sourceName, "LFO1");
    EXPECT_DOUBLE_EQ (s.getRing (1)->getValue(), 0.75);

    // A click on the label, like a drop, assigns the announced source, here ENV2 to ring 1.
    t.send ("sENV2");
    s.getRingLabel (1)->triggerClick();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return t.ring (1, "source")["value"].toString() == "ENV2"; }, 5000));
}

} // namespace

/*
 * Builds controls from the product's UI definition against a real product instance and records
 * what a plug-in host would be told. HostEar listens to the processor and logs gesture begins,
 * changes with their values, and ends. The helpers stand in for host automation by setting a
 * parameter from another thread and then running the parameter database's tick. The tests check
 * that automation moves the knob without an echo, that each user action is exactly one
 * begin/change/end gesture, and that a modulation ring gestures only on a parameter bound to its
 * amount. They also check that two overlapping state restores leave the open editor on the newest
 * state.
 */
#include "../product/ProductTestSupport.h"
#include "ControlsTestSupport.h"

#include "wmk_core/messages/MessageRouterProxy.h"
#include "wmk_plugin/common/XmlComponentFactory.h"
#include "wmk_plugin/interthread/AudioStreamListenerManager.h"
#include "wmk_plugin/interthread/legacy_host_parameters.h"
#include "wmk_plugin/interthread/parameters.h"
#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/xci/Knob.h"
#include "wmk_plugin/xci/XmlSliderWM.h"
#include "support/UiTestSupport.h"

#include <functional>
#include <thread>

namespace
{

using controlstest::mouseAt;
using producttest::ProductTest;

/** What a plug-in wrapper would forward to the host. */
struct HostEar : public juce::AudioProcessorListener
{
    // It registers in the constructor and unregisters in the destructor, so it must not outlive
    // the processor it refers to.
    explicit HostEar (juce::AudioProcessor& p) : processor (p)  { processor.addListener (this); }
    ~HostEar() override                                          { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        // Each change is logged under its parameter index, and its value is kept in the same order
        // in values.
        events.add ("changed " + juce::String (index));
        values.push_back (value);
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.add ("begin " + juce::String (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override   { events.add ("end " + juce::String (index)); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void clear() { events.clear(); values.clear(); }

    /** The events with repeated changes folded into one. */
    juce::StringArray folded() const
    {
        juce::StringArray out;
        // A changed entry is dropped only when it repeats the entry just before it; begin and end
        // entries are always kept, so begin, changed 0, changed 0, end folds to begin, changed 0,
        // end.
        for (auto& e : events)
            if (out.isEmpty() || e != out[out.size() - 1] || ! e.startsWith ("changed"))
                out.add (e);
        return out;
    }

    juce::AudioProcessor& processor;
    juce::StringArray events;
    // Holds one value per changed event, including the events that folded() merges.
    std::vector<float> values;
};

class VolumeKnob : public ProductTest {};

TEST_F (VolumeKnob, TheKnobAndTheHostFollowEachOtherWithoutEcho)
{
    auto& product = make();
    wmk::registerFrameworkComponentTypes();

    wmk::MessageRouterProxy proxy (product.getRouter());
    wmk::AudioStreamListenerManager streams (product.getStreamRegistry());
    wmk::ObjConfig config (&proxy, &product.getStore(), &product, &product.getTargetRegistry(), &streams);
    // The control is built from the definition node whose name attribute is VOLUME.
    config.definition = producttest::findDefinitionNode (wmk::UiDefinition::getDefinition (product.getStore()), "name", "VOLUME");
    config.path = "plugin/VOLUME";
    ASSERT_TRUE (config.definition.isValid());

    juce::Component parent;
    parent.setSize (900, 290);
    std::unique_ptr<wmk::XmlComponentInterface> item (wmk::XmlComponentFactory::create ("slider", config));
    auto* slider = dynamic_cast<wmk::wmk::XmlSliderWM*> (item.get());
    ASSERT_NE (slider, nullptr);
    slider->addToParent (&parent);

    // The definition places the control at 840,3 in the 900 x 290 parent, with a 45 x 45 knob and
    // no name label or text box.
    EXPECT_EQ (slider->getBounds(), juce::Rectangle<int> (840, 3, 50, 60));
    auto* knob = dynamic_cast<wmk::Knob*> (slider->getWidget());
    ASSERT_NE (knob, nullptr);
    EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (3, 0, 45, 45));
    EXPECT_EQ (slider->getNameLabel(), nullptr);
    EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::NoTextBox);
    ASSERT_NE (knob->getValueBubble(), nullptr);
    EXPECT_EQ (knob->getRange(), juce::Range<double> (0.0, 2.0));
    // With skew 0.5 on 0..2, a proportion p gives the value 2·p², which is why the knob's value of
    // 1.0 sits at p = 0.7071.
    EXPECT_DOUBLE_EQ (knob->getSkewFactor(), 0.5);
    EXPECT_DOUBLE_EQ (knob->getValue(), 1.0);
    EXPECT_EQ (knob->style.ringColour, juce::Colour (0xffffff00));    // a numeric colour is not applied

    auto& database = product.getParameterDatabase();
    const auto& volume = database.getRepresentation (0);
    // This is the tree node holding parameter 0's value; it is used to compare against the knob
    // and to write a preset value directly.
    auto valueNode = product.getStore().getStore().getChildWithName ("current").getChildWithName ("params")
                         .getChildWithName ("0").getChildWithName ("value");
    ASSERT_TRUE (valueNode.isValid());

    HostEar host (product);
    const auto hostSets = [&] (float normalised)
    {
        // The host call runs on its own thread and is joined, so it has finished before
        // timerCallback runs the tick that carries it to the knob.
        std::thread ([&] { wmk::legacy::setParameter (product, 0, normalised); }).join();
        database.timerCallback();
    };

    // Automation moves the knob within one tick and is not sent back.
    hostSets (0.5f);
    // Normalised 0.5 denormalises to 2 × 0.5² = 0.5.
    EXPECT_NEAR (knob->getValue(), volume.denormalise (0.5f), 1.0e-6);
    EXPECT_NEAR (knob->getValue(), 0.5, 1.0e-6);
    EXPECT_TRUE (host.events.isEmpty()) << host.events.joinIntoString (", ");

    // A drag is one gesture, and its last change is what the tree holds.
    knob->mouseDown (mouseAt (*knob, { 22, 22 }, { 22, 22 }, juce::ModifierKeys::leftButtonModifier));
    knob->mouseDrag (mouseAt (*knob, { 22, 7 }, { 22, 22 }, juce::ModifierKeys::leftButtonModifier, 1, true));
    knob->mouseDrag (mouseAt (*knob, { 22, -8 }, { 22, 22 }, juce::ModifierKeys::leftButtonModifier, 1, true));
    ASSERT_NE (knob->getValueBubble(), nullptr);
    EXPECT_EQ (knob->getValueBubble()->getBounds(), juce::Rectangle<int> (2, 15, 41, 15));
    EXPECT_TRUE (knob->getValueBubble()->isVisible());
    knob->mouseUp (mouseAt (*knob, { 22, -8 }, { 22, 22 }, {}, 1, true));

    EXPECT_GT (knob->getValue(), 0.5);
    // The tree holds the last value at float precision, so the knob's double is rounded through
    // float before the comparison.
    EXPECT_EQ ((double) valueNode["value"], (double) (float) knob->getValue());
    EXPECT_EQ (host.folded(), juce::StringArray ({ "begin 0", "changed 0", "end 0" }));
    // Begin and end are the only events without a value, so every other event is a change with its
    // recorded value.
    EXPECT_EQ (host.events.size() - 2, (int) host.values.size());
    ASSERT_FALSE (host.values.empty());
    EXPECT_FLOAT_EQ (host.values.back(), volume.normalise ((float) knob->getValue()));

    // The next tick finds the host in step: nothing moves, nothing is sent.
    host.clear();
    const auto afterDrag = knob->getValue();
    // Another tick with no host change must neither move the knob nor report anything.
    database.timerCallback();
    EXPECT_EQ (knob->getValue(), afterDrag);
    EXPECT_TRUE (host.events.isEmpty()) << host.events.joinIntoString (", ");

    // Double-click and Alt-click return to 1 inside one gesture each.
    struct Return { const char* what; std::function<void()> click; };
    // Each way back to the default value of 1.0 is tried after automation has first moved the knob
    // away.
    const std::vector<Return> returns {
        { "double-click", [&] { knob->mouseDoubleClick (mouseAt (*knob, { 22, 22 }, { 22, 22 }, {}, 2)); } },
        { "alt-click", [&] {
              // The press carries Alt plus the left button, and the release carries only Alt.
              const juce::ModifierKeys alt (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
              knob->mouseDown (mouseAt (*knob, { 22, 22 }, { 22, 22 }, alt));
              knob->mouseUp (mouseAt (*knob, { 22, 22 }, { 22, 22 }, juce::ModifierKeys::altModifier));
          } },
    };

    for (auto& r : returns)
    {
        // Moving the knob to 0.2 first ensures that each return produces a real change to report.
        hostSets (0.2f);
        host.clear();
        r.click();
        EXPECT_DOUBLE_EQ (knob->getValue(), 1.0) << r.what;
        EXPECT_EQ (host.events, juce::StringArray ({ "begin 0", "changed 0", "end 0" })) << r.what;
        ASSERT_EQ (host.values.size(), 1u) << r.what;
        // Value 1 is proportion 0.5 of 0..2, and at skew 0.5 that is normalised √0.5 = 0.70710677,
        // reported exactly once.
        EXPECT_FLOAT_EQ (host.values[0], 0.70710677f) << r.what;
    }

    // One wheel step is a gesture with one change.
    host.clear();
    // A horizontal delta of 0 and a vertical delta of 0.25, not reversed, smooth or inertial.
    juce::MouseWheelDetails wheel { 0.0f, 0.25f, false, false, false };
    knob->mouseWheelMove (mouseAt (*knob, { 22, 22 }), wheel);
    EXPECT_NE (knob->getValue(), 1.0);
    EXPECT_EQ (host.events, juce::StringArray ({ "begin 0", "changed 0", "end 0" }));

    // A preset's out-of-range value shows clamped and reaches the host as the maximum;
    // the tree keeps it until the user moves the knob.
    host.clear();
    valueNode.setProperty ("value", 5.0, nullptr);
    EXPECT_DOUBLE_EQ (knob->getValue(), 2.0);
    EXPECT_EQ ((double) valueNode["value"], 5.0);
    ASSERT_FALSE (host.values.empty());
    EXPECT_FLOAT_EQ (host.values.back(), 1.0f);

    item.reset();
}

TEST_F (VolumeKnob, ARingDragGesturesOnlyOnItsOwnAmountsParameter)
{
    auto& product = make();
    wmk::registerFrameworkComponentTypes();

    wmk::MessageRouterProxy proxy (product.getRouter());
    wmk::ObjConfig config (&proxy, &product.getStore(), &product, &product.getTargetRegistry(), nullptr);
    config.definition = producttest::findDefinitionNode (wmk::UiDefinition::getDefinition (product.getStore()), "name", "VOLUME");
    wmk::UiDefinition volume (config.definition);
    // Binds modulation slot 0's source and amount to paths in the store, with an empty name and 0
    // as their defaults.
    volume.bindParameter (wmk::UiDefinition::modSourceName (0), "/current/mod/source[value]", juce::String());
    volume.bindParameter (wmk::UiDefinition::modAmountName (0), "/current/mod/amount[value]", 0.0);

    juce::Component parent;
    parent.setSize (900, 290);
    std::unique_ptr<wmk::XmlComponentInterface> item (wmk::XmlComponentFactory::create ("slider", config));
    auto* slider = dynamic_cast<wmk::wmk::XmlSliderWM*> (item.get());
    ASSERT_NE (slider, nullptr);
    slider->addToParent (&parent);
    // Slot 0's ring exists because its bindings were added before the control was built.
    auto* ring = slider->getRing (0);
    ASSERT_NE (ring, nullptr);

    HostEar host (product);
    // This is parameter 2's value node, which the last drag changes to produce a host change on
    // index 2.
    auto vintage = product.getStore().getStore().getChildWithName ("current").getChildWithName ("params")
                       .getChildWithName ("2").getChildWithName ("value");
    ASSERT_TRUE (vintage.isValid());

    // What moves along with the amount while the ring is dragged, if anything.
    const auto dragRing = [&] (double to, std::function<void()> alongWith)
    {
        // ScopedDragNotification wraps the set in the slider's drag start and end, as a user drag
        // would, and alongWith runs inside that span.
        const juce::Slider::ScopedDragNotification drag (*ring);
        ring->setValue (to, juce::sendNotificationSync);
        alongWith();
    };

    // The amount is no host parameter: the knob's parameter must not be touched.
    dragRing (0.5, [] {});
    EXPECT_TRUE (host.events.isEmpty()) << host.events.joinIntoString (", ");

    // With the amount given parameter 2, a drag gestures on 2 around 2's changes, and
    // only when 2 really changes.
    volume.getAttribute (wmk::UiDefinition::modAmountName (0)).setProperty ("param_id", 2, nullptr);
    // Changing only the amount leaves parameter 2 unchanged, so nothing is reported even with the
    // binding in place.
    dragRing (-0.5, [] {});
    EXPECT_TRUE (host.events.isEmpty()) << host.events.joinIntoString (", ");

    // Writing parameter 2's value while the ring drag is open yields a single gesture on index 2
    // around that change.
    dragRing (0.25, [&] { vintage.setProperty ("value", 1.0, nullptr); });
    EXPECT_EQ (host.events, juce::StringArray ({ "begin 2", "changed 2", "end 2" })) << host.events.joinIntoString (", ");
    item.reset();
}

/** The Volume knob of the plug-in's window: the one on Volume's skewed 0..2 range. */
wmk::Knob* volumeKnobIn (juce::Component& root)
{
    // The search is depth-first, testing each child before that child's own children, and the
    // first knob with range 0..2 wins.
    for (auto* child : root.getChildren())
    {
        if (auto* knob = dynamic_cast<wmk::Knob*> (child); knob != nullptr && knob->getRange() == juce::Range<double> (0.0, 2.0))
            return knob;
        if (auto* found = volumeKnobIn (*child))
            return found;
    }
    // Returns null when no such knob exists anywhere below root.
    return nullptr;
}

/** Runs a host's call on a thread of its own the moment "/current" is replaced, once. */
struct OnReplace : private juce::ValueTree::Listener
{
    // It listens on the store root for as long as the object exists.
    OnReplace (juce::ValueTree storeRoot, std::function<void()> c) : root (storeRoot), call (std::move (c))  { root.addListener (this); }
    ~OnReplace() override                                                                                { root.removeListener (this); }

    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child) override
    {
        // std::exchange empties call before the thread runs it, so any later current child,
        // including one the call itself adds, does not run it again; the join holds the listener
        // callback until the call finishes.
        if (child.hasType ("current") && call != nullptr)
            std::thread (std::exchange (call, nullptr)).join();
    }

    juce::ValueTree root;
    std::function<void()> call;
};

// A host restoring again while the open window's processor applies its first restore:
// the knob ends on the newest state, the host hears nothing of the older one, and the
// user's next drag reaches it as before.
TEST_F (VolumeKnob, InTheWindowShowsTheNewestOfTwoRestoresAndTheNextDragReachesTheHost)
{
    auto& product = make();
    auto& database = product.getParameterDatabase();
    const auto& volume = database.getRepresentation (0);

    // Sets parameter 0 as a host would, lets the tick apply it, and captures the resulting state.
    const auto stateWithVolume = [&] (float normalised)
    {
        std::thread ([&] { wmk::legacy::setParameter (product, 0, normalised); }).join();
        database.timerCallback();
        juce::MemoryBlock state;
        product.getStateInformation (state);
        return state;
    };

    // Two saved states hold volume 0.3 and 0.8, and the live state is then moved to 0.5 so the
    // editor opens on a value different from both.
    const auto first = stateWithVolume (0.3f), newest = stateWithVolume (0.8f);
    stateWithVolume (0.5f);

    std::unique_ptr<juce::AudioProcessorEditor> editor (product.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto* knob = volumeKnobIn (*editor);
    ASSERT_NE (knob, nullptr);
    // The editor's knob must first show the live value of 0.5 before the restores start.
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return std::abs (knob->getValue() - volume.denormalise (0.5f)) < 1.0e-4; }, 2000));

    HostEar host (product);
    const auto restore = [&] (const juce::MemoryBlock& state) { product.setStateInformation (state.getData(), (int) state.getSize()); };
    // When the first restore replaces /current, the restore of the newest state runs and finishes
    // inside that replacement.
    OnReplace duringTheFirstApply (product.getStore().getStore(), [&] { restore (newest); });

    // The first restore runs on its own thread, as a host's call would.
    std::thread ([&] { restore (first); }).join();
    EXPECT_NEAR (wmk::legacy::getParameter (product, 0), 0.3f, 1.0e-4f) << "read at once";

    const auto shown = volume.denormalise (0.8f);
    // The knob must reach the value for 0.8 and keep it through further pumping, and neither
    // restore may send the host anything.
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return std::abs (knob->getValue() - shown) < 1.0e-4; }, 2000)) << knob->getValue();
    kelvotest::pumpFor (150);
    EXPECT_NEAR (knob->getValue(), shown, 1.0e-4);
    EXPECT_NEAR (wmk::legacy::getParameter (product, 0), 0.8f, 1.0e-4f);
    EXPECT_TRUE (host.events.isEmpty()) << host.events.joinIntoString (", ");

    // A drag 15 pixels downward must lower the value by more than 0.05 from the restored one.
    knob->mouseDown (mouseAt (*knob, { 22, 22 }, { 22, 22 }, juce::ModifierKeys::leftButtonModifier));
    knob->mouseDrag (mouseAt (*knob, { 22, 37 }, { 22, 22 }, juce::ModifierKeys::leftButtonModifier, 1, true));
    knob->mouseUp (mouseAt (*knob, { 22, 37 }, { 22, 22 }, {}, 1, true));

    EXPECT_LT (knob->getValue(), shown - 0.05);
    EXPECT_EQ (host.folded(), juce::StringArray ({ "begin 0", "changed 0", "end 0" })) << host.events.joinIntoString (", ");
    // The host's parameter matches the knob right after the drag and again after the next timer
    // tick, so that tick does not move it.
    EXPECT_NEAR (wmk::legacy::getParameter (product, 0), volume.normalise ((float) knob->getValue()), 1.0e-4f);
    kelvotest::pumpFor (120);
    EXPECT_NEAR (wmk::legacy::getParameter (product, 0), volume.normalise ((float) knob->getValue()), 1.0e-4f) << "after the next tick";
}

} // namespace

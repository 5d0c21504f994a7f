/*
 * Wraps a PushButton as a definition-bound control. The constructor subscribes to the definition's
 * "value", "enable" and "colour" and declares the attributes with their defaults. update() copies
 * those attributes onto the button, and buttonClicked writes the result back or sends a message.
 * Timed lamp effects go through the DelayedCallbacks base, whose ids are kept in flashId and
 * blinkId so a running blink can be found again or forgotten. The flash subscription lives in its
 * own handler object, which update() rebuilds only when the message name changes.
 */
#include "XciButton.h"

#include "wmk_plugin/store/ui_definition.h"

namespace wmk
{
namespace wmk
{

// The router may be null; then a click with a "message" sends nothing and no flash subscription is
// made.
XciButton::XciButton (const ObjConfig& c)
    : XmlComponentInterface (c), button (std::make_unique<PushButton>()), router (c.router)
{
    button->addListener (this);

    auto& d = getDefinition();
    d.subscribe ("value", [this] (const juce::var& v) { onValue (v); });
    d.subscribe ("enable", [this] (const juce::var& v) { onEnable (v); });
    d.subscribe ("colour", [this] (const juce::var& v) { onLedColour (v); });

    d.declareAttribute ("type", 1, "What style of button should we use?");
    d.declareAttribute ("led_style", 0, "What style of LED should we use?");
    d.declareAttribute ("message", juce::String(), "Specify the message that should be sent when this button is clicked, if any.");
    d.declareAttribute ("flash_on_message", juce::String(), "Specify a message that will cause this button to flash");
    d.declareAttribute ("trigger_on_mouse_down", false, "Like it says");
    d.declareAttribute ("toggle", true, "Clicking toggles state");
    d.declareAttribute ("increment", false, "Increment the value when the button is pressed");
    d.declareAttribute ("decrement", false, "Increment the value when the button is pressed");
    d.declareAttribute ("font", juce::String(), "Which font to use");
    d.declareAttribute ("flashes_red_when_off", false, {});
}

XciButton::~XciButton()
{
    // The flash handler is dropped first, so a message arriving during teardown cannot call
    // flash() on a half-destroyed button.
    subscriptions.reset();
    button->removeListener (this);
}

void XciButton::update()
{
    auto& d = getDefinition();
    const auto text = d.getProperty ("button_text").toString();
    // An empty "button_text" falls back to the definition's "name".
    button->setButtonText (text.isNotEmpty() ? text : d.getProperty ("name").toString());

    flashesRedWhenOff = (bool) d.getProperty ("flashes_red_when_off");
    button->shape = (int) d.getProperty ("type");
    button->repaint();
    message = d.getProperty ("message").toString();
    button->setClickingTogglesState ((bool) d.getProperty ("toggle"));
    button->lamp = (int) d.getProperty ("led_style");
    button->repaint();

    const auto colour = d.getProperty ("colour");

    // Only a string colour is handled here: it is trimmed and looked up by name, and an unknown
    // name gives red. Integer colours reach the lamp through the "colour" subscription in
    // onLedColour.
    if (colour.isString())
    {
        button->lampColour = juce::Colours::findColourForName (colour.toString().trim(), juce::Colours::red);
        button->repaint();
    }

    button->setTriggeredOnMouseDown ((bool) d.getProperty ("trigger_on_mouse_down"));

    const auto font = d.getProperty ("font").toString();

    if (font.isNotEmpty())
        button->font = juce::Font (font, 11.0f, juce::Font::plain);

    // A second subscription to the same name would flash twice per message.
    const auto flashName = d.getProperty ("flash_on_message").toString();

    // Comparing with flashMessage makes a repeated update() with the same name do nothing. A
    // changed or cleared name first drops the old handler, and an empty name leaves none.
    if (flashName != flashMessage)
    {
        subscriptions.reset();
        flashMessage = flashName;

        if (flashName.isNotEmpty() && router != nullptr)
        {
            subscriptions = std::make_unique<AutoMessageHandler<MessageRouterProxy>> (*router);
            subscriptions->addHandler (flashName, "Cause a flash of the button light", [this] (const Msg&) { flash(); });
        }
    }
}

void XciButton::buttonClicked (juce::Button*)
{
    auto& d = getDefinition();

    // The first matching rule wins: a non-empty "message" is sent and the value is left alone,
    // even when "toggle" or "increment" is also set.
    if (message.isNotEmpty())
    {
        if (router != nullptr)
            router->getRouter().sendMessage (message);
    }
    else if ((bool) d.getProperty ("toggle"))
    {
        // JUCE flips a toggling button's state before calling listeners, so the new state is
        // written: a click from off to on stores 1.0.
        d.setValue ("value", button->getToggleState() ? 1.0 : 0.0);
    }
    else if ((bool) d.getProperty ("increment"))
    {
        // The value is read as an int, so a stored 2.7 becomes 2 and the result is 3.
        d.setValue ("value", (int) d.getValue ("value") + 1);
    }
    else if ((bool) d.getProperty ("decrement"))
    {
        d.setValue ("value", (int) d.getValue ("value") - 1);
    }
}

void XciButton::flash()
{
    button->setToggleState (true, juce::dontSendNotification);
    // Each flash schedules a new callback that turns the lamp off flashMs later; flashId keeps
    // only the latest id.
    flashId = callAfterDelay ([this] { button->setToggleState (false, juce::dontSendNotification); }, flashMs, true);
}

void XciButton::stopBlink()
{
    // -1 marks that no blink is running; resetting it lets onValue start a new blink on the next
    // off value.
    if (blinkId != -1)
        forget (blinkId);

    blinkId = -1;
}

void XciButton::onValue (const juce::var& value)
{
    if ((bool) getDefinition().getProperty ("toggle"))
        button->setToggleState ((bool) value, juce::dontSendNotification);

    if (! flashesRedWhenOff)
        return;

    if ((bool) value)
    {
        // A true value ends any red blink and lights the lamp in the value's "colour" property. A
        // plain number or bool has no such property, so the empty name falls back to yellow.
        button->lampColour = juce::Colours::findColourForName (value.getProperty ("colour", {}).toString(),
                                                               juce::Colours::yellow);
        button->repaint();
        stopBlink();
        return;
    }

    // One blink at a time: a second "off" keeps the running one.
    if (blinkId == -1 || ! hasCallback (blinkId))
    {
        // The callback flips forcedOn on each run, so the red lamp goes between lit and dark while
        // the value stays off.
        blinkId = callAfterDelay ([this]
        {
            button->forcedOn = ! button->forcedOn;
            button->repaint();
        }, blinkMs, false);
    }

    // Every off value starts from red and forced on, whether or not a blink was already running.
    button->lampColour = juce::Colours::red;
    button->forcedOn = true;
    button->repaint();
}

void XciButton::onEnable (const juce::var& value)
{
    // Only the opacity changes; the button's enabled state is left as it is.
    button->setAlpha ((bool) value ? 1.0f : 0.5f);
}

void XciButton::onLedColour (const juce::var& value)
{
    // A void colour just clears forcedOn and leaves the lamp colour unchanged.
    if (value.isVoid())
    {
        button->forcedOn = false;
        button->repaint();
        return;
    }

    button->forcedOn = true;

    // An integer is taken as a 32-bit ARGB value, so 0xff00ff00 is opaque green. Anything else is
    // treated as a trimmed colour name, with white for unknown names.
    if (value.isInt() || value.isInt64())
        button->lampColour = juce::Colour ((juce::uint32) (juce::int64) value);
    else
        button->lampColour = juce::Colours::findColourForName (value.toString().trim(), juce::Colours::white);

    button->repaint();
}

} // namespace wmk
} // namespace wmk

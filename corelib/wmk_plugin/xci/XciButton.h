#pragma once

#include "DelayedCallbacks.h"
#include "PushButton.h"

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_plugin/common/XmlComponentInterface.h"

#include <memory>

namespace wmk
{
namespace wmk
{

/** The definition type "button": a lamp push button that, on a click, sends a message,
    toggles, increments or decrements its bound value (first rule that applies), can
    flash on a named message and can blink red while its value is off.

    update() may run again at any time: the flash subscription is replaced only when its
    name changes, and a running red blink is kept rather than doubled.
    Message thread only.
*/
class XciButton : public XmlComponentInterface,
                  public juce::Button::Listener,
                  public DelayedCallbacks
{
public:
    explicit XciButton (const ObjConfig& config);
    ~XciButton() override;

    juce::Component* getComponent() override   { return button.get(); }
    void update() override;

    void buttonClicked (juce::Button*) override;

    /** Lights the button and puts it out again 125 ms later. */
    void flash();

    PushButton& getButton() noexcept             { return *button; }
    int getBlinkId() const noexcept              { return blinkId; }
    int getFlashId() const noexcept              { return flashId; }

    static constexpr int flashMs = 125, blinkMs = 500;

private:
    void onValue (const juce::var& value);
    void onEnable (const juce::var& value);
    void onLedColour (const juce::var& value);
    void stopBlink();

    std::unique_ptr<PushButton> button;
    MessageRouterProxy* router = nullptr;
    juce::String message;
    bool flashesRedWhenOff = false;
    int blinkId = -1;
    int flashId = -1;
    juce::String flashMessage;
    std::unique_ptr<AutoMessageHandler<MessageRouterProxy>> subscriptions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XciButton)
};

} // namespace wmk
} // namespace wmk

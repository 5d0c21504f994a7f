/*
 * Shows "system/error" texts in a box whose visibility only its own message handling can change.
 * The guard flag is raised just around showMessage() and button clicks, so the box's own show and
 * hide calls pass while outside calls are overruled.
 */
#include "wmk_plugin/xci/XmlDialogBox.h"

namespace wmk
{
namespace wmk
{

void XmlDialogBox::TextDrivenBox::show (const juce::String& text)
{
    const juce::ScopedValueSetter<bool> own (ownChange, true);
    showMessage (text);
}

// While show() or a button click runs, the requested visibility passes through. Any other caller
// gets the box's own state instead, that is, shown exactly while a message is showing.
void XmlDialogBox::TextDrivenBox::setVisible (bool shouldBeVisible)
{
    // The common attributes may ask anything; the box shows exactly while a text does.
    juce::Component::setVisible (ownChange ? shouldBeVisible : isShowingMessage());
}

void XmlDialogBox::TextDrivenBox::buttonClicked (juce::Button* button)
{
    const juce::ScopedValueSetter<bool> own (ownChange, true);
    ::wmk::DialogBox::buttonClicked (button);
}

//==============================================================================
XmlDialogBox::XmlDialogBox (const ::wmk::ObjConfig& c)
    : ::wmk::XmlComponentInterface (c),
      handlers (*c.router)
{
    // ownChange is false here, so this resolves to whether a message is showing.
    dialog.setVisible (false);
}

XmlDialogBox::~XmlDialogBox() = default;

void XmlDialogBox::update()
{
    // Later update() calls return here, so a text never arrives twice through duplicate handlers.
    if (subscribed)
        return;

    subscribed = true;
    handlers.addHandler ("system/error", "display error messages", [this] (const ::wmk::Msg& m)
    {
        if (m.payload.isVoid())
            return;

        const auto text = m.payload.toString();

        if (text.isNotEmpty())
            dialog.show (text);
    });
}

} // namespace wmk
} // namespace wmk

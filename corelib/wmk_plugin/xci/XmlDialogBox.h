#pragma once

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_plugin/common/XmlComponentInterface.h"
#include "wmk_plugin/xci/DialogBox.h"

namespace wmk
{
namespace wmk
{

/** The definition-created box (type "errordialog") that shows every text the
    instance posts as "system/error", one after another with an "OK" button.

    Subscribes once, however often it is re-attached. Its visibility follows its texts
    only: hidden until the first text and shown while one is shown, whatever the
    common "visible" attribute says, so an empty box never covers the editor. An empty
    or void payload is ignored; any other payload is shown as text. Message thread.
*/
class XmlDialogBox : public ::wmk::XmlComponentInterface
{
public:
    explicit XmlDialogBox (const ::wmk::ObjConfig& config);
    ~XmlDialogBox() override;

    juce::Component* getComponent() override   { return &dialog; }
    void update() override;

    ::wmk::DialogBox& getDialog() noexcept     { return dialog; }

private:
    /** A dialog box that lets only its own text handling change its visibility. */
    class TextDrivenBox : public ::wmk::DialogBox
    {
    public:
        void show (const juce::String& text);
        void setVisible (bool shouldBeVisible) override;
        void buttonClicked (juce::Button*) override;

    private:
        bool ownChange = false;
    };

    ::wmk::AutoMessageHandler<::wmk::MessageRouterProxy> handlers;
    TextDrivenBox dialog;
    bool subscribed = false;

    JUCE_DECLARE_NON_COPYABLE (XmlDialogBox)
};

} // namespace wmk
} // namespace wmk

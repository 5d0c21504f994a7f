#pragma once

#include "wmk_plugin/common/XmlComponentInterface.h"
#include "wmk_plugin/xci/ModulationSources.h"

#include "wmk_core/messages/MessageRouterProxy.h"

#include <memory>

namespace wmk
{
namespace wmk
{

/** A modulation-source selector (type "mod_source"): a toggle showing the source's
    "name" in its colour that talks to the knobs' modulation rings through
    "notify/modchan", whose payload is one letter and a source name: "h" on hover,
    "d" when the mouse leaves, "s" when switched on and "c" when switched off. Any
    notice about another source switches this one off silently, and a drag from it
    carries "modchan" to the rings. It unsubscribes itself when deleted.
    Message thread only.
*/
class XmlModulationSource : public ::wmk::XmlComponentInterface,
                            public juce::Button::Listener,
                            public juce::MouseListener,
                            public ::wmk::WmkMessageHandler
{
public:
    explicit XmlModulationSource (const ::wmk::ObjConfig& config);
    ~XmlModulationSource() override;

    juce::Component* getComponent() override   { return button.get(); }
    void update() override;

    void buttonClicked (juce::Button*) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void handleMessage (const ::wmk::Msg&) override;

    ::wmk::ModulationSourceButton& getButton() noexcept   { return *button; }
    bool isHovering() const noexcept                      { return hovering; }

private:
    void send (const juce::String& letter);

    std::unique_ptr<::wmk::ModulationSourceButton> button;
    int modchanId = -1;
    bool hovering = false;

    JUCE_DECLARE_NON_COPYABLE (XmlModulationSource)
};

} // namespace wmk
} // namespace wmk

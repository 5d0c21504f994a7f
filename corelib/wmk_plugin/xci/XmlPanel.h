#pragma once

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_plugin/common/XmlComponentInterface.h"
#include "wmk_plugin/xci/PanelTab.h"

#include <memory>

namespace wmk
{
namespace wmk
{

class XmlMasterPanel;

/** A definition-created panel (type "panel"): a rounded, shaded frame (or two lines
    along its top) with a tab that carries its title and optional close button, lamp
    and on/off button bound to "panel_enabled". Nested objects become its children.

    Outside a master it controls its own visibility ("visible", "visible_message", the
    close button); inside one, the master's current tab decides. update() may run any
    number of times: the message is subscribed once per name, and the tab's buttons are
    made or deleted only when their attribute changes. Message thread only.
*/
class XmlPanel : public juce::Component,
                 public ::wmk::XmlComponentInterface
{
public:
    explicit XmlPanel (const ::wmk::ObjConfig& config);
    ~XmlPanel() override;

    juce::Component* getComponent() override   { return this; }
    void update() override;

    /** Inside a master the master re-applies its current tab instead. */
    void setVisible (bool shouldBeVisible) override;
    bool keyPressed (const juce::KeyPress&) override   { return false; }

    /** With a master the tab moves there; with null it comes back to the panel. */
    void setMaster (XmlMasterPanel* newMaster);
    XmlMasterPanel* getMaster() const noexcept   { return master; }

    PanelTab& getTab() noexcept                  { return tab; }
    const juce::Image& getTexture() const noexcept   { return texture; }
    int getRenderStyle() const noexcept          { return renderStyle; }
    bool isBeingDeleted() const noexcept         { return beingDeleted; }

    /** Rebuilds the dotted texture for the given size (empty for a zero size). */
    static juce::Image makeDottedTexture (int width, int height);

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void paintRenderStyle (juce::Graphics&);
    void watchEnabled();

    ::wmk::AutoMessageHandler<::wmk::MessageRouterProxy> handlers;
    XmlMasterPanel* master = nullptr;
    PanelTab tab;
    juce::Image texture;
    juce::DropShadower shadower;
    bool floating = false, topLineOnly = false, containerOnly = false, textureDotted = false;
    int renderStyle = 0;
    juce::String visibleMessage;
    std::unique_ptr<::wmk::AutoMessageHandler<::wmk::MessageRouterProxy>> visibleHandler;
    bool beingDeleted = false;
    bool watchingEnabled = false;

    JUCE_DECLARE_NON_COPYABLE (XmlPanel)
};

} // namespace wmk
} // namespace wmk

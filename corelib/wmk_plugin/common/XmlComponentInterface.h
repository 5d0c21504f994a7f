#pragma once

#include "wmk_plugin/common/ObjConfig.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace wmk
{

class ComponentDesigner;
class UiDefinition;

/** What every component built from the definition tree implements: it reads its
    attributes through its UiDefinition and is (re-)placed in its parent by
    addToParent, which runs again whenever a property of its "gui" node changes.

    update() may therefore run any number of times during a component's life and must
    tolerate that. Message thread only.
*/
class XmlComponentInterface
{
public:
    explicit XmlComponentInterface (const ObjConfig& config);
    virtual ~XmlComponentInterface();

    /** The component that shows the item (the object itself or a member). */
    virtual juce::Component* getComponent() = 0;

    /** Re-reads the node's attributes and applies them. */
    virtual void update() = 0;

    /** Removes the component from its current parent, updates it, adds it to the new
        parent (hidden until the common attributes say otherwise) and applies the common
        attributes. A component that already had a parent keeps its z-order index.
        A null parent (an editor being torn down) does nothing.
    */
    void addToParent (juce::Component* parent);

    /** Placement, tooltip, name, component id, enabled, visible and a fresh designer. */
    void applyCommonAttributes (juce::Component& component);

    const ObjConfig& getConfig() const noexcept      { return config; }
    UiDefinition& getDefinition() noexcept           { return *definition; }
    ComponentDesigner* getDesigner() const noexcept  { return designer.get(); }

protected:
    ObjConfig config;
    std::unique_ptr<UiDefinition> definition;

private:
    void createDesigner (juce::Component& component);

    std::unique_ptr<ComponentDesigner> designer;

    JUCE_DECLARE_NON_COPYABLE (XmlComponentInterface)
};

} // namespace wmk

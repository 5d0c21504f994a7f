#include "wmk_plugin/common/XmlComponentInterface.h"

#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/store/value_watchers.h"
#include "wmk_plugin/xci/ComponentDesigner.h"

namespace wmk
{

namespace
{
    juce::String callbackKeyFor (const XmlComponentInterface* item)
    {
        return "xci:" + juce::String::toHexString ((juce::pointer_sized_int) item);
    }
}

XmlComponentInterface::XmlComponentInterface (const ObjConfig& c)
    : config (c),
      definition (std::make_unique<UiDefinition> (c.definition))
{
    definition->declareAttribute ("visible", true, "Is component visible");
    definition->declareAttribute ("enabled", true, "Is component enabled");
    definition->declareAttribute ("name", "Unnamed", "Gui label or name of component");

    // Every edit of a "gui" property is applied at once. The current parent is read at
    // the time of the edit: during teardown it is gone and the edit is ignored.
    definition->addGuiChangeCallback (callbackKeyFor (this), [this]
    {
        if (auto* component = getComponent())
            addToParent (component->getParentComponent());
    });
}

XmlComponentInterface::~XmlComponentInterface()
{
    designer.reset();
    definition->removeGuiChangeCallback (callbackKeyFor (this));
    definition.reset();
}

void XmlComponentInterface::addToParent (juce::Component* parent)
{
    auto* component = getComponent();

    if (parent == nullptr || component == nullptr)
        return;

    int index = -1;

    if (auto* oldParent = component->getParentComponent())
    {
        if (oldParent == parent)
            index = parent->getIndexOfChildComponent (component);

        oldParent->removeChildComponent (component);
    }

    update();
    parent->addChildComponent (component, index);
    applyCommonAttributes (*component);
    definition->getWatchers().refreshAll();
}

void XmlComponentInterface::applyCommonAttributes (juce::Component& component)
{
    if (definition->hasPosition())
    {
        // A relative placement applied earlier would follow the parent again.
        component.setPositioner (nullptr);
        component.setBounds (definition->getRectangle());
    }
    else if (definition->hasBounds())
    {
        definition->getBounds().applyToComponent (component);
    }

    if (auto* tooltipClient = dynamic_cast<juce::SettableTooltipClient*> (&component))
        tooltipClient->setTooltip (definition->getTooltip());

    component.setName (definition->getName());
    component.setComponentID (definition->getComponentId());
    component.setEnabled ((bool) definition->getProperty ("enabled"));
    component.setVisible ((bool) definition->getProperty ("visible"));

    createDesigner (component);
}

void XmlComponentInterface::createDesigner (juce::Component& component)
{
    // The new overlay exists before the old one goes, so the two never share an address.
    std::unique_ptr<ComponentDesigner> fresh;

    if (config.router != nullptr)
    {
        fresh = std::make_unique<ComponentDesigner> (component, *this, *config.router);

        // A re-attach keeps the editor's designers in step.
        if (designer != nullptr && designer->isEditing())
            fresh->setEditing (true);
    }

    designer = std::move (fresh);
}

} // namespace wmk

/*
 * Runs an editing overlay for one component. A router handler flips the editing flag, and
 * setEditing() then inserts the overlay as a child covering the component or takes it out. While
 * the overlay is shown, a press puts the component in the properties window and records where it
 * started. Drags move the component by the pointer's travel on screen, and any key sends the
 * toggle to every designer through the router. paint() outlines the component, darkens and names
 * it under the mouse, and draws guides around siblings that share its x or y.
 */
#include "wmk_plugin/xci/ComponentDesigner.h"

#include "wmk_plugin/xci/ComponentPropertiesEditor.h"
#include "wmk_plugin/xci/ComponentPropertiesWindow.h"

namespace wmk
{

ComponentDesigner::ComponentDesigner (juce::Component& designed, XmlComponentInterface& owner, MessageRouterProxy& routerToUse)
    : router (routerToUse), handlers (routerToUse), component (designed), componentParent (designed.getParentComponent()), item (owner)
{
    // The handler flips the flag rather than setting it, so the overlays stay in step only while
    // they all start in the same state.
    handlers.addHandler ("system/toggle_edit_gui", "Enable or disable GUI editing", [this] (const Msg&)
    {
        editing = ! editing;
        setEditing();
    });

    setName (component.getName() + "-designer");
    // Keyboard focus is needed for keyPressed to end editing.
    setWantsKeyboardFocus (true);
}

ComponentDesigner::~ComponentDesigner()
{
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

void ComponentDesigner::setEditing (bool shouldEdit)
{
    editing = shouldEdit;
    setEditing();
}

void ComponentDesigner::setEditing()
{
    // If the component is hidden while editing is on, nothing changes: an overlay that is already
    // attached stays, and none is added.
    if (editing && component.isVisible())
    {
        setVisible (true);

        auto* slider = dynamic_cast<juce::Slider*> (&component);
        // On a vertical bar slider the overlay goes in front of the other children (index -1); on
        // anything else it goes at index 0, behind them.
        const bool onTop = slider != nullptr && slider->getSliderStyle() == juce::Slider::LinearBarVertical;

        // The overlay is added only when it is not yet a child, so repeated calls do not reorder
        // it.
        if (getParentComponent() != &component)
            component.addChildComponent (this, onTop ? -1 : 0);

        // The overlay covers the component's own area, so its coordinates match the component's.
        setBounds (component.getLocalBounds());
    }
    else if (! editing)
    {
        // The overlay is taken out of the component entirely; the next enable adds it back.
        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);
    }
}

void ComponentDesigner::mouseEnter (const juce::MouseEvent&)
{
    // Repaints so that paint() switches to the hover look.
    if (isMouseOver (true))
        repaint();
}

void ComponentDesigner::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void ComponentDesigner::mouseDown (const juce::MouseEvent&)
{
    // Each press gives the window a new editor for this component, and the window deletes the
    // previous owned content. getInstance creates the window on first use.
    if (auto* window = ComponentPropertiesWindow::getInstance())
        window->setContentOwned (new ComponentPropertiesEditor (component), true);

    // The parent and the start position are taken at the press, so a drag moves the component from
    // where it was then.
    componentParent = component.getParentComponent();
    dragStartX = component.getX();
    dragStartY = component.getY();
    dragging = true;
}

void ComponentDesigner::mouseDrag (const juce::MouseEvent& e)
{
    // Refreshed on each event, so the guides in paint() use the component's present parent.
    componentParent = component.getParentComponent();

    // The overlay moves with the component, so the distance is measured on screen.
    const auto offset = e.getScreenPosition() - e.getMouseDownScreenPosition();
    // A pointer 12 pixels right and 5 up from the press moves a component that started at (40, 40)
    // to (52, 35).
    component.setTopLeftPosition (dragStartX + juce::roundToInt ((float) offset.x),
                                  dragStartY + juce::roundToInt ((float) offset.y));
}

void ComponentDesigner::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

bool ComponentDesigner::keyPressed (const juce::KeyPress&)
{
    // Every overlay of the editor ends editing, not this one alone, so the next
    // Shift+Escape finds them all off.
    router.getRouter().sendMessage ("system/toggle_edit_gui");
    // Every key is consumed, so none reaches the editor while an overlay has focus.
    return true;
}

void ComponentDesigner::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds();

    if (isMouseOver (true))
    {
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
        g.setColour (juce::Colours::white);
        g.drawRect (area, 1);
        g.setFont (juce::Font (10.0f));
        g.drawText (component.getName(), area, juce::Justification::centred, false);
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
        g.drawRect (area, 1);
    }

    // With no parent, or with one that has gone (the pointer is a SafePointer), no guides are
    // drawn.
    if (componentParent == nullptr)
        return;

    // Guides for siblings aligned with the component, in the overlay's coordinates.
    g.setColour (juce::Colour (0xff008000).withAlpha ((juce::uint8) 0x40));

    for (auto* sibling : componentParent->getChildren())
    {
        if (sibling == &component)
            continue;

        // A sibling gets a guide when it shares the component's left edge or its top edge.
        if (sibling->getX() != component.getX() && sibling->getY() != component.getY())
            continue;

        auto bounds = sibling->getBounds().toFloat();

        // A transformed sibling's guide follows its transformed box, because that is where it
        // appears.
        if (sibling->isTransformed())
            bounds = bounds.transformedBy (sibling->getTransform());

        // Only the top-left corner is converted, and the size is kept as it is.
        const auto topLeft = getLocalPoint (componentParent.getComponent(), bounds.getTopLeft());
        g.drawRect (bounds.withPosition (topLeft), 2.0f);
    }
}

} // namespace wmk

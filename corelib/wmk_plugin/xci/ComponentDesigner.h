#pragma once

#include "wmk_core/messages/AutoMessageHandler.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

class XmlComponentInterface;

/** The overlay that lets the user drag a definition-created component while GUI
    editing is on ("system/toggle_edit_gui"), and shows it in the properties window
    when clicked. Changes act on the open editor only: nothing is written to the
    definition, the preset or any file.

    All designers of one editor stay in step: a key on an overlay toggles them all
    through the router, and a designer that replaces another (the component was
    re-attached) starts in its predecessor's state.

    Message thread only.
*/
class ComponentDesigner : public juce::Component
{
public:
    ComponentDesigner (juce::Component& designed, XmlComponentInterface& owner, MessageRouterProxy& router);
    ~ComponentDesigner() override;

    bool isEditing() const noexcept   { return editing; }

    /** Sets the editing state and applies it (a re-made designer carries on). */
    void setEditing (bool shouldEdit);

    /** Shows the overlay over a visible component (behind its children, or in front on
        a vertical bar slider), or removes it.
    */
    void setEditing();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;

private:
    bool editing = false;
    bool dragging = false;
    int dragStartX = 0, dragStartY = 0;
    MessageRouterProxy& router;
    AutoMessageHandler<MessageRouterProxy> handlers;
    juce::Component& component;
    juce::Component::SafePointer<juce::Component> componentParent;
    XmlComponentInterface& item;

    JUCE_DECLARE_NON_COPYABLE (ComponentDesigner)
};

} // namespace wmk

#pragma once

#include "wmk_core/messages/AutoMessageHandler.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

/** The overlay that lets the user drag a definition-created component while GUI
    editing is on ("system/toggle_edit_gui"). Changes act on the open editor only:
    nothing is written to the definition, the preset or any file.

    Message thread only.
*/
class ComponentDesigner : public juce::Component
{
public:
    ComponentDesigner (juce::Component& designed, MessageRouterProxy& router);
    ~ComponentDesigner() override;

    bool isEditing() const noexcept   { return editing; }

    /** Shows the overlay over a visible component (behind its children, or in front on
        a vertical bar slider), or removes it.
    */
    void setEditing();

    /** Sets the state and applies it (a re-made designer carries on its predecessor's). */
    void setEditing (bool shouldEdit);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    /** Any key ends editing in every designer of the editor. */
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;

private:
    bool editing = false;
    int dragStartX = 0, dragStartY = 0;
    AutoMessageHandler<MessageRouterProxy> handlers;
    MessageRouterProxy& messageRouter;
    juce::Component& component;
    juce::Component::SafePointer<juce::Component> componentParent;

    JUCE_DECLARE_NON_COPYABLE (ComponentDesigner)
};

} // namespace wmk

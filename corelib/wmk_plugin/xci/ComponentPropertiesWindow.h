#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

/** The one floating "Properties" window of the process, in which the designer shows
    the name, size and position of the component last clicked.

    Created on first use and deleted by its close button; the next use creates a new
    one at (200, 200). It outlives editors, so an editor that closes calls closeFor()
    first. Message thread only.
*/
class ComponentPropertiesWindow : public juce::DocumentWindow
{
public:
    /** The window, created (on the desktop, in front) when there is none. */
    static ComponentPropertiesWindow* getInstance();

    /** The window if one exists; creates nothing. */
    static ComponentPropertiesWindow* getInstanceIfExists() noexcept;

    /** Deletes the window when it shows a component inside editor (or editor itself). */
    static void closeFor (juce::Component& editor);

    ~ComponentPropertiesWindow() override;

    void closeButtonPressed() override;

private:
    ComponentPropertiesWindow();

    JUCE_DECLARE_NON_COPYABLE (ComponentPropertiesWindow)
};

} // namespace wmk

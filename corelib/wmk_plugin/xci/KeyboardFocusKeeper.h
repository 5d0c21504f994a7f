#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

/** Keeps the keys in a box's text field while the box is open.

    A window that regains the window system's focus hands it back to whatever held it
    when the window lost it: after a menu, that is the list or button the menu came
    from, not the field of the box the menu's choice opened. Taking the keys makes the
    field what the window remembers; while it is active, the keeper also brings the
    focus back to the field whenever it moves to another part of the same window
    without a mouse button down. A click elsewhere, or a move inside the box (Tab), is
    the user's and stays. Only the keeper activated last acts, so two open boxes never
    pass the focus back and forth.

    Message thread only.
*/
class KeyboardFocusKeeper : private juce::FocusChangeListener
{
public:
    KeyboardFocusKeeper (juce::Component& box, juce::Component& field);
    ~KeyboardFocusKeeper() override;

    /** Starts keeping the keys (and takes them now, bringing the window's focus to
        the box first), or stops. */
    void setActive (bool shouldBeActive);
    bool isActive() const noexcept   { return active; }

    /** Gives the field the keys when the box shows. */
    void takeKeys();

private:
    void globalFocusChanged (juce::Component* focused) override;

    juce::Component& box;
    juce::Component& field;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE (KeyboardFocusKeeper)
};

} // namespace wmk

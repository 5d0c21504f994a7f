#include "KeyboardFocusKeeper.h"

#include <algorithm>
#include <vector>

namespace wmk
{

namespace
{
    /** The active keepers, the last activated last. */
    std::vector<KeyboardFocusKeeper*>& activeKeepers()
    {
        static std::vector<KeyboardFocusKeeper*> keepers;
        return keepers;
    }
}

KeyboardFocusKeeper::KeyboardFocusKeeper (juce::Component& b, juce::Component& f)
    : box (b), field (f)
{
}

KeyboardFocusKeeper::~KeyboardFocusKeeper()
{
    setActive (false);
}

void KeyboardFocusKeeper::setActive (bool shouldBeActive)
{
    auto& keepers = activeKeepers();
    auto& desktop = juce::Desktop::getInstance();

    if (shouldBeActive)
    {
        if (! active)
        {
            active = true;
            keepers.push_back (this);
            desktop.addFocusChangeListener (this);
        }
        takeKeys();
        return;
    }

    if (active)
    {
        active = false;
        keepers.erase (std::remove (keepers.begin(), keepers.end(), this), keepers.end());
        desktop.removeFocusChangeListener (this);
    }
}

void KeyboardFocusKeeper::takeKeys()
{
    if (! box.isShowing())
        return;

    // A component's grab is ignored while its window has no focus.
    auto* peer = box.getPeer();
    if (peer != nullptr && ! peer->isFocused())
        peer->grabFocus();

    field.grabKeyboardFocus();

    // A focus event still on its way would hand the keys back to what held them when
    // the window last lost the focus, and keys that come with it would follow them
    // before any listener could act. Passing the window's focus out and in while the
    // field holds the keys makes the field what the window remembers.
    if (peer != nullptr && field.hasKeyboardFocus (false) && peer->getLastFocusedSubcomponent() != &field)
    {
        peer->handleFocusLoss();
        peer->handleFocusGain();
    }
}

void KeyboardFocusKeeper::globalFocusChanged (juce::Component* focused)
{
    if (activeKeepers().empty() || activeKeepers().back() != this)
        return;

    // Moved by the window system or a restoring peer, not by the user's click or Tab.
    if (focused == nullptr || ! box.isShowing() || focused == &box || box.isParentOf (focused)
        || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
        || focused->getTopLevelComponent() != box.getTopLevelComponent())
        return;

    takeKeys();
}

} // namespace wmk

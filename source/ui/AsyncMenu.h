#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Shows the menu at the target without waiting and hands the result to the handler,
    called as handler (target, result), only if the target still exists then: a menu
    can outlive the view that opened it, for example when the editor closes.

    Message thread only.
*/
template <typename ComponentType, typename Handler>
void showMenuFor (juce::PopupMenu menu, ComponentType& target, Handler handler)
{
    juce::Component::SafePointer<ComponentType> safeTarget (&target);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [safeTarget, handler] (int result)
                        {
                            if (auto* t = safeTarget.getComponent())
                                handler (*t, result);
                        });
}

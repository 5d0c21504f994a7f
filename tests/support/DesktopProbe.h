#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Whether JUCE's desktop exists, without making it (asking Desktop::getInstance() would).
// JUCE keeps the pointer private; an explicit instantiation may name it. Include this in
// one source file of a test program only.
namespace kelvotest
{
    juce::Desktop** desktopInstanceSlot();

    template <juce::Desktop** Slot>
    struct DesktopInstanceAccess
    {
        friend juce::Desktop** desktopInstanceSlot() { return Slot; }
    };

    template struct DesktopInstanceAccess<&juce::Desktop::instance>;

    inline bool desktopExists()   { return *desktopInstanceSlot() != nullptr; }
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kelvotest
{
    /** Moves the X server's pointer from a client of its own, as a user's mouse moves
        it, so that windows see real enter, move and exit events. Message thread only.
    */
    class RealPointer
    {
    public:
        RealPointer();
        ~RealPointer();

        bool isAvailable() const noexcept   { return display != nullptr; }

        /** Moves the pointer to a screen position, and again until arrived() holds (a
            move before the window is mapped goes unnoticed); false after about 5 s. */
        bool moveUntil (juce::Point<int> screen, const std::function<bool()>& arrived);

    private:
        void* display = nullptr;

        JUCE_DECLARE_NON_COPYABLE (RealPointer)
    };
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kelvotest
{
    /** Hands events that reached the application but wait unread in its X queue to its
        message loop, as the next event of a busy desktop would. Message thread only. */
    void dispatchQueuedEvents();

    /** Moves the X server's pointer from a client of its own, as a user's mouse moves
        it, so that windows see real enter, move and exit events; clicks and keys go
        through the server's test extension, to whichever window is under the pointer
        or holds the server's keyboard focus, as a user's would. Message thread only.
    */
    class RealPointer
    {
    public:
        RealPointer();
        ~RealPointer();

        bool isAvailable() const noexcept   { return display != nullptr; }

        /** Moves the pointer to a screen position, and again until arrived() holds (a
            move before the window is mapped goes unnoticed); false after 20 s. */
        bool moveUntil (juce::Point<int> screen, const std::function<bool()>& arrived);

        /** Runs the message loop until done() holds, the pointer moving a pixel to and
            fro where it is, as a resting hand moves it; false after 20 s. Events that
            reached the application but wait unread in its X queue are handed to its loop
            meanwhile, as the next event of a busy desktop would. */
        bool waitUntil (const std::function<bool()>& done);

        /** Moves the pointer to a screen position, then presses and releases a button
            there (1 left, 3 right). False when the server cannot do it. */
        bool click (juce::Point<int> screen, int button = 1);

        /** Presses and releases the keys that type the text (letters, digits, space and
            the US keyboard's punctuation; Shift where the character needs it). */
        bool type (const juce::String& text);

        /** Presses and releases one key by its X name ("Return", "Escape", "a"), with
            Control held when asked. */
        bool press (const char* keyName, bool withControl = false);

    private:
        bool hasTestExtension() const;
        bool pressKeysym (unsigned long keysym, bool withControl = false);

        void* display = nullptr;

        JUCE_DECLARE_NON_COPYABLE (RealPointer)
    };
}

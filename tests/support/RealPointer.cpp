// JUCE's own X connection, whose queue the waits below look into.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "RealPointer.h"

#include "JuceTestEnvironment.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace kelvotest
{
    namespace
    {
        Display* asDisplay (void* d) noexcept { return static_cast<Display*> (d); }

    }

    void dispatchQueuedEvents()
    {
        // JUCE's loop reads its X connection only when the socket turns readable. Events
        // that came in while one of its requests waited for a reply were read with that
        // reply into Xlib's queue, and wait there for the next event to wake the loop.
        auto* app = juce::XWindowSystem::getInstance()->getDisplay();
        if (app != nullptr && XEventsQueued (app, QueuedAlready) > 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (app));
    }

    RealPointer::RealPointer() : display (XOpenDisplay (nullptr)) {}

    RealPointer::~RealPointer()
    {
        if (display != nullptr)
            XCloseDisplay (asDisplay (display));
    }

    bool RealPointer::moveUntil (juce::Point<int> screen, const std::function<bool()>& arrived)
    {
        auto* d = asDisplay (display);
        if (d == nullptr)
            return false;

        // A hang bound: a loaded machine may take seconds to show a window.
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        for (int attempt = 0; juce::Time::getMillisecondCounter() < end; ++attempt)
        {
            // A pixel's jitter, so that a repeated move is a move.
            XWarpPointer (d, 0, DefaultRootWindow (d), 0, 0, 0, 0, screen.x + attempt % 2, screen.y);
            XFlush (d);

            dispatchQueuedEvents();
            if (pumpUntil (arrived, 50))
                return true;
        }
        return false;
    }

    bool RealPointer::waitUntil (const std::function<bool()>& done)
    {
        auto* d = asDisplay (display);
        if (d == nullptr)
            return false;

        Window root = 0, child = 0;
        int x = 0, y = 0, inWindowX = 0, inWindowY = 0;
        unsigned int buttons = 0;
        XQueryPointer (d, DefaultRootWindow (d), &root, &child, &x, &y, &inWindowX, &inWindowY, &buttons);
        return moveUntil ({ x, y }, done);
    }

    bool RealPointer::hasTestExtension() const
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        return display != nullptr && XTestQueryExtension (asDisplay (display), &eventBase, &errorBase, &major, &minor);
    }

    bool RealPointer::click (juce::Point<int> screen, int button)
    {
        if (! hasTestExtension())
            return false;

        auto* d = asDisplay (display);
        XTestFakeMotionEvent (d, -1, screen.x, screen.y, CurrentTime);
        XTestFakeButtonEvent (d, (unsigned int) button, True, CurrentTime);
        XTestFakeButtonEvent (d, (unsigned int) button, False, CurrentTime);
        XFlush (d);
        return true;
    }

    bool RealPointer::pressKeysym (unsigned long keysym, bool withControl)
    {
        auto* d = asDisplay (display);
        const auto code = XKeysymToKeycode (d, (KeySym) keysym);
        if (code == 0)
            return false;

        // The key's second level needs Shift held ("A", "_").
        const bool shifted = XkbKeycodeToKeysym (d, code, 0, 0) != (KeySym) keysym;
        const auto shift = XKeysymToKeycode (d, XK_Shift_L);
        const auto control = XKeysymToKeycode (d, XK_Control_L);

        if (withControl)
            XTestFakeKeyEvent (d, control, True, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent (d, shift, True, CurrentTime);
        XTestFakeKeyEvent (d, code, True, CurrentTime);
        XTestFakeKeyEvent (d, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent (d, shift, False, CurrentTime);
        if (withControl)
            XTestFakeKeyEvent (d, control, False, CurrentTime);
        return true;
    }

    bool RealPointer::type (const juce::String& text)
    {
        if (! hasTestExtension())
            return false;

        for (auto c : text)
        {
            // Latin-1 characters are their own keysyms.
            if (c < 0x20 || c > 0xff || ! pressKeysym ((unsigned long) c))
                return false;
        }

        XFlush (asDisplay (display));
        return true;
    }

    bool RealPointer::press (const char* keyName, bool withControl)
    {
        if (! hasTestExtension())
            return false;

        const auto keysym = XStringToKeysym (keyName);
        if (keysym == NoSymbol || ! pressKeysym (keysym, withControl))
            return false;

        XFlush (asDisplay (display));
        return true;
    }
}

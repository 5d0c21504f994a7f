// A bare Xvfb has no window manager, so atoms such as WM_PROTOCOLS do not exist yet
// and JUCE, which only looks them up, fails to create a desktop window. Interning
// them before JUCE connects stands in for the window manager a user always has.
// The connection stays open so that the server does not reset and forget them, and is
// held where a leak check sees it.

#include <X11/Xlib.h>

namespace
{
    struct WindowManagerAtoms
    {
        WindowManagerAtoms() : display (XOpenDisplay (nullptr))
        {
            if (display != nullptr)
            {
                const char* names[] = {
                    "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                    "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                    "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_ALLOWED_ACTIONS",
                    "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_WIN_HINTS", "KWM_WIN_DECORATION",
                    "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE",
                };

                for (auto* name : names)
                    XInternAtom (display, name, False);

                XSync (display, False);
            }
        }

        Display* const display;
    };

    const WindowManagerAtoms atoms;
}

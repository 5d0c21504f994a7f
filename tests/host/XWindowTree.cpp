/*
 * Wraps one connection to the X display named by the environment, opened on construction and
 * closed on destruction, so tests can see which child windows are shown, read a window's size and
 * click inside it. Every query first checks that the connection opened and the window is non-zero,
 * and otherwise gives an empty list, an empty Size or false.
 */
#include "XWindowTree.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
    Display* asDisplay (void* d) noexcept { return static_cast<Display*> (d); }
}

XWindowTree::XWindowTree() : display (XOpenDisplay (nullptr)) {}

XWindowTree::~XWindowTree()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

std::vector<unsigned long> XWindowTree::shownChildrenOf (unsigned long window) const
{
    std::vector<unsigned long> result;
    if (display == nullptr || window == 0)
        return result;

    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    // A window that has just gone answers BadWindow, which the test program's handler
    // ignores; the query then simply reports failure.
    if (XQueryTree (asDisplay (display), (Window) window, &root, &parent, &children, &count) == 0)
        return result;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};
        // Only children whose attributes can be read and whose map state is IsViewable are kept,
        // so unmapped children and those with an unmapped ancestor are left out.
        if (XGetWindowAttributes (asDisplay (display), children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            result.push_back (children[i]);
    }

    if (children != nullptr)
        XFree (children);

    return result;
}

XWindowTree::Size XWindowTree::sizeOf (unsigned long window) const
{
    XWindowAttributes attributes {};
    if (display == nullptr || window == 0 || XGetWindowAttributes (asDisplay (display), (Window) window, &attributes) == 0)
        return {};

    return { attributes.width, attributes.height };
}

bool XWindowTree::clickAt (unsigned long window, int x, int y, int clicks) const
{
    if (display == nullptr || window == 0)
        return false;

    auto* d = asDisplay (display);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (! XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor))
        return false;

    Window child = 0;
    int rootX = 0, rootY = 0;
    // XTest motion events take screen coordinates, so the window-relative point is moved onto the
    // root window first; screen -1 means the current screen.
    if (! XTranslateCoordinates (d, (Window) window, DefaultRootWindow (d), x, y, &rootX, &rootY, &child))
        return false;

    XTestFakeMotionEvent (d, -1, rootX, rootY, CurrentTime);

    for (int i = 0; i < clicks; ++i)
    {
        // Each click is a press then a release of button 1, so clicks of 2 sends four button
        // events.
        XTestFakeButtonEvent (d, 1, True, CurrentTime);
        XTestFakeButtonEvent (d, 1, False, CurrentTime);
    }

    // Without the flush the fake events could stay in Xlib's output buffer until a later request.
    XFlush (d);
    return true;
}


#pragma once

#include <vector>

/** A connection of the test's own to the X server, to read the window tree that the
    host and the plug-ins (each over their own connection) have built. Windows are
    plain X ids, so that X11's macros stay out of the tests that use it.

    Any thread; one object per thread.
*/
class XWindowTree
{
public:
    XWindowTree();
    ~XWindowTree();

    struct Size
    {
        int width = 0, height = 0;
        bool operator== (const Size& other) const noexcept { return width == other.width && height == other.height; }
    };

    bool isConnected() const noexcept   { return display != nullptr; }

    /** The direct children of a window that are shown, bottom first; none when the
        window is 0 or gone. */
    std::vector<unsigned long> shownChildrenOf (unsigned long window) const;

    /** The window's size as the server has it; 0 x 0 when it is gone. */
    Size sizeOf (unsigned long window) const;

    /** Presses and releases the left button clicks times at a point of the window, as a
        user's mouse does (through the server's test extension, so the click reaches
        whichever window is under that point). False when the server cannot do it. */
    bool clickAt (unsigned long window, int x, int y, int clicks) const;

private:
    void* display = nullptr;

    XWindowTree (const XWindowTree&) = delete;
    XWindowTree& operator= (const XWindowTree&) = delete;
};

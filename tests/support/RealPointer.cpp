#include "RealPointer.h"

#include "JuceTestEnvironment.h"

#include <X11/Xlib.h>

namespace kelvotest
{
    RealPointer::RealPointer() : display (XOpenDisplay (nullptr)) {}

    RealPointer::~RealPointer()
    {
        if (display != nullptr)
            XCloseDisplay (static_cast<Display*> (display));
    }

    bool RealPointer::moveUntil (juce::Point<int> screen, const std::function<bool()>& arrived)
    {
        auto* d = static_cast<Display*> (display);
        if (d == nullptr)
            return false;

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            // A pixel's jitter, so that a repeated move is a move.
            XWarpPointer (d, 0, DefaultRootWindow (d), 0, 0, 0, 0, screen.x + attempt % 2, screen.y);
            XFlush (d);

            if (pumpUntil (arrived, 50))
                return true;
        }
        return false;
    }
}

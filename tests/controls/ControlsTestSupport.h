#pragma once

#include <support/UiTestSupport.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace controlstest
{

/** A synthetic mouse event on c at pos, the press having been at down. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> down = {},
                                 juce::ModifierKeys mods = {}, int clicks = 1, bool dragged = false)
{
    const auto time = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, time, down, time, clicks, dragged);
}

/** The colour of one pixel of image. */
inline juce::Colour pixel (const juce::Image& image, int x, int y)   { return image.getPixelAt (x, y); }

/** True when the colours' channels are within tolerance of each other. */
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

} // namespace controlstest

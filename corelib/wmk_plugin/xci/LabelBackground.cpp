/*
 * Paints a rounded strip inset 7 pixels sideways and 4 vertically, squaring either end out to the
 * component's edge so neighbours join; it ignores the mouse so clicks pass through.
 */
#include "LabelBackground.h"

namespace wmk
{
namespace wmk
{

LabelBackground::LabelBackground (juce::Colour colourToUse, bool squareRightEnd, bool squareLeftEnd)
    : colour (colourToUse), squareRight (squareRightEnd), squareLeft (squareLeftEnd)
{
    setInterceptsMouseClicks (false, false);
}

void LabelBackground::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (colour);
    g.fillRoundedRectangle (7.0f, 4.0f, w - 14.0f, h - 8.0f, 5.0f);

    if (squareRight)
        g.fillRect (14.0f, 4.0f, w - 14.0f, h - 8.0f);

    if (squareLeft)
        g.fillRect (0.0f, 4.0f, 14.0f, h - 8.0f);
}

} // namespace wmk
} // namespace wmk

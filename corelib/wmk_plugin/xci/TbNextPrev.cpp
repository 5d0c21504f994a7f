/*
 * Draws a filled left or right arrow in the item's text colour in place of text, and runs the
 * action on click.
 */
#include "wmk_plugin/xci/TbNextPrev.h"

#include "wmk_plugin/xci/SmallButtons.h"

namespace wmk
{
namespace wmk
{

TbNextPrev::TbNextPrev (juce::Component& ownerBar, int itemSlot, bool left, Action action)
    : TbItem (ownerBar, itemSlot, {}, std::move (action)),
      pointsLeft (left)
{
    // The button text stays empty; only the component name is set.
    setName (left ? "Previous" : "Next");
}

juce::Rectangle<float> TbNextPrev::getArrowArea() const noexcept
{
    // Height 24 and width 40 give a 16-pixel square at (12, 4).
    const auto side = (float) juce::jmax (getHeight() - 8, 0);
    return { ((float) getWidth() - side) * 0.5f, 4.0f, side, side };
}

void TbNextPrev::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    paintItemBackground (g);
    g.setColour (getTextColour (shouldDrawButtonAsHighlighted));
    g.fillPath (::wmk::createArrowPath (pointsLeft ? 2 : 3, getArrowArea()));
}

} // namespace wmk
} // namespace wmk

/*
 * Paints a top-bar item's background: a dark rounded tile inset half a pixel, with a thin light
 * outline drawn only while hovered.
 */
#include "TbItem.h"

void TbItem::paintTile (juce::Graphics& g, const juce::Button& item)
{
    const juce::Rectangle<float> tile (0.5f, 0.5f,
                                       juce::jmax ((float) item.getWidth() - 1.0f, 0.0f),
                                       juce::jmax ((float) item.getHeight() - 1.0f, 0.0f));
    g.setColour (juce::Colour (tileColour));
    g.fillRoundedRectangle (tile, 3.0f);

    if (item.isOver())
    {
        g.setColour (juce::Colour (outlineColour));
        g.drawRoundedRectangle (tile, 3.0f, 1.0f);
    }
}

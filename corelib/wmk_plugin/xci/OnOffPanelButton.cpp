/*
 * Paints the toggle as a circle inset by one pixel, with a slightly darker 1.5-pixel rim; clicks
 * flip the toggle state, and that state picks the fill colour.
 */
#include "wmk_plugin/xci/OnOffPanelButton.h"

namespace wmk
{
namespace wmk
{

OnOffPanelButton::OnOffPanelButton() : juce::Button ("OnOffPanelButton")
{
    setClickingTogglesState (true);
}

void OnOffPanelButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto colour = getToggleState() ? juce::Colour (0xffffff00) : juce::Colour (0xff202020);
    const auto area = getLocalBounds().toFloat().reduced (1.0f);

    g.setColour (colour);
    g.fillEllipse (area);
    g.setColour (colour.withMultipliedBrightness (0.8f));
    g.drawEllipse (area, 1.5f);
}

} // namespace wmk
} // namespace wmk

/*
 * Gives each top-bar item its shared bold font, its click action and flat painting: paintButton
 * calls the two overridable hooks, then draws the text centred in the inset area.
 */
#include "wmk_plugin/xci/TbItem.h"

#include "wmk_plugin/xci/LookAndFeelWM.h"

namespace wmk
{
namespace wmk
{

TbItem::TbItem (juce::Component& ownerBar, int itemSlot, const juce::String& itemText, Action action)
    : juce::Button (itemText),
      owner (ownerBar),
      font (::wmk::LookAndFeelWM::getBoldFont()),
      onClick (std::move (action)),
      slot (itemSlot)
{
    setButtonText (itemText);
}

TbItem::~TbItem() = default;

void TbItem::clicked (const juce::ModifierKeys& modifiers)
{
    // An empty action, as TbLogo and TbName pass, makes clicks do nothing.
    if (onClick)
        onClick (modifiers);
}

void TbItem::paintItemBackground (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

juce::Colour TbItem::getTextColour (bool mouseOver) const
{
    const auto colour = juce::Colour (mouseOver ? hoverTextColour : textColour);
    // Highlighting raises brightness by half, capped at 1: a shade of brightness 0.6 becomes 0.9.
    return highlighted ? colour.withBrightness (juce::jmin (1.0f, colour.getBrightness() * 1.5f)) : colour;
}

void TbItem::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    paintItemBackground (g);
    g.setColour (getTextColour (shouldDrawButtonAsHighlighted));
    g.setFont (font);
    g.drawText (getButtonText(), getTextArea(), juce::Justification::centred, false);
}

} // namespace wmk
} // namespace wmk

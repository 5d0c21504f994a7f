/*
 * Paints a fixed caption in place of the button text, always in the plain text colour because
 * hover is ignored; clicks do nothing.
 */
#include "wmk_plugin/xci/TbLogo.h"

namespace wmk
{
namespace wmk
{

TbLogo::TbLogo (juce::Component& ownerBar, int itemSlot)
    : TbItem (ownerBar, itemSlot, "Logo", {})
{
}

void TbLogo::paintButton (juce::Graphics& g, bool, bool)
{
    paintItemBackground (g);
    g.setColour (getTextColour (false));
    g.setFont (font);
    g.drawText ("Quillmart | WembrikAudio", getTextArea(), juce::Justification::centred, false);
}

} // namespace wmk
} // namespace wmk

/*
 * Shows a preset name that brightens when it changes and fades back under its own timer.
 */
#include "wmk_plugin/xci/TbName.h"

namespace wmk
{
namespace wmk
{

TbName::TbName (juce::Component& ownerBar, int itemSlot)
    : TbItem (ownerBar, itemSlot, "Name", {})
{
}

TbName::~TbName()
{
    stopTimer();
}

void TbName::setName (const juce::String& newName)
{
    if (newName != shownName)
    {
        shownName = newName;
        startTimer (50);
        flash = 1.4f;
    }

    // Repaints even when the name is unchanged.
    repaint();
}

void TbName::timerCallback()
{
    // Each tick multiplies flash by 0.96; from 1.4 it first drops below 1 on the ninth tick (1.4 x
    // 0.96^9 is about 0.97), then snaps to 1.
    flash *= 0.96f;

    if (flash < 1.0f)
    {
        stopTimer();
        flash = 1.0f;
    }

    repaint();
}

void TbName::paintButton (juce::Graphics& g, bool, bool)
{
    paintItemBackground (g);
    const juce::Colour base (textColour);
    g.setColour (base.withBrightness (juce::jmin (1.0f, base.getBrightness() * flash)));
    g.setFont (font);
    g.drawText (shownName, getTextArea(), juce::Justification::centred, true);
}

} // namespace wmk
} // namespace wmk

/*
 * Draws a modulation drop target and accepts only "modchan" drags. A drop clicks the button so its
 * listeners run, and a one-shot 350 ms timer then broadcasts the channel change through the
 * router, if one was given.
 */
#include "ModRingLabel.h"

#include "ModulationSources.h"

#include "wmk_core/messages/MessageRouterProxy.h"

namespace wmk
{
namespace wmk
{

ModRingLabel::ModRingLabel (MessageRouterProxy* routerToUse)
    : juce::Button ({}), router (routerToUse)
{
}

ModRingLabel::~ModRingLabel()
{
    stopTimer();
}

void ModRingLabel::paintButton (juce::Graphics& g, bool, bool)
{
    g.fillAll (juce::Colour (0xbf000000));
    const auto c = isMouseOver() ? colour : colour.withAlpha ((juce::uint8) 0xcc);
    g.setColour (c);
    g.drawRect (getLocalBounds(), 1);
    g.setFont (11.0f);
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

bool ModRingLabel::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString() == "modchan";
}

void ModRingLabel::itemDropped (const SourceDetails&)
{
    // triggerClick posts the click rather than running it here.
    triggerClick();
    startTimer (350);
}

void ModRingLabel::timerCallback()
{
    // Stopping first makes the timer fire once per drop.
    stopTimer();

    // With a null router the notification is skipped.
    if (router != nullptr)
        notifyModulationChannelChanged (router->getRouter());
}

} // namespace wmk
} // namespace wmk

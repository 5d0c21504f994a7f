/*
 * A play/stop toggle for one saved clip that keeps no play state of its own: on each paint and
 * each click it asks the owning list whether its file is being auditioned, and it starts or stops
 * the audition through that list.
 */
#include "PlaybackButton.h"
#include "SavedSamplesComponent.h"

#include "wmk_plugin/xci/EmbeddedResources.h"
#include "wmk_plugin/xci/LookColours.h"

PlaybackButton::PlaybackButton (juce::File f, SavedSamplesComponent& o)
    : juce::Button ("Audition Button"), file (std::move (f)), owner (o)
{
    addListener (this);
}

PlaybackButton::~PlaybackButton()
{
    removeListener (this);
}

juce::juce_wchar PlaybackButton::getGlyph() const noexcept
{
    return owner.isAuditioned (file) ? stopGlyph : playGlyph;
}

void PlaybackButton::paintButton (juce::Graphics& g, bool, bool)
{
    g.setColour (wmk::LookColours::label);
    wmk::drawIconGlyph (g, getGlyph(), getLocalBounds().toFloat().reduced (2.0f));
}

void PlaybackButton::buttonClicked (juce::Button*)
{
    if (owner.isAuditioned (file))
        owner.stopAudition();
    else
        owner.startAudition (file);
}

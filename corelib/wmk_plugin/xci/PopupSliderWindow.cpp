/*
 * Hosts the caller's slider in a desktop window that uses the look's menu-window flags and is
 * marked temporary. The destructor detaches the slider, which the caller still owns. The
 * background is a translucent panel colour.
 */
#include "PopupSliderWindow.h"

#include "LookColours.h"

namespace wmk
{

PopupSliderWindow::PopupSliderWindow (juce::Slider& sliderToShow) : slider (sliderToShow)
{
    setOpaque (false);
    addAndMakeVisible (slider);
    addToDesktop (getLookAndFeel().getMenuWindowFlags()
                  | juce::ComponentPeer::windowIsTemporary
                  | juce::ComponentPeer::windowIgnoresKeyPresses);
}

PopupSliderWindow::~PopupSliderWindow()
{
    removeChildComponent (&slider);
}

void PopupSliderWindow::paint (juce::Graphics& g)
{
    g.fillAll (LookColours::panel.withAlpha ((juce::uint8) 0xb2));
}

} // namespace wmk

/*
 * Defines the start-up values of the shared colours, and resetToDefaults() assigns the same values
 * again. panel and panelDark both come from one file-local start colour, so the default panel and
 * its darker variant stay matched. A change to any start value must be made in both the
 * definitions and resetToDefaults().
 */
#include "LookColours.h"

namespace wmk
{

namespace
{
    const juce::Colour startPanel { 0xff2e2d2c };
}

juce::Colour LookColours::label          { 0xffc0c0c0 };
juce::Colour LookColours::labelHighlight { 0xffe0e0e0 };
juce::Colour LookColours::shade          { 0xff201010 };
juce::Colour LookColours::accent         { 0xff884c4f };
juce::Colour LookColours::panel          { startPanel };
juce::Colour LookColours::ink            { 0xff000000 };
// panelDark is the start colour at 70% brightness, not the current panel, so it does not follow
// later changes to panel.
juce::Colour LookColours::panelDark      { startPanel.withMultipliedBrightness (0.7f) };
juce::Colour LookColours::amber          { juce::Colour::fromHSV (0.125f, 0.8f, 240.0f / 255.0f, 1.0f) };
juce::Colour LookColours::none           { 0x00000000 };

void LookColours::resetToDefaults()
{
    label          = juce::Colour (0xffc0c0c0);
    labelHighlight = juce::Colour (0xffe0e0e0);
    shade          = juce::Colour (0xff201010);
    accent         = juce::Colour (0xff884c4f);
    panel          = startPanel;
    ink            = juce::Colour (0xff000000);
    panelDark      = startPanel.withMultipliedBrightness (0.7f);
    amber          = juce::Colour::fromHSV (0.125f, 0.8f, 240.0f / 255.0f, 1.0f);
    none           = juce::Colour (0x00000000);
}

} // namespace wmk

/*
 * Paints the framework's small buttons and arrows, supplies the shared default Look and the
 * modulation source colours, and sends the modulation channel notice through a MessageRouter. Each
 * paintButton here draws straight from the component's size and hover state, and none of them uses
 * the down state. createArrowPath also serves other controls that need a filled triangle.
 */
#include "SmallButtons.h"
#include "LookColours.h"
#include "ModulationSources.h"

#include <wmk_core/messages/MessageRouter.h>

namespace wmk
{

void Look::drawButtonBackground (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (juce::Colour (0xff1a1a1a));
    g.fillRect (area);
    g.setColour (LookColours::label.withAlpha ((juce::uint8) 0x1a));
    g.drawRect (area, 1);
}

Look& Look::getDefault()
{
    // A function-local static: one Look is made on the first call and every caller gets a
    // reference to it.
    static Look defaultLook;
    return defaultLook;
}

juce::Path createArrowPath (int direction, juce::Rectangle<float> a)
{
    juce::Path p;

    // Each case gives the tip first; the other two corners span the opposite edge of a.
    switch (direction)
    {
        case 0: p.addTriangle (a.getCentreX(), a.getY(), a.getX(), a.getBottom(), a.getRight(), a.getBottom()); break;
        case 1: p.addTriangle (a.getCentreX(), a.getBottom(), a.getX(), a.getY(), a.getRight(), a.getY()); break;
        case 2: p.addTriangle (a.getX(), a.getCentreY(), a.getRight(), a.getY(), a.getRight(), a.getBottom()); break;
        case 3: p.addTriangle (a.getRight(), a.getCentreY(), a.getX(), a.getY(), a.getX(), a.getBottom()); break;
        default: break;
    }

    return p;
}

void CloseButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (highlighted ? juce::Colour (0xffd3d3d3) : juce::Colours::black);
    // The cross is inset 2 pixels from every edge.
    g.drawLine (2.0f, 2.0f, w - 2.0f, h - 2.0f, 1.5f);
    g.drawLine (w - 2.0f, 2.0f, 2.0f, h - 2.0f, 1.5f);
}

void ButtonWithSmallArrow::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    if (drawBackground)
        g.fillAll (LookColours::panel);

    g.setColour (highlighted ? LookColours::labelHighlight : LookColours::label);

    // The outline is drawn only together with the background, in the hover-dependent colour set
    // above.
    if (drawBackground)
        g.drawRect (getLocalBounds(), 1);

    // The arrow fills the button less 3 pixels on each side.
    g.fillPath (createArrowPath (direction, juce::Rectangle<float> (3.0f, 3.0f, (float) getWidth() - 6.0f, (float) getHeight() - 6.0f)));
}

void TextButtonWithDropDownArrow::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    if (drawBackground)
        getLook().drawButtonBackground (g, getLocalBounds());

    const auto w = (float) getWidth(), h = (float) getHeight();
    // The arrow's size follows the height: with h 20 and w 100, a is 14, and the triangle spans x
    // 86 to 97.2 with its tip at x 91.6, 17 pixels down.
    const auto a = h - 6.0f;
    const auto colour = highlighted ? LookColours::labelHighlight : LookColours::label;

    juce::Path arrow;
    arrow.addTriangle (w - a, 3.0f, w - a + 0.8f * a, 3.0f, w - a + 0.4f * a, h - 3.0f);
    g.setColour (colour);
    g.fillPath (arrow);

    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 12.5f, juce::Font::bold));
    // The text gets the width left of the arrow, clamped to 0, less 2 pixels on each side.
    g.drawText (getButtonText(),
                juce::Rectangle<float> (0.0f, 0.0f, juce::jmax (0.0f, w - a), h).reduced (2.0f),
                juce::Justification::centred, false);
}

void BasicTextButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    g.fillAll (highlighted ? LookColours::labelHighlight : juce::Colour (0xff555555));
    g.setFont (11.0f);
    g.setColour (juce::Colours::black);
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);

    if (drawOutline)
    {
        g.setColour (LookColours::labelHighlight);
        g.drawRect (getLocalBounds(), 1);
    }
}

//==============================================================================
juce::Colour ModulationSourceColours::get (const juce::String& sourceName)
{
    // The map is built once on the first call; lookup is by exact, case-sensitive name.
    static const std::map<juce::String, juce::Colour> colours {
        { "LFO1",  juce::Colour (0xff90ee90) },
        { "VEL",   juce::Colour (0xffffa500) },
        { "LFO2",  juce::Colour (0xffadd8e6) },
        { "HUMAN", juce::Colour (0xff9acd32) },
        { "OPEN",  juce::Colour (0xffff0000) },
    };

    const auto found = colours.find (sourceName);
    // Unknown names fall back to a single neutral colour.
    return found != colours.end() ? found->second : juce::Colour (0xff555555);
}

void ModulationSourceButton::paintButton (juce::Graphics& g, bool, bool)
{
    const juce::Colour dark (0xff101010);
    const auto on = getToggleState();

    // The toggle state swaps the colours: when on, the source colour fills the body and the dark
    // shade draws the outline and text; when off, the reverse.
    g.fillAll (on ? colour : dark);
    g.setColour (on ? dark : colour);
    g.drawRect (getLocalBounds(), 1);
    g.setFont (10.0f);
    g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
}

void notifyModulationChannelChanged (MessageRouter& router)
{
    // Sends the id the router assigns to "notify/modchan" with a one-character payload.
    router.send (Msg { router.getIdFor ("notify/modchan"), juce::var ("c") });
}

} // namespace wmk

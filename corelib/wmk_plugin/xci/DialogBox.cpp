/*
 * A one-button message strip. showMessage either displays its text at once or queues it while
 * another message shows. Each OK click shows the next queued message, or hides the strip when none
 * is left. paint draws the current message over an opaque rounded panel.
 */
#include "DialogBox.h"
#include "LookColours.h"

namespace wmk
{

DialogBox::DialogBox()
{
    okButton.setButtonText ("OK");
    okButton.addListener (this);
    addAndMakeVisible (okButton);
}

DialogBox::~DialogBox() = default;

void DialogBox::showMessage (const juce::String& text)
{
    // While a message shows, at most 8 others queue; any more are dropped until a click frees a
    // slot.
    if (showing)
    {
        if (waiting.size() < 8)
            waiting.add (text);

        return;
    }

    message = text;
    setVisible (true);
    toFront (true);
    setAlwaysOnTop (true);

    // Without a parent the strip keeps its current bounds. With one it takes the middle third: a
    // 300-pixel parent gives y 99 and height 99.
    if (getParentComponent() != nullptr)
        setBoundsRelative (0.0f, 0.33f, 1.0f, 0.33f);

    showing = true;
    repaint();
}

void DialogBox::buttonClicked (juce::Button*)
{
    if (waiting.isEmpty())
    {
        setVisible (false);
        showing = false;
        return;
    }

    // Takes the oldest queued message; showing stays true, so the strip remains until the queue
    // empties.
    message = waiting[0];
    waiting.remove (0);
    repaint();
}

void DialogBox::resized()
{
    // The 50 by 20 button is centred horizontally, 45 pixels above the bottom edge: on a 200 by
    // 100 strip its top-left is (75, 55).
    rowOrigin = { getWidth() / 2 - 25, getHeight() - 45 };
    okButton.setBounds (rowOrigin.x, rowOrigin.y, 50, 20);
}

void DialogBox::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // Opaque: whatever lies under a message would run into its text.
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (LookColours::labelHighlight);
    g.drawRoundedRectangle (5.0f, 5.0f, w - 10.0f, h - 10.0f, 6.0f, 2.0f);

    if (message.isEmpty())
        return;

    const auto font = g.getCurrentFont();
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, message, 15.0f, font.getAscent(), w - 30.0f, juce::Justification::centred);

    // Centred vertically when it fits; a taller message starts at the top and is clipped.
    const auto d = h / 2.0f - glyphs.getBoundingBox (0, -1, true).getHeight() / 2.0f;

    if (d > 0.0f)
        glyphs.moveRangeOfGlyphs (0, -1, 0.0f, d);

    g.setColour (LookColours::labelHighlight);
    glyphs.draw (g);
}

} // namespace wmk

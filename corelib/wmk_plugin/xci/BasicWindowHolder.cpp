/*
 * Lays out and draws a framed floating panel. resized() works out the frame, title strip and
 * content rectangles from the holder's size and an optional fixed content size, then places the
 * content and the close button; paint() draws from those cached rectangles. setContent and
 * setContentSize lay out again at once, so paint() always uses the latest layout. Showing and
 * hiding go through a component animator that fades the panel. A guard flag tells the holder's own
 * setVisible apart from the nested calls the animator makes, and the close button takes the same
 * hiding path.
 */
#include "BasicWindowHolder.h"
#include "EmbeddedResources.h"
#include "LookAndFeelWM.h"

namespace wmk
{

BasicWindowHolder::CloseButton::CloseButton() : juce::Button ("Close Button")
{
    setButtonText ("X");
}

void BasicWindowHolder::CloseButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    g.fillAll (LookColours::label);
    // Dense enough to read against the light box (4.5:1 and more); darker when hovered.
    g.setColour (LookColours::panel.withAlpha (highlighted ? 1.0f : 0.8f));
    // The glyph is inset by 2 pixels on each side and the rounded outline by 1, so the 16-pixel
    // button (title height 20 less 4) gets a 12-pixel glyph.
    drawIconGlyph (g, 0xf00d, juce::Rectangle<float> (2.0f, 2.0f, (float) getWidth() - 4.0f, (float) getHeight() - 4.0f));
    g.drawRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 1.0f, 2.0f);
}

//==============================================================================
BasicWindowHolder::BasicWindowHolder()
    : colour (LookColours::panel)
{
    closeButton.addListener (this);
    addAndMakeVisible (closeButton);
}

BasicWindowHolder::~BasicWindowHolder()
{
    // Cancels any fade that is still running, leaving the component where the animation had it.
    animator.cancelAllAnimations (false);
}

void BasicWindowHolder::setContent (juce::Component* newContent)
{
    // Only a different old content is detached, and the holder never deletes it because the owner
    // keeps it. Passing the same component again only lays it out again.
    if (content != nullptr && content != newContent)
        removeChildComponent (content);

    content = newContent;

    if (content != nullptr)
        addAndMakeVisible (content);

    // Lays out at once, so new content gets its bounds without waiting for a resize.
    resized();
}

void BasicWindowHolder::setTitle (const juce::String& newTitle)
{
    title = newTitle;
    repaint();
}

void BasicWindowHolder::setContentSize (int width, int height)
{
    contentWidth = width;
    contentHeight = height;
    resized();
}

void BasicWindowHolder::setVisible (bool shouldBeVisible)
{
    // The animator calls setVisible itself; those nested calls are the plain ones.
    if (inVisibilityChange)
    {
        juce::Component::setVisible (shouldBeVisible);
        return;
    }

    // Stays set for the whole call, so the setVisible calls made by the fade take the plain branch
    // above and start no second fade.
    const juce::ScopedValueSetter<bool> guard (inVisibilityChange, true);

    if (shouldBeVisible)
    {
        animator.fadeIn (this, 150);
        toFront (true);
    }
    else
    {
        // Only a panel that is on screen is faded. Either way it is hidden here, so isVisible() is
        // false as soon as this returns.
        if (isShowing())
            animator.fadeOut (this, 200);

        juce::Component::setVisible (false);
    }
}

void BasicWindowHolder::buttonClicked (juce::Button*)
{
    // Closing only hides the panel and keeps the content. The owner shows it again with
    // setVisible(true).
    setVisible (false);
}

void BasicWindowHolder::resized()
{
    // With no content nothing is laid out: the areas keep their last values and the close button
    // does not move.
    if (content == nullptr)
        return;

    const auto w = getWidth(), h = getHeight();
    int ex = 0, ey = 0;

    // With a fixed content size, ex and ey are the spare pixels beyond what the content needs.
    // Half goes on each side, so the frame shrinks and stays centred; an odd ex of 7 puts 3 on
    // each side. jmax keeps every size at 0 or more when the holder is smaller than its chrome.
    if (contentWidth >= 1 && contentHeight >= 1)
    {
        ex = juce::jmax (0, (w - 2 * margin - 2) - contentWidth);
        ey = juce::jmax (0, (h - titleHeight - 2 * margin - 2) - contentHeight);
    }

    frameArea = { border + ex / 2, border + ey / 2,
                  juce::jmax (0, w - 2 * border - 2 * (ex / 2)),
                  juce::jmax (0, h - 2 * border - 2 * (ey / 2)) };
    titleArea = { frameArea.getX() + 1, frameArea.getY() + 1, frameArea.getWidth() - 2, titleHeight };
    contentArea = { frameArea.getX() + margin, frameArea.getY() + titleHeight + margin,
                    juce::jmax (0, frameArea.getWidth() - 2 * margin),
                    juce::jmax (0, frameArea.getHeight() - 2 * margin - titleHeight) };

    content->setBounds (contentArea);

    // A title under 5 pixels high would give the button no positive size, so it gets 0. Otherwise
    // the button is square and sits 2 pixels inside the title strip.
    const auto closeSize = titleHeight < 5 ? 0 : titleHeight - 4;
    closeButton.setBounds (titleArea.getX() + 2, titleArea.getY() + 2, closeSize, closeSize);
}

void BasicWindowHolder::paint (juce::Graphics& g)
{
    // Dims everything around the frame with a darker, semi-transparent version of the panel
    // colour.
    g.fillAll (colour.withMultipliedBrightness (0.5f).withAlpha ((juce::uint8) 0x80));

    setVerticalGradientFill (g, frameArea, colour, 0.8f);
    g.fillRect (frameArea);
    g.setColour (LookColours::labelHighlight);
    g.drawRect (frameArea.toFloat(), outlineWidth);

    // The title strip swaps the frame's colours: a highlight fill with the panel colour as text.
    setVerticalGradientFill (g, titleArea, LookColours::labelHighlight, 0.8f);
    g.fillRect (titleArea);
    g.setColour (colour);
    g.setFont (getLookFont (0.0f));
    g.drawText (title, titleArea.reduced (1), juce::Justification::centred, true);
}

} // namespace wmk

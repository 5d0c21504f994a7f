/*
 * Builds a picture button from up to six resource images, picked by toggle state and mouse state,
 * and paints the chosen picture with the button text on top. The constructors fill an on set and
 * an off set through a loader. getCurrentImage picks from the set that currentSet selects, falling
 * back to that set's normal picture. hitTest samples the normal picture's alpha to decide where a
 * click lands. paintButton draws the picture, or a placeholder when there is none, and then the
 * text.
 */
#include "JImageButton.h"

#include <BinaryData.h>

JImageButton::JImageButton (const juce::String& n, bool hasOnAndOffImages)
    : JImageButton (n, hasOnAndOffImages, &JImageButton::loadEmbeddedImage)
{
}

JImageButton::JImageButton (const juce::String& n, bool hasOnAndOffImages, ImageLoader loader)
    : juce::Button ("Button:" + n), name (n)
{
    // juce::Button shows its name as text unless told otherwise.
    setButtonText ({});

    // Title-bar buttons act on clicks only: holding the focus, one would take the keys
    // meant for the address box, and Return would press it again.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    // A null loader gives null images everywhere, so the button paints the placeholder and takes
    // clicks over its whole area. With the name "eff" and the suffix "_png", the loader is asked
    // for "eff_png".
    const auto load = [&] (const char* suffix) { return loader != nullptr ? loader (n + suffix) : juce::Image(); };

    if (hasOnAndOffImages)
    {
        onImages = { load ("_on_png"), load ("_on_hover_png"), load ("_on_press_png") };
        offImages = { load ("_off_png"), load ("_off_hover_png"), load ("_off_press_png") };
    }
    else
    {
        offImages = { load ("_png"), load ("_hover_png"), load ("_press_png") };
        // Without separate on pictures, the on set is the off set, so toggling changes only the
        // text colour.
        onImages = offImages;
    }

    // A 200 x 60 normal off picture gives a 100 x 30 button; without a valid picture, the size is
    // left unchanged.
    if (offImages.normal.isValid())
        setSize (offImages.normal.getWidth() / 2, offImages.normal.getHeight() / 2);
}

JImageButton::~JImageButton() = default;

juce::Image JImageButton::loadEmbeddedImage (const juce::String& resourceName)
{
    int size = 0;

    // getNamedResource writes the byte count into size and returns null for an unknown name, which
    // gives a null image.
    if (const auto* data = BinaryData::getNamedResource (resourceName.toRawUTF8(), size))
        return juce::ImageCache::getFromMemory (data, size);

    return {};
}

void JImageButton::setFont (const juce::Font& newFont)
{
    font = newFont;
    repaint();
}

void JImageButton::setTextInsets (juce::BorderSize<float> newInsets)
{
    textInsets = newInsets;
    repaint();
}

void JImageButton::setTextJustification (juce::Justification newJustification)
{
    textJustification = newJustification;
    repaint();
}

juce::Image JImageButton::getNormalImage() const
{
    return currentSet().normal;
}

juce::Image JImageButton::getCurrentImage() const
{
    const auto& set = currentSet();

    // Down wins over hover.
    if (getState() == juce::Button::buttonDown)
        return set.down.isValid() ? set.down : set.normal;

    // The hover picture is also used whenever the mouse is over the component, even if the button
    // state says normal.
    if (getState() == juce::Button::buttonOver || isMouseOver())
        return set.over.isValid() ? set.over : set.normal;

    return set.normal;
}

bool JImageButton::hitTest (int x, int y)
{
    // The normal picture decides clicks in every mouse state, so hover and press pictures cannot
    // change the clickable shape.
    const auto image = getNormalImage();

    if (! image.isValid())
        return true;

    // A zero-sized button takes no clicks, which also keeps the division below from dividing by
    // zero.
    if (getWidth() < 1 || getHeight() < 1)
        return false;

    // Component coordinates are scaled to picture pixels: on a 100-wide button with a 200-wide
    // picture, x = 30 samples pixel 60.
    const auto px = x * image.getWidth() / getWidth();
    const auto py = y * image.getHeight() / getHeight();
    return image.getPixelAt (px, py).getAlpha() > 10;
}

void JImageButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto bounds = getLocalBounds();
    const auto image = getCurrentImage();

    if (image.isValid())
    {
        // 2x artwork into logical bounds: the renderer samples it at the screen's scale.
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageWithin (image, 0, 0, bounds.getWidth(), bounds.getHeight(), juce::RectanglePlacement (9));
    }
    else
    {
        g.fillAll (juce::Colour (0xffff0000).withAlpha ((juce::uint8) 0x1a));
        g.setColour (juce::Colour (0xffff0000).withAlpha ((juce::uint8) 0xcc));
        g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), "Regular", 11.0f));
        g.drawText (name, bounds, juce::Justification (9), true);
    }

    // The text is drawn in both branches, over the picture or over the placeholder, in the
    // TextButton colour for the current toggle state.
    auto colour = findColour (getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);

    if (shouldDrawButtonAsHighlighted)
        colour = colour.contrasting (0.1f);

    g.setColour (colour);
    g.setFont (font);
    // The text area is the bounds shrunk by the insets: a 120-wide button with left 30 and right
    // 20 insets gives a 70-wide area starting at x = 30.
    const auto area = juce::Rectangle<float> (textInsets.getLeft(), textInsets.getTop(),
                                              (float) bounds.getWidth() - (textInsets.getLeft() + textInsets.getRight()),
                                              (float) bounds.getHeight() - (textInsets.getTop() + textInsets.getBottom()));
    g.drawText (getButtonText(), area, textJustification, true);
}

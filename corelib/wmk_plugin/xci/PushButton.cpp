/*
 * Draws a button with one of several outlines, an optional lamp and a caption of one or two lines.
 * resized() does all the geometry work: from the size, shape and lamp it builds the paths,
 * gradients and text area, and it starts or stops the flash timer. A change to shape, lamp or
 * flashing therefore shows only after resized() runs again. paintButton() only fills the cached
 * results. The lamp is lit when the button is toggled on or forced on, and flashing blanks it on
 * odd counts.
 */
#include "PushButton.h"
#include "LookAndFeelWM.h"

namespace wmk
{

PushButton::PushButton()
    : juce::Button ("unnamed"),
      textColour (LookColours::labelHighlight),
      idleTextColour (LookColours::label),
      bodyColour (0xff000000),
      faceColour (juce::Colour (0xff555555).withMultipliedBrightness (0.5f)),
      lampColour (0xffffff00),
      font (juce::Font::getDefaultSansSerifFontName(), 12.5f, juce::Font::bold)
{
}

PushButton::~PushButton() = default;

void PushButton::setFlashing (bool shouldFlash)
{
    flashing = shouldFlash;
    // resized() is where the flash timer starts and stops.
    resized();
}

bool PushButton::isLit() const noexcept
{
    // Example: lamp set, toggled on and flashCounter 3 gives false, so a flashing lamp is dark on
    // every other count.
    return lamp != 0 && (getToggleState() || forcedOn) && (flashCounter % 2) == 0;
}

void PushButton::resized()
{
    if (flashing && flashTimerId < 0)
    {
        // A flashTimerId of -1 means no timer; each callback raises flashCounter, and its parity
        // drives isLit().
        flashTimerId = callAfterDelay ([this] { ++flashCounter; repaint(); }, 250, false);
    }
    else if (! flashing && flashTimerId >= 0)
    {
        forget (flashTimerId);
        flashTimerId = -1;
        flashCounter = 0;   // a lamp left on an odd count would stay dark
    }

    const auto w = (float) getWidth(), h = (float) getHeight();

    // Below 3 pixels the face scale divides by zero; such a button shows nothing.
    hasGeometry = getWidth() >= 3 && getHeight() >= 3;

    if (! hasGeometry)
    {
        bodyPath.clear(); facePath.clear(); innerFacePath.clear(); lampPath.clear();
        shapeArea = textArea = {};
        return;
    }

    const juce::Rectangle<float> r (1.0f, 1.0f, w - 2.0f, h - 2.0f);
    shapeArea = r;
    // aspect is height over width, cut by 10% for wide buttons, and it only sets the gradients'
    // span; for example, 100×30 gives r 98×28 and an aspect of about 0.257.
    aspect = r.getHeight() / r.getWidth();

    if (aspect < 1.0f)
        aspect *= 0.9f;

    const auto left = r.getX(), right = r.getRight(), top = r.getY(), bottom = r.getBottom();
    const auto middle = r.getCentreY(), rh = r.getHeight(), rw = r.getWidth();

    juce::Path outline;
    textArea = r;

    // Shape 0 is a rectangle and 1 a rounded rectangle. 2 and 3 are triangles pointing left and
    // right, and 4 to 7 are tabs with a pointed or curved end. The pointed side's share of the
    // width is trimmed from the text area, and any other value leaves the outline empty.
    switch (shape)
    {
        case 0:
            outline.addRectangle (r);
            break;
        case 1:
            outline.addRoundedRectangle (r, rh / 12.0f);
            break;
        case 2:
            outline.addTriangle (left, middle, right, top, right, bottom);
            textArea = textArea.withTrimmedLeft (0.33f * rw);
            break;
        case 3:
            outline.addTriangle (right, middle, left, top, left, bottom);
            textArea = textArea.withTrimmedRight (0.33f * rw);
            break;
        case 4:
            outline.startNewSubPath (right, top);
            // The point is half the height deep, so its angle does not depend on the width.
            outline.lineTo (left + rh / 2.0f, top);
            outline.lineTo (left, middle);
            outline.lineTo (left + rh / 2.0f, bottom);
            outline.lineTo (right, bottom);
            outline.closeSubPath();
            textArea = textArea.withTrimmedLeft (0.2f * rw);
            break;
        case 5:
            outline.startNewSubPath (left, top);
            outline.lineTo (right - rh / 2.0f, top);
            outline.lineTo (right, middle);
            outline.lineTo (right - rh / 2.0f, bottom);
            outline.lineTo (left, bottom);
            outline.closeSubPath();
            textArea = textArea.withTrimmedRight (0.2f * rw);
            break;
        case 6:
            outline.startNewSubPath (right, top);
            outline.lineTo (left + rh / 2.0f, top);
            outline.quadraticTo (left, middle, left + rh / 2.0f, bottom);
            outline.lineTo (right, bottom);
            outline.closeSubPath();
            textArea = textArea.withTrimmedLeft (0.2f * rw);
            break;
        case 7:
            outline.startNewSubPath (left, top);
            outline.lineTo (right - rh / 2.0f, top);
            outline.quadraticTo (right, middle, right - rh / 2.0f, bottom);
            outline.lineTo (left, bottom);
            outline.closeSubPath();
            textArea = textArea.withTrimmedRight (0.2f * rw);
            break;
        default:
            break;
    }

    bodyPath = outline.createPathWithRoundedCorners (2.0f);

    const auto c = juce::Point<float> (w / 2.0f, h / 2.0f);
    // Scaling about the centre makes each copy about one pixel smaller on every side than the one
    // before; for example, a width of 98 gives a factor of 96/98.
    const auto shrink = juce::AffineTransform::scale ((rw - 2.0f) / rw, (rh - 2.0f) / rh, c.x, c.y);
    facePath = bodyPath;
    facePath.applyTransform (shrink);
    innerFacePath = facePath;
    innerFacePath.applyTransform (shrink);

    // Triangle bodies are 4% wider than their face. For shape 2 the body also moves left by 4% of
    // the width, so in both cases most of the extra width lies on the pointed side.
    if (shape == 3)
        bodyPath.applyTransform (juce::AffineTransform::scale (1.04f, 1.0f));
    else if (shape == 2)
        bodyPath.applyTransform (juce::AffineTransform::scale (1.04f, 1.0f).translated (-0.04f * rw, 0.0f));

    // The end points are only about a pixel apart around the centre, so the fill is solid white
    // toward the upper left and darkened face toward the lower right.
    faceGradient = juce::ColourGradient (juce::Colours::white, c.x - aspect / 2.0f, c.y - 0.5f,
                                         faceColour.withMultipliedBrightness (0.5f), c.x + aspect / 2.0f, c.y + 0.5f, false);
    pressedGradient = juce::ColourGradient (juce::Colour (0xff808080), c.x - aspect, c.y - 1.0f,
                                            juce::Colours::black, c.x + aspect, c.y + 1.0f, false);

    lampPath.clear();

    if (lamp == 1)
    {
        // Lamp 1 is a small oval 10 pixels from the left, and the text moves 14 pixels right. Lamp
        // 3 has no path; it colours the caption when lit.
        lampPath.addEllipse (10.0f, h / 2.0f - 3.0f, 5.0f, 6.0f);
        textArea = textArea.withTrimmedLeft (14.0f);
    }
    else if (lamp == 2)
    {
        // Lamp 2 is a bar over the middle 60% of the width, 7% of the height tall, near the top;
        // the text starts below the top 30%.
        const auto barHeight = juce::jmax (0.0f, 0.07f * rh);
        lampPath.addRoundedRectangle (left + 0.2f * rw, top + 0.15f * rh, 0.6f * rw, barHeight, barHeight / 2.0f);
        textArea = textArea.withTrimmedTop (0.3f * rh);
    }
}

void PushButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (! hasGeometry)
        return;

    const auto lit = isLit();

    g.setColour (bodyColour);
    g.fillPath (bodyPath);
    g.setColour (bodyColour.withAlpha ((juce::uint8) 0x33));
    g.strokePath (bodyPath, juce::PathStrokeType (1.5f));

    g.setColour (faceColour);
    g.fillPath (facePath);

    // The gradient covers the face at 13% opacity, and a pressed button uses the darker gradient.
    g.beginTransparencyLayer (0.13f);
    g.setGradientFill (down ? pressedGradient : faceGradient);
    g.fillPath (facePath);
    g.endTransparencyLayer();

    setVerticalGradientFill (g, getLocalBounds(), faceColour, 0.8f);
    g.fillPath (innerFacePath);

    // An unlit lamp is still drawn, nearly black in the lamp's hue.
    g.setColour (lit ? lampColour : lampColour.withBrightness (0.05f));
    g.fillPath (lampPath);

    auto colour = highlighted ? textColour : idleTextColour;

    if (lamp == 3 && lit)
        colour = lampColour;

    g.setColour (colour);
    drawButtonText (g, textArea);

    // A lit lamp tints the whole button faintly in its colour, fading to nothing at the lamp's
    // centre.
    if (lit && ! lampPath.isEmpty())
    {
        const auto lampArea = lampPath.getBounds();
        const auto centre = lampArea.getCentre();
        g.setGradientFill (juce::ColourGradient (lampColour.withAlpha (0.0f), centre,
                                                 lampColour.withAlpha ((juce::uint8) 0x0d),
                                                 centre.translated (lampArea.getWidth(), 0.0f), true));
        g.fillAll();
    }
}

juce::StringArray PushButton::splitCaption (const juce::String& text)
{
    const auto space = text.indexOfChar (' ');

    // With no space, underscores become spaces and the caption stays on one line; otherwise it
    // splits at the first space only, so "A B C" gives "A" and "B C".
    if (space < 0)
        return { text.replaceCharacter ('_', ' ') };

    return { text.substring (0, space), text.substring (space + 1) };
}

void PushButton::drawButtonText (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setFont (font);
    const auto lines = splitCaption (getButtonText());

    if (lines.size() == 1)
    {
        g.drawText (lines[0], area, juce::Justification::centred, false);
        return;
    }

    // The first line takes the area less 10 pixels at the bottom, and the second starts 8 pixels
    // down. Both are centred, so they sit above and below the middle, and heights clamp at zero
    // for small areas.
    g.drawText (lines[0],
                juce::Rectangle<float> (area.getX(), area.getY(), area.getWidth(), juce::jmax (0.0f, area.getHeight() - 10.0f)),
                juce::Justification::centred, false);
    g.drawText (lines[1],
                juce::Rectangle<float> (area.getX(), area.getY() + 8.0f, area.getWidth(), juce::jmax (0.0f, area.getHeight() - 8.0f)),
                juce::Justification::centred, false);
}

} // namespace wmk

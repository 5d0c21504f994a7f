#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The product's picture button: up to six images chosen by toggle state (on/off) and
    mouse state (normal, over, down), with text drawn over them, and a hit test that
    lets only the visible (alpha above 10) part of the picture be clicked.

    Images are looked up by resource name (the button's name plus a suffix such as
    "_off_png"); a missing over or down picture falls back to the normal one of the
    same set, a missing normal picture draws a faint red placeholder with the name.
    The pictures are made at twice the size they are shown at, so the button takes
    half the normal off picture's size and stays sharp on HiDPI screens.
    Message thread only.
*/
class JImageButton : public juce::Button
{
public:
    using ImageLoader = std::function<juce::Image (const juce::String& resourceName)>;

    /** Looks the images up through the embedded resource index. */
    JImageButton (const juce::String& name, bool hasOnAndOffImages);

    /** Looks the images up through loader (null images for unknown names). */
    JImageButton (const juce::String& name, bool hasOnAndOffImages, ImageLoader loader);

    ~JImageButton() override;

    /** The embedded resource of that name decoded through the image cache, or a null image. */
    static juce::Image loadEmbeddedImage (const juce::String& resourceName);

    void setFont (const juce::Font& newFont);
    void setTextInsets (juce::BorderSize<float> newInsets);
    void setTextJustification (juce::Justification newJustification);

    bool hitTest (int x, int y) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** The picture for the current toggle and mouse state (may be null). */
    juce::Image getCurrentImage() const;

    /** The normal picture of the current toggle state (may be null). */
    juce::Image getNormalImage() const;

private:
    struct ImageSet
    {
        juce::Image normal, over, down;
    };

    const ImageSet& currentSet() const noexcept   { return getToggleState() ? onImages : offImages; }

    ImageSet onImages, offImages;
    juce::String name;
    juce::Font font;
    juce::BorderSize<float> textInsets;
    juce::Justification textJustification { juce::Justification::centred };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JImageButton)
};

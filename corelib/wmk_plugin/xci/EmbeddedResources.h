#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

/** The three embedded Open Sans faces, in the order regular, semibold, bold. */
struct EmbeddedTypefaces
{
    juce::Typeface::Ptr regular;
    juce::Typeface::Ptr semibold;
    juce::Typeface::Ptr bold;
};

/** The framework's own fonts and artwork, compiled into the binary and decoded once
    per process.

    Hold it through juce::SharedResourcePointer<EmbeddedResources>: the first holder
    decodes everything, the last release frees it, and a later holder decodes again.
    Construct and use it on the message thread.
*/
class EmbeddedResources
{
public:
    EmbeddedResources();
    ~EmbeddedResources();

    /** A new copy of the logo drawing. */
    std::unique_ptr<juce::Drawable> createLogoDrawable() const;

    /** A new copy of the wordmark drawing, already white. */
    std::unique_ptr<juce::Drawable> createWordmarkDrawable() const;

    juce::Image alertImage;
    juce::Image bannerImage;
    juce::Array<juce::Image> unusedImages;
    juce::Typeface::Ptr iconTypeface;
    EmbeddedTypefaces typefaces;
    std::unique_ptr<juce::Drawable> logo;
    std::unique_ptr<juce::Drawable> wordmark;

private:
    JUCE_DECLARE_NON_COPYABLE (EmbeddedResources)
};

/** The icon typeface ("FontAwesome"), created on the first call from any thread and
    kept until the process ends. Independent of EmbeddedResources.
*/
juce::Typeface::Ptr getEmbeddedIconTypeface();

/** Draws one icon-font pictogram (a Unicode code point) centred in area, at a font
    height equal to the area's height, in the context's current colour. The context's
    font and colour are unchanged afterwards. Message thread.
*/
void drawIconGlyph (juce::Graphics& g, juce::juce_wchar character, juce::Rectangle<float> area);

} // namespace wmk

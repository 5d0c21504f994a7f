/*
 * Decodes the fonts, images and vector drawings compiled into the binary into the members of each
 * EmbeddedResources object as it is constructed. The icon typeface also lives in a function-local
 * static, so drawIconGlyph works without any EmbeddedResources instance. Drawings are handed out
 * only as copies, so callers can change them without touching the stored originals.
 */
#include "EmbeddedResources.h"

#include <WmkEmbeddedData.h>

namespace wmk
{

namespace
{
    juce::Typeface::Ptr makeTypeface (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }

    // The stream reads the embedded bytes in place without copying them. Data that cannot be
    // decoded gives an invalid juce::Image.
    juce::Image loadImage (const char* data, int size)
    {
        juce::MemoryInputStream in (data, (size_t) size, false);
        return juce::ImageFileFormat::loadFrom (in);
    }
}

EmbeddedResources::EmbeddedResources()
    : alertImage (loadImage (WmkEmbeddedData::alert_png, WmkEmbeddedData::alert_pngSize)),
      bannerImage (loadImage (WmkEmbeddedData::banner_png, WmkEmbeddedData::banner_pngSize)),
      iconTypeface (makeTypeface (WmkEmbeddedData::FontAwesome_otf, WmkEmbeddedData::FontAwesome_otfSize)),
      typefaces { makeTypeface (WmkEmbeddedData::OpenSansRegular_ttf, WmkEmbeddedData::OpenSansRegular_ttfSize),
                  makeTypeface (WmkEmbeddedData::OpenSansSemibold_ttf, WmkEmbeddedData::OpenSansSemibold_ttfSize),
                  makeTypeface (WmkEmbeddedData::OpenSansBold_ttf, WmkEmbeddedData::OpenSansBold_ttfSize) },
      logo (juce::Drawable::createFromImageData (WmkEmbeddedData::logo_svg, (size_t) WmkEmbeddedData::logo_svgSize)),
      wordmark (juce::Drawable::createFromImageData (WmkEmbeddedData::wordmark_svg, (size_t) WmkEmbeddedData::wordmark_svgSize))
{
    // Recolours the wordmark once here, so every later copy is already white. A wordmark that
    // failed to decode is null and is skipped.
    if (wordmark != nullptr)
        wordmark->replaceColour (juce::Colours::black, juce::Colours::white);
}

EmbeddedResources::~EmbeddedResources() = default;

std::unique_ptr<juce::Drawable> EmbeddedResources::createLogoDrawable() const
{
    // Null when the SVG failed to decode; otherwise a fresh copy owned by the caller.
    return logo != nullptr ? logo->createCopy() : nullptr;
}

std::unique_ptr<juce::Drawable> EmbeddedResources::createWordmarkDrawable() const
{
    return wordmark != nullptr ? wordmark->createCopy() : nullptr;
}

juce::Typeface::Ptr getEmbeddedIconTypeface()
{
    // Built on the first call under C++ static-initialisation rules and kept separate from the
    // iconTypeface member.
    static const juce::Typeface::Ptr icon = makeTypeface (WmkEmbeddedData::FontAwesome_otf,
                                                          WmkEmbeddedData::FontAwesome_otfSize);
    return icon;
}

void drawIconGlyph (juce::Graphics& g, juce::juce_wchar character, juce::Rectangle<float> area)
{
    // Restores the context's state on return, so the caller's font and colour survive the call.
    juce::Graphics::ScopedSaveState state (g);
    g.setFont (juce::Font (getEmbeddedIconTypeface()).withHeight (area.getHeight()));
    g.drawText (juce::String::charToString (character), area, juce::Justification::centred, false);
}

} // namespace wmk

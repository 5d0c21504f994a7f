/*
 * Loads a named embedded resource as the drawn image and reads its opacity and alignment from the
 * definition. update() and resized() both call updateScaling(), so a new image or a new size
 * re-decides between fitting the image and drawing it at natural size, and paint() follows that
 * decision.
 */
#include "wmk_plugin/xci/XciImage.h"

#include "wmk_core/utils/error_reporter.h"
#include "wmk_plugin/store/ui_definition.h"

#include <BinaryData.h>

namespace wmk
{
namespace wmk
{

XciImage::XciImage (const ::wmk::ObjConfig& c)
    : ::wmk::XmlComponentInterface (c)
{
}

XciImage::~XciImage() = default;

void XciImage::update()
{
    const auto name = definition->getProperty ("image_name").toString();
    int size = 0;
    // The resource table is only asked for a non-empty name, and size receives the byte count of
    // the resource it finds.
    const auto* data = name.isNotEmpty() ? BinaryData::getNamedResource (name.toRawUTF8(), size) : nullptr;

    if (data != nullptr && size > 0)
        image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
    else
        ::wmk::reportError (2, "155", "corelib/wmk_plugin/xci/widgets/images", "Image not found %s", name);

    // "alpha" is not declared: missing reads as void, which would mean invisible.
    const auto alphaValue = definition->getProperty ("alpha");
    // Set values are clamped into 0..1, so 1.5 draws fully opaque and -0.2 draws nothing.
    alpha = alphaValue.isVoid() ? 1.0f : juce::jlimit (0.0f, 1.0f, (float) alphaValue);

    const auto alignName = definition->getProperty ("align").toString();
    // Matching is exact and case sensitive, so "center" or a missing attribute gives left.
    align = alignName == "right" ? right : alignName == "centre" ? centre : left;

    updateScaling();
    repaint();
}

void XciImage::resized()
{
    updateScaling();
}

void XciImage::updateScaling()
{
    // Integer division keeps natural size only when each side is at least the image's and below
    // twice it. For a 100 px wide image, a 150 px component gives 1 (natural), 250 px gives 2
    // (fit) and 80 px gives 0 (fit).
    if (getWidth() == 0 || getHeight() == 0)
        return;

    // Without an image there is nothing to scale (and nothing to divide by).
    needsScaling = image.isValid()
                   && (getWidth() / image.getWidth() != 1 || getHeight() / image.getHeight() != 1);
}

void XciImage::paint (juce::Graphics& g)
{
    if (! image.isValid())
        return;

    g.setOpacity (alpha);

    if (needsScaling)
    {
        g.drawImageWithin (image, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred);
        return;
    }

    switch (align)
    {
        case right:   g.drawImageAt (image, getWidth() - image.getWidth(), 0); break;
        // For example, a 100 px image in a 150 px component is drawn at x 25.
        case centre:  g.drawImageAt (image, (getWidth() - image.getWidth()) / 2, (getHeight() - image.getHeight()) / 2); break;
        default:      g.drawImageAt (image, 0, 0); break;
    }
}

} // namespace wmk
} // namespace wmk

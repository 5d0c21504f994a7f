#pragma once

#include "wmk_plugin/common/XmlComponentInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{
namespace wmk
{

/** A definition-created image (type "image") from the product's embedded resources.

    Attributes: "image_name" (a resource name), "alpha" (opacity; missing means 1.0)
    and "align" ("right" or "centre" exactly; anything else is left). A component up to
    twice the image's size in each direction draws it at its natural size at its
    alignment; otherwise the image is fitted proportionally and centred. An unknown
    name reports "Image not found " + name at level 2 and keeps the old image; with
    none, nothing is drawn. Message thread only.
*/
class XciImage : public ::wmk::XmlComponentInterface,
                 public juce::Component
{
public:
    enum Align { left = 0, right = 1, centre = 2 };

    explicit XciImage (const ::wmk::ObjConfig& config);
    ~XciImage() override;

    juce::Component* getComponent() override   { return this; }
    void update() override;

    void resized() override;
    void paint (juce::Graphics&) override;

    const juce::Image& getImage() const noexcept   { return image; }
    float getAlpha() const noexcept                { return alpha; }
    int getAlign() const noexcept                  { return align; }
    bool isScaling() const noexcept                { return needsScaling; }

private:
    void updateScaling();

    float alpha = 1.0f;
    int align = left;
    juce::Image image;
    bool needsScaling = false;

    JUCE_DECLARE_NON_COPYABLE (XciImage)
};

} // namespace wmk
} // namespace wmk

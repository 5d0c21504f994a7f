/*
 * Builds an About panel from a UI definition: a read-only text area plus logo and wordmark
 * drawables from the embedded resources, placed inside a window that is shown when the router
 * delivers "notify/show_about". update() fills the text from the definition's text property
 * followed by build details. resized() lays out a 60-pixel header with the text below it.
 */
#include "wmk_plugin/xci/XciAboutWindow.h"

#include "wmk_core/utils/ProductInfo.h"
#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/xci/EmbeddedResources.h"
#include "wmk_plugin/xci/LookAndFeelWM.h"

namespace wmk
{
namespace wmk
{

XciAboutWindow::XciAboutWindow (const ::wmk::ObjConfig& c)
    : ::wmk::XmlComponentInterface (c),
      handlers (*c.router)
{
    text.setMultiLine (true);
    text.setReadOnly (true);
    text.setFont (::wmk::LookAndFeelWM::getBoldFont());
    text.setScrollBarThickness (8);
    text.setColour (juce::TextEditor::backgroundColourId, ::wmk::LookColours::none);
    text.setColour (juce::TextEditor::outlineColourId, ::wmk::LookColours::none);
    text.setColour (juce::TextEditor::textColourId, ::wmk::LookColours::labelHighlight);
    addAndMakeVisible (text);

    juce::SharedResourcePointer<::wmk::EmbeddedResources> resources;
    logo = resources->createLogoDrawable();
    wordmark = resources->createWordmarkDrawable();

    // A drawable the resources do not supply is left out here, and resized() skips it too.
    for (auto* drawable : { logo.get(), wordmark.get() })
        if (drawable != nullptr)
            addAndMakeVisible (*drawable);

    window.setContent (this);
    window.setTitle ("About");
    window.setContentSize (400, 200);
    setVisible (true);

    handlers.addHandler ("notify/show_about", "Show this window", [this] (const ::wmk::Msg&) { window.setVisible (true); });
}

XciAboutWindow::~XciAboutWindow()
{
    // Detaches this component from the window before it is destroyed.
    window.setContent (nullptr);
}

juce::String XciAboutWindow::buildText (const juce::String& aboutText)
{
    // The result starts with a blank line, then the version, the about text, three line breaks,
    // and the build date, time and tag, each on its own line.
    return "\nVersion: " + ::wmk::ProductInfo::getVersion() + "\n"
           + aboutText + "\n\n\n"
           + "Build information\n"
           + ::wmk::ProductInfo::getBuildDate() + "\n"
           + ::wmk::ProductInfo::getBuildTime() + "\n"
           + ::wmk::ProductInfo::getBuildTag() + "\n";
}

void XciAboutWindow::update()
{
    text.setText (buildText (definition->getProperty ("text").toString()), false);
}

void XciAboutWindow::resized()
{
    text.setBounds (10, 80, juce::jmax (getWidth() - 20, 0), juce::jmax (getHeight() - 90, 0));

    // Width 300 gives half 150 and side 142: the logo fits in x 0 to 142 and the wordmark in x 158
    // to 300, both 60 high.
    const auto half = getWidth() / 2;
    const auto side = juce::jmax (half - 8, 0);

    // A width of 17 or less leaves no room, so the drawables keep their previous transforms.
    if (side == 0)
        return;

    if (logo != nullptr)
        logo->setTransformToFit (juce::Rectangle<float> (0.0f, 0.0f, (float) side, 60.0f),
                                 juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid);

    if (wordmark != nullptr)
        wordmark->setTransformToFit (juce::Rectangle<float> ((float) half + 8.0f, 0.0f, (float) side, 60.0f),
                                     juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid);
}

void XciAboutWindow::paint (juce::Graphics& g)
{
    ::wmk::setVerticalGradientFill (g, getLocalBounds(), ::wmk::LookColours::panelDark.withMultipliedBrightness (0.5f), 0.8f);
    // Fills with the gradient set just above.
    g.fillRect (getLocalBounds());
}

} // namespace wmk
} // namespace wmk

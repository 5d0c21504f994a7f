/*
 * Builds and paints a panel from its definition. The constructor declares the attributes and wires
 * the tab's select, close and on/off callbacks. update() copies the attributes into the tab, the
 * drop shadow, the paint flags and an optional visible-message handler. paint() draws either a
 * shaded rounded frame or two top lines, with an optional dotted texture, then a fixed decoration
 * chosen by renderStyle. While a master is set, the tab lives in the master and visibility
 * requests go through the master's current tab; the destructor detaches the panel from the master
 * before its members are destroyed.
 */
#include "wmk_plugin/xci/XmlPanel.h"

#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/xci/LookAndFeelWM.h"
#include "wmk_plugin/xci/XmlMasterPanel.h"

namespace wmk
{
namespace wmk
{

// The shadow is built once here; update() only switches its owner, so toggling has_shadow never
// rebuilds it.
XmlPanel::XmlPanel (const ::wmk::ObjConfig& c)
    : ::wmk::XmlComponentInterface (c),
      handlers (*c.router),
      shadower (juce::DropShadow (juce::Colour (0xff000000), 4, { 3, 3 }))
{
    tab.setBounds (0, 0, 20, 15);
    addAndMakeVisible (tab);

    // Selecting the tab makes this panel the master's current tab; outside a master it does
    // nothing.
    tab.onSelect = [this]
    {
        if (master != nullptr)
            master->setCurrentTab (master->indexOf (this));
    };

    // A free-standing panel hides itself by calling the base setVisible directly, bypassing the
    // override that would consult a master.
    tab.onClose = [this]
    {
        if (master != nullptr)
            master->applyCurrentTab();
        else
            juce::Component::setVisible (false);
    };

    definition->declareAttribute ("container_only", false, "Paint nothing and hide the tab");
    definition->declareAttribute ("has_shadow", false, "Drop a shadow");
    definition->declareAttribute ("show_close_button", false, "Show a close button in the tab");
    definition->declareAttribute ("show_on_off_button", false, "Show an on/off button in the tab");
    definition->declareAttribute ("lamp_at_front", juce::String(), "Colour name of the tab's lamp");
    definition->declareAttribute ("top_line_only", false, "Draw only two lines along the top");
    definition->declareAttribute ("floating", false, "Draw a thicker outline");
    definition->declareAttribute ("texture_dotted", false, "Draw the dotted texture");
    definition->declareAttribute ("lumbraebodyrender", false, "");
    definition->declareAttribute ("lumbraeeditrender", false, "");

    // This covers a panel_enabled binding present at construction.
    watchEnabled();

    // Writes the on/off state only when panel_enabled is bound, so on an unbound panel the button
    // changes the tab alone.
    tab.onEnable = [this] (bool state)
    {
        if (definition->getBinding ("panel_enabled").isNotEmpty())
            definition->setValue ("panel_enabled", state);
    };
}

XmlPanel::~XmlPanel()
{
    // Set first so isBeingDeleted already reports true while forgetPanel runs.
    beingDeleted = true;

    // The tab (a member) lives in the master: take it and the entry out before the
    // members go, or the master's rebuild would adopt a dying panel.
    if (master != nullptr)
        master->forgetPanel (*this);

    // Stops the shadower following this component before the members are torn down.
    shadower.setOwner (nullptr);
}

void XmlPanel::watchEnabled()
{
    // The flag holds subscribe's result, so a failed subscription is retried on the next call and
    // a successful one is never repeated.
    if (! watchingEnabled)
        watchingEnabled = definition->subscribe ("panel_enabled", [this] (const juce::var& v) { tab.setOnOffState ((bool) v); });
}

void XmlPanel::update()
{
    // A binding added to the definition after construction is watched from now on.
    watchEnabled();

    // A container-only panel hides its tab, and paint() draws nothing, leaving only its children
    // visible.
    containerOnly = (bool) definition->getProperty ("container_only");
    tab.setVisible (! containerOnly);

    const auto message = definition->getProperty ("visible_message");
    const auto messageName = message.isString() ? message.toString() : juce::String();

    // Rebuilt only when the name changes; resetting first drops the old name's registration, and
    // an empty or non-string attribute leaves no handler.
    if (messageName != visibleMessage)
    {
        visibleMessage = messageName;
        visibleHandler.reset();

        if (visibleMessage.isNotEmpty())
        {
            visibleHandler = std::make_unique<::wmk::AutoMessageHandler<::wmk::MessageRouterProxy>> (*config.router);
            // Goes through the overridden setVisible, so inside a master the message re-applies
            // the master's current tab instead.
            visibleHandler->addHandler (visibleMessage, "Make this panel visible", [this] (const ::wmk::Msg&) { setVisible (true); });
        }
    }

    tab.setTitle (definition->getProperty ("name").toString());
    shadower.setOwner ((bool) definition->getProperty ("has_shadow") ? this : nullptr);
    tab.setShowCloseButton ((bool) definition->getProperty ("show_close_button"));
    tab.setShowOnOffButton ((bool) definition->getProperty ("show_on_off_button"));

    const auto lampName = definition->getProperty ("lamp_at_front").toString();
    // An empty name turns the lamp off; any other name is passed on as its colour name.
    tab.setLamp (lampName.isNotEmpty(), lampName);

    topLineOnly = (bool) definition->getProperty ("top_line_only");
    tab.setTopLeftPosition (0, 1);

    floating = (bool) definition->getProperty ("floating");

    const auto dotted = (bool) definition->getProperty ("texture_dotted");

    // Rebuilt here only when the flag flips; resized() handles size changes. Before the panel has
    // a size the image comes back empty and resized() fills it in.
    if (dotted != textureDotted)
    {
        textureDotted = dotted;
        texture = textureDotted ? makeDottedTexture (getWidth(), getHeight()) : juce::Image();
    }

    // The edit flag wins: both set gives 2, only the body flag gives 1, neither gives 0.
    renderStyle = (bool) definition->getProperty ("lumbraeeditrender") ? 2
                : (bool) definition->getProperty ("lumbraebodyrender") ? 1 : 0;

    repaint();
}

void XmlPanel::setVisible (bool shouldBeVisible)
{
    // With a master the argument is ignored and the master's current tab decides.
    if (master != nullptr)
        master->applyCurrentTab();
    else
        juce::Component::setVisible (shouldBeVisible);
}

void XmlPanel::setMaster (XmlMasterPanel* newMaster)
{
    master = newMaster;

    // With a master the tab leaves this panel; without one it is re-added only if it is not
    // already a child, keeping its current visibility.
    if (master != nullptr)
        removeChildComponent (&tab);
    else if (tab.getParentComponent() != this)
        addChildComponent (tab);
}

juce::Image XmlPanel::makeDottedTexture (int width, int height)
{
    // An empty image is what paint() skips through isValid().
    if (width <= 0 || height <= 0)
        return {};

    juce::Image image (juce::Image::ARGB, width, height, true);
    float alpha = 0.09f;

    // Dots fall on every third pixel both ways and stop two pixels short of the right and bottom
    // edges. Alpha shrinks by 2% per row before use, so the first row gets 0.0882, which rounds to
    // 22 out of 255.
    for (int y = 0; y < height - 2; y += 3)
    {
        alpha *= 0.98f;
        const auto dot = juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f));

        for (int x = 0; x < width - 2; x += 3)
            image.setPixelAt (x, y, dot);
    }

    return image;
}

void XmlPanel::resized()
{
    if (textureDotted)
        texture = makeDottedTexture (getWidth(), getHeight());
}

void XmlPanel::paint (juce::Graphics& g)
{
    if (containerOnly)
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // The half-pixel y values centre each one-pixel line on rows 0 and 1; both lines start 6
    // pixels in.
    if (topLineOnly)
    {
        if (texture.isValid())
            g.drawImageAt (texture, 0, 0);

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
        g.drawLine (6.0f, 0.5f, w, 0.5f);
        g.setColour (juce::Colour (0xff888888).withAlpha ((juce::uint8) 0x4c));
        g.drawLine (6.0f, 1.5f, w, 1.5f);
    }
    else
    {
        const auto frameColour = ::wmk::LookColours::panel.withMultipliedBrightness (0.6f);
        const auto edgeColour = ::wmk::LookColours::label.withMultipliedBrightness (0.6f);
        // A dotted panel fills with 0.8 of the panel colour instead of 0.6 under its texture.
        const auto base = textureDotted ? ::wmk::LookColours::panel.withMultipliedBrightness (0.8f) : frameColour;

        ::wmk::setVerticalGradientFill (g, getLocalBounds(), base, 0.8f);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);

        if (texture.isValid())
            g.drawImageAt (texture, 0, 0);

        g.setColour (edgeColour.withMultipliedBrightness (0.8f));
        // A floating panel doubles the stroke from 1.5 to 3.
        g.drawRoundedRectangle (0.0f, 0.0f, w, h, 6.0f, floating ? 3.0f : 1.5f);
    }

    paintRenderStyle (g);
}

void XmlPanel::paintRenderStyle (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const juce::Colour grey (0xff808080);

    // Style 1 draws a divider pair at y 100 and 101, a dark block on the left from y 10 to 100, a
    // strip below the divider and two rotated captions.
    if (renderStyle == 1)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x15));
        g.drawLine (1.5f, 101.5f, w - 2.0f, 101.5f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
        g.drawLine (1.5f, 100.5f, w - 2.0f, 100.5f);

        g.setColour (grey.withBrightness (0.23f));
        g.fillRect (1, 10, 10, 90);

        // Below 103 pixels the strip has no room: its corner radius stays at 0.
        const auto d = h - 103.0f;
        // Example: h = 110 gives d = 7, r = 3.5, k = 1.575 and b = 109; any height from 117 up
        // caps r at 7. The strip's bottom sits at h - 1.
        const auto r = juce::jmax (0.0f, juce::jmin (d * 0.5f, 7.0f));
        const auto k = 0.45f * r;
        const auto b = d + 102.0f;

        juce::Path strip;
        strip.startNewSubPath (1.0f, 102.0f);
        strip.lineTo (11.0f, 102.0f);
        strip.lineTo (11.0f, b);
        strip.lineTo (6.0f, b);
        strip.cubicTo (3.25f, b, 1.0f, b - k, 1.0f, b - r);
        strip.closeSubPath();
        g.setColour (grey.withBrightness (0.3f));
        g.fillPath (strip);

        const auto captionFont = juce::Font (juce::Font::getDefaultSansSerifFontName(), 11.0f, juce::Font::plain)
                                     .withHorizontalScale (1.25f)
                                     .withExtraKerningFactor (0.03f);
        g.setFont (captionFont);
        g.setColour (::wmk::LookColours::labelHighlight.withAlpha ((juce::uint8) 0x80));

        const auto caption = [&g] (const juce::String& text, juce::Rectangle<int> area)
        {
            const juce::Graphics::ScopedSaveState state (g);
            // A quarter turn anticlockwise about the area's top-left corner makes the text run
            // upward from that point.
            g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi,
                                                             (float) area.getX(), (float) area.getY()));
            g.drawText (text, area, juce::Justification::centred, false);
        };

        caption ("AMP", { 0, 70, 40, 10 });
        // The PITCH caption moves with height: h = 200 gives y = 98 × 0.5 + 127 = 176.
        caption ("PITCH", { 0, (int) ((h - 102.0f) * 0.5f + 127.0f), 50, 10 });
    }
    else if (renderStyle == 2)
    {
        g.setColour (grey.withMultipliedBrightness (0.7f));
        g.fillRoundedRectangle (31.0f, 21.0f, 96.0f, 13.0f, 4.0f);
        g.setColour (juce::Colours::black);
        g.setFont (juce::Font ("Monaco", "Regular", 10.0f));
        g.drawText ("EQUALIZER", juce::Rectangle<int> (31, 21, 96, 13), juce::Justification::centred, false);
    }
}

} // namespace wmk
} // namespace wmk

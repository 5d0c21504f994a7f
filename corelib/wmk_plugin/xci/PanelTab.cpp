/*
 * Implements a panel tab that is a toggle button and also listens to itself and to its child
 * buttons. Each setter changes one optional part and calls layout(). layout() places the close
 * button, lamp and on/off button from left to right, measures the title and resizes the tab's
 * width while keeping its height. buttonClicked() compares the sender to route a click to
 * onSelect, onEnable or onClose. paintButton() draws the body, text and lamp in the areas layout()
 * stored.
 */
#include "wmk_plugin/xci/PanelTab.h"

#include "wmk_plugin/xci/LookAndFeelWM.h"

#include <cmath>

namespace wmk
{
namespace wmk
{

PanelTab::PanelTab()
    : juce::Button ("PanelTab"),
      font (::wmk::LookAndFeelWM::getBoldFont())
{
    setClickingTogglesState (true);
    // Listening to itself lets buttonClicked() handle clicks on the tab body alongside the child
    // buttons; the destructor removes the listener.
    addListener (this);
}

PanelTab::~PanelTab()
{
    removeListener (this);
}

void PanelTab::setTitle (const juce::String& title)
{
    setButtonText (title);
    layout();
}

void PanelTab::layout()
{
    // Each square part is the height less 3 pixels at top and bottom; for example, a 20-pixel tab
    // gives 14-pixel parts at y 3.
    const auto s = getHeight() - 6;
    auto x = 3;

    if (closeButton != nullptr)
    {
        closeButton->setBounds (3, 3, s, s);
        // The next part starts at the full height, which is 3 pixels past the close button's right
        // edge.
        x = getHeight();
    }

    if (lamp)
    {
        lampArea = { x, 3, s, s };
        x += s + 3;
    }

    if (onOffButton != nullptr)
    {
        onOffButton->setBounds (x, 3, s, s);
        x += s + 3;
    }

    // The width is rounded up so the title fits, and the tab ends 3 pixels after the text; with no
    // parts before it, the text starts at x 3.
    const auto w = (int) std::ceil (font.getStringWidthFloat (getButtonText()));
    textArea = { x, 0, w, getHeight() };
    setSize (x + w + 3, getHeight());
}

void PanelTab::setShowCloseButton (bool shouldShow)
{
    // If the state already matches, return before any re-layout.
    if (shouldShow == (closeButton != nullptr))
        return;

    if (shouldShow)
    {
        closeButton = std::make_unique<::wmk::CloseButton>();
        closeButton->addListener (this);
        addAndMakeVisible (*closeButton);
    }
    else
    {
        // Deleting the button also removes it from this component.
        closeButton.reset();
    }

    layout();
}

void PanelTab::setShowOnOffButton (bool shouldShow)
{
    if (shouldShow == (onOffButton != nullptr))
        return;

    if (shouldShow)
    {
        onOffButton = std::make_unique<OnOffPanelButton>();
        onOffButton->addListener (this);
        addAndMakeVisible (*onOffButton);
    }
    else
    {
        onOffButton.reset();
    }

    layout();
}

void PanelTab::setLamp (bool shouldShow, const juce::String& colourName)
{
    lamp = shouldShow;
    // The colour is stored even when the lamp is hidden.
    lampColour = juce::Colours::findColourForName (colourName, juce::Colours::white);
    layout();
    repaint();
}

void PanelTab::setOnOffState (bool shouldBeOn)
{
    if (onOffButton != nullptr)
        onOffButton->setToggleState (shouldBeOn, juce::dontSendNotification);
}

void PanelTab::setFront (bool isFrontTab)
{
    front = isFrontTab;
    repaint();
}

void PanelTab::setCorners (bool topLeft, bool topRight, bool bottomLeft, bool bottomRight)
{
    corners[0] = topLeft;
    corners[1] = topRight;
    corners[2] = bottomLeft;
    corners[3] = bottomRight;
    repaint();
}

void PanelTab::buttonClicked (juce::Button* button)
{
    if (button == this)
    {
        // Only the front tab toggles. The synchronous notification comes back into
        // buttonClicked(), so onEnable runs before onSelect.
        if (front && onOffButton != nullptr)
            onOffButton->setToggleState (! onOffButton->getToggleState(), juce::sendNotificationSync);

        if (onSelect)
            onSelect();
    }
    else if (button == onOffButton.get())
    {
        if (onEnable)
            onEnable (onOffButton->getToggleState());
    }
    else if (button == closeButton.get())
    {
        if (onClose)
            onClose();
    }
}

void PanelTab::colourChanged()
{
    repaint();
}

void PanelTab::paintButton (juce::Graphics& g, bool, bool)
{
    // Back tabs are one pixel shorter and their text moves up one pixel.
    const auto height = (float) getHeight() - (front ? 0.0f : 1.0f);

    juce::Path shape;
    shape.addRoundedRectangle (0.0f, 0.0f, (float) getWidth(), height, 4.0f, 4.0f,
                               corners[0], corners[1], corners[2], corners[3]);
    g.setColour (::wmk::LookColours::label.withMultipliedBrightness (front ? 0.8f : 0.6f));
    g.fillPath (shape);

    g.setFont (font);
    g.setColour (isEnabled() ? juce::Colours::black : juce::Colour (0xff202020));
    g.drawText (getButtonText(), textArea.translated (0, front ? 0 : -1), juce::Justification::centred, false);

    if (! lamp)
        return;

    // The lamp is inset by one pixel. On a back tab it sits one pixel higher, is dimmed to a tenth
    // of its brightness and has no rim.
    const juce::Rectangle<float> ellipse ((float) lampArea.getX() + 1.0f, (float) lampArea.getY() + (front ? 1.0f : 0.0f),
                                          (float) lampArea.getWidth() - 2.0f, (float) lampArea.getHeight() - 2.0f);
    g.setColour (front ? lampColour : lampColour.withMultipliedBrightness (0.1f));
    g.fillEllipse (ellipse);

    if (front)
    {
        g.setColour (lampColour.withMultipliedBrightness (0.8f));
        g.drawEllipse ((float) lampArea.getX() + 1.0f, (float) lampArea.getY() + 1.0f,
                       (float) lampArea.getWidth() - 2.0f, (float) lampArea.getHeight() - 2.0f, 1.5f);
    }
}

} // namespace wmk
} // namespace wmk

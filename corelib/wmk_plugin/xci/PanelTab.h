#pragma once

#include "wmk_plugin/xci/OnOffPanelButton.h"
#include "wmk_plugin/xci/SmallButtons.h"

#include <functional>
#include <memory>

namespace wmk
{
namespace wmk
{

/** The small tab that carries a panel's title, with an optional close button, lamp and
    on/off button in that order from the left. setTitle() lays it out and sizes its
    width to the content. A click on the front tab toggles its on/off button; any click
    on the tab selects its panel. Message thread only.
*/
class PanelTab : public juce::Button,
                 public juce::Button::Listener
{
public:
    PanelTab();
    ~PanelTab() override;

    /** Sets the text and lays out the buttons, the lamp and the text area. */
    void setTitle (const juce::String& title);

    /** Create or delete the buttons (nothing happens when the state already matches). */
    void setShowCloseButton (bool shouldShow);
    void setShowOnOffButton (bool shouldShow);

    /** A lamp of a juce::Colours name (white when the name is unknown). */
    void setLamp (bool shouldShow, const juce::String& colourName);

    /** Sets the on/off button without notifying anyone. */
    void setOnOffState (bool isOn);

    void setFront (bool isFrontTab);
    bool isFront() const noexcept                       { return front; }

    /** Which corners are rounded: top-left, top-right, bottom-left, bottom-right. */
    void setCorners (bool topLeft, bool topRight, bool bottomLeft, bool bottomRight);

    juce::Rectangle<int> getLampArea() const noexcept   { return lampArea; }
    juce::Rectangle<int> getTextArea() const noexcept   { return textArea; }
    juce::Colour getLampColour() const noexcept         { return lampColour; }
    bool hasLamp() const noexcept                       { return lamp; }
    ::wmk::CloseButton* getCloseButton() const noexcept { return closeButton.get(); }
    OnOffPanelButton* getOnOffButton() const noexcept   { return onOffButton.get(); }

    void buttonClicked (juce::Button*) override;
    void colourChanged() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    std::function<void()> onSelect;
    std::function<void (bool)> onEnable;
    std::function<void()> onClose;

private:
    void layout();

    bool corners[4] { true, false, false, true };
    bool front = true;
    bool lamp = false;
    juce::Rectangle<int> lampArea, textArea;
    juce::Colour lampColour { juce::Colours::white };
    juce::Font font;
    std::unique_ptr<::wmk::CloseButton> closeButton;
    std::unique_ptr<OnOffPanelButton> onOffButton;

    JUCE_DECLARE_NON_COPYABLE (PanelTab)
};

} // namespace wmk
} // namespace wmk

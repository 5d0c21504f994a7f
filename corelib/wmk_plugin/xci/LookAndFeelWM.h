#pragma once

#include "EmbeddedResources.h"
#include "LookColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

/** The framework's dark look-and-feel.

    One instance is shared by the whole process through
    juce::SharedResourcePointer<LookAndFeelWM>; whoever installs it as JUCE's default
    look-and-feel must call juce::Typeface::clearTypefaceCache() right afterwards,
    because JUCE caches typefaces by (name, style) and resolves them only through the
    default look-and-feel.

    The colour table is taken from LookColours when the instance is constructed; the
    drawing operations read LookColours at draw time. Message thread only.
*/
class LookAndFeelWM : public juce::LookAndFeel_V2
{
public:
    LookAndFeelWM();
    ~LookAndFeelWM() override;

    /** The caption font: "Segoe UI", Bold, height 12 (mapped onto embedded Open Sans Bold). */
    static juce::Font getBoldFont();

    const EmbeddedResources& getEmbeddedResources() const noexcept   { return *resources; }

    /** The text box of every framework slider except vertical bars; ignores the wheel. */
    class SliderLabelComp : public juce::Label
    {
    public:
        SliderLabelComp() : juce::Label ({}, {}) {}
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    };

    //==============================================================================
    bool areScrollbarButtonsVisible() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area,
                                   juce::Colour backgroundColour, bool isOpen, bool isMouseOver) override;

    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertBoxWindowFlags() override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height,
                                     float sliderPos, float minSliderPos, float maxSliderPos,
                                     juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height,
                                float sliderPos, float minSliderPos, float maxSliderPos,
                                juce::Slider::SliderStyle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;

    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;

    void drawPropertyPanelSectionHeader (juce::Graphics&, const juce::String& name, bool isOpen,
                                         int width, int height) override;
    void drawPropertyComponentBackground (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    void drawPropertyComponentLabel (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    juce::Rectangle<int> getPropertyComponentContentPosition (juce::PropertyComponent&) override;

    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;

private:
    juce::SharedResourcePointer<EmbeddedResources> resources;
    juce::Value value;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeelWM)
};

/** The text box of juce::Slider::LinearBarVertical sliders; lights up on hover. */
class SliderLabelCompVerticalBar : public juce::Label
{
public:
    SliderLabelCompVerticalBar() : juce::Label ({}, {}) {}
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
};

/** The text box of a framework slider (owned by the caller): a vertical-bar label for
    juce::Slider::LinearBarVertical, else a SliderLabelComp. Every framework look-and-feel
    that makes slider text boxes returns this.
*/
juce::Label* createFrameworkSliderTextBox (juce::Slider& slider);

/** The shared bold caption font with its height raised by delta.
    Static on the class, so calling it builds no look-and-feel.
*/
juce::Font getLookFont (float delta);

/** Sets g's fill to a vertical gradient over area: colour at the top,
    colour with brightness × factor at the bottom. Fills nothing itself.
*/
void setVerticalGradientFill (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour, float factor);

/** Dark top and left edges, light right and bottom edges of the given thickness. */
void drawSunkenEdges (juce::Graphics& g, juce::Rectangle<float> area, float thickness);

/** A 4-pixel bevel inside (0, 0, area width, area height) with a 1-pixel outline. */
void drawBevelBorder (juce::Graphics& g, juce::Rectangle<int> area);

} // namespace wmk

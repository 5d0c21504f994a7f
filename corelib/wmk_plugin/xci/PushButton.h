#pragma once

#include "DelayedCallbacks.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

/** The framework's lamp push button: a shaped body with a face, an optional lamp that
    lights while the button is on (or forced on) and a one- or two-line caption.

    Shapes: 0 rectangle, 1 rounded rectangle, 2/3 triangles pointing left/right,
    4/5 pentagons pointing left/right, 6/7 with the left/right end rounded.
    Lamps: 0 none, 1 round lamp at the left, 2 bar near the top, 3 the text lights up.
    A button smaller than 3 pixels either way paints nothing. Message thread only.
*/
class PushButton : public juce::Button,
                   public DelayedCallbacks
{
public:
    PushButton();
    ~PushButton() override;

    void resized() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Draws the caption into area; split at the first space into two lines. */
    virtual void drawButtonText (juce::Graphics&, juce::Rectangle<float> area);

    /** The caption's lines: split at the first space; without a space one line with
        underscores shown as spaces.
    */
    static juce::StringArray splitCaption (const juce::String& text);

    /** Starts or stops the lamp's 250 ms flashing (takes effect through resized()). */
    void setFlashing (bool shouldFlash);

    bool isLit() const noexcept;

    juce::Rectangle<float> getLampBounds() const      { return lampPath.getBounds(); }
    juce::Rectangle<float> getTextArea() const noexcept { return textArea; }

    int flashTimerId = -1;

    juce::Colour textColour, idleTextColour, bodyColour, faceColour, lampColour;
    int shape = 1;
    juce::Font font;
    int lamp = 2;
    bool flashing = false;

    int flashCounter = 0;
    bool forcedOn = false;

private:
    juce::Path lampPath, bodyPath, innerFacePath, facePath;
    juce::Rectangle<float> shapeArea, textArea;
    juce::ColourGradient faceGradient, pressedGradient;
    float aspect = 1.0f;
    bool hasGeometry = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PushButton)
};

} // namespace wmk

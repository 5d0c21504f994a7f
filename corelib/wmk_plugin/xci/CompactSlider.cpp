/*
 * Turns vertical mouse drags on a flat bar into value changes through a temporary popup fader, and
 * turns double-clicks into a field for typing a value. The first drag event seeds the fader from
 * the slider and opens the popup and a drag notification. Each later event maps pixel travel to a
 * proportion and sets the fader and the slider together; mouseUp closes both. The fader's value
 * object is listened to as well, so changes made on the fader by other means reach the slider. The
 * text editor child is shown on double-click and applies or drops its text through the editor
 * listener callbacks.
 */
#include "CompactSlider.h"

#include "LookAndFeelWM.h"
#include "LookColours.h"

#include <cmath>

namespace wmk
{

CompactSlider::CompactSlider()
{
    // The slider draws its own text in paint(), so the built-in text box is turned off here and on
    // the fader.
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

    fader.setRange (0.0, 1.0);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The fader fills the popup window, whose size is fixed.
    fader.setBounds (0, 0, windowWidth, windowHeight);

    faderValue.referTo (fader.getValueObject());
    faderValue.addListener (this);

    editor.addListener (this);
    addChildComponent (editor);
}

CompactSlider::~CompactSlider()
{
    // The popup and any open drag notification are released first, so a slider destroyed in
    // mid-drag still ends the gesture before its listeners are removed.
    popup.reset();
    drag.reset();
    faderValue.removeListener (this);
    editor.removeListener (this);
}

double CompactSlider::dragProportion (double p0, int dy) noexcept
{
    // Moving up (negative dy) raises the value. For example, p0 = 0.5 and dy = -90 give 0.5 +
    // 90/180 = 1.0; anything past the range is clamped to 0 or 1.
    return juce::jlimit (0.0, 1.0, p0 - (double) dy / (double) dragRange);
}

// Left empty: the popup opens on the first mouseDrag, so a plain click, or the clicks of a
// double-click, opens none.
void CompactSlider::mouseDown (const juce::MouseEvent&)
{
}

void CompactSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    // Setup runs only on the first event of a drag. Later events reuse startProportion, so travel
    // is always measured from the press.
    if (popup == nullptr)
    {
        // The fader starts from this slider's own position, whatever moved it since.
        fader.setValue (valueToProportionOfLength (getValue()), juce::dontSendNotification);
        startProportion = fader.getValue();
        // Begins the host gesture; it ends when drag is reset in endDrag or in the destructor.
        drag.emplace (*this);

        popup = std::make_unique<PopupSliderWindow> (fader);
        const auto screen = e.getScreenPosition();
        // The window's top is placed so that the fader's current position sits at the pointer: at
        // proportion 0.25 the top is (1 - 0.25) * 200 = 150 pixels above the mouse.
        popup->setBounds (screen.x, screen.y - juce::roundToInt ((1.0 - startProportion) * windowHeight),
                          windowWidth, windowHeight);
        popup->setVisible (true);
        popup->toFront (false);
    }

    const auto p = dragProportion (startProportion, juce::roundToInt (e.position.y - e.mouseDownPosition.y));
    // The fader and the slider are both set here. When valueChanged later hears of the fader's
    // change, the slider already holds that value, so it does nothing.
    fader.setValue (p, juce::dontSendNotification);
    setValue (proportionOfLengthToValue (p), juce::sendNotificationSync);
    showValueBubble();
    repaint();
}

void CompactSlider::mouseUp (const juce::MouseEvent&)
{
    endDrag();
}

// Resetting an empty popup or drag does nothing, so a mouseUp that follows no drag changes
// nothing.
void CompactSlider::endDrag()
{
    popup.reset();
    drag.reset();
}

void CompactSlider::valueChanged (juce::Value&)
{
    // Set directly during a drag; this follows other changes of the fader.
    const auto v = proportionOfLengthToValue (juce::jlimit (0.0, 1.0, (double) faderValue.getValue()));

    // Only a real difference is applied, so an echo of a value already set during a drag sends no
    // extra notification.
    if (v != getValue())
        setValue (v, juce::sendNotificationSync);
}

void CompactSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    // The editor covers the whole bar and starts with the current value's text selected, so typing
    // replaces it.
    editor.setBounds (getLocalBounds());
    editor.setVisible (true);
    editor.toFront (true);
    editor.setText (getTextFromValue (getValue()), false);
    editor.selectAll();
}

void CompactSlider::applyTypedText()
{
    const auto text = editor.getText();
    // The editor is hidden before the value is set, so the focus loss this causes finds it hidden
    // and does not apply the text a second time.
    editor.setVisible (false);

    // The typed value gets its own begin/end notification, so a host sees it as one gesture.
    const ScopedDragNotification typed (*this);
    setValue (getValueFromText (text), juce::sendNotificationSync);
}

void CompactSlider::textEditorReturnKeyPressed (juce::TextEditor&)
{
    applyTypedText();
}

void CompactSlider::textEditorFocusLost (juce::TextEditor&)
{
    // Hiding the editor after Return or Escape also takes its focus: nothing left to apply.
    if (editor.isVisible())
        applyTypedText();
}

void CompactSlider::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    // Hiding drops the text, and the focus loss that follows finds the editor hidden and applies
    // nothing.
    editor.setVisible (false);
}

void CompactSlider::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.fillAll (LookColours::panel);

    // The bar fills from the left in proportion to the value: at 0.4 on a slider 100 pixels wide
    // it is 40 pixels. A slider under 3 pixels high draws no bar.
    setVerticalGradientFill (g, { 0, 0, w, h }, LookColours::label.withAlpha ((juce::uint8) 0x66), 0.8f);
    const auto proportion = valueToProportionOfLength (getValue());
    const auto barWidth = (int) ((double) w * proportion);
    g.fillRect (1, 1, barWidth < 1 ? 0 : barWidth, h < 3 ? 0 : h - 2);

    drawSunkenEdges (g, getLocalBounds().toFloat(), 2.0f);

    const auto inner = getLocalBounds().reduced (2);
    const auto innerHeight = h >= 5 ? h - 4 : 0;
    g.setColour (LookColours::labelHighlight);
    // The font height is the inner height less one, and at least 1, so a slider 20 pixels high
    // gets 15.
    g.setFont ((float) juce::jmax (1, innerHeight - 1));
    g.drawText (getTextFromValue (getValue()), inner, juce::Justification::centred, true);
}

} // namespace wmk

#pragma once

#include "Fader.h"
#include "PopupSliderWindow.h"
#include "SliderBase.h"

#include <optional>

namespace wmk
{

/** A flat horizontal bar showing its value as text. Dragging pops up a vertical fader
    in a 30 x 200 window (180 pixels of mouse travel cover the range); a double-click
    lets the user type a value (Return or leaving the field applies it, Escape drops it).

    A drag or a typed value is one begin/end notification to the slider's listeners,
    with synchronous value changes in between, so a host sees one gesture.
    Message thread only.
*/
class CompactSlider : public SliderBase,
                      private juce::Value::Listener,
                      private juce::TextEditor::Listener
{
public:
    CompactSlider();
    ~CompactSlider() override;

    /** The proportion a drag of dy pixels (positive downwards) gives from p0. Pure. */
    static double dragProportion (double p0, int dy) noexcept;

    static constexpr int windowWidth = 30, windowHeight = 200, dragRange = 180;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    Fader& getFader() noexcept                          { return fader; }
    juce::TextEditor& getEditor() noexcept              { return editor; }
    PopupSliderWindow* getPopupWindow() const noexcept  { return popup.get(); }

    using juce::Slider::valueChanged;   // the listener's override below would hide it

private:
    void valueChanged (juce::Value&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void applyTypedText();
    void endDrag();

    std::unique_ptr<PopupSliderWindow> popup;
    Fader fader;
    juce::Value faderValue;
    juce::TextEditor editor;
    double startProportion = 0.0;
    std::optional<juce::Slider::ScopedDragNotification> drag;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompactSlider)
};

} // namespace wmk

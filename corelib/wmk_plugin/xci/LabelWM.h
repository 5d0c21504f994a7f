#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

/** The framework's caption label. Attached to a control it sits just below it,
    overlapping its bottom edge by 3 pixels, as wide as the control; it lights up
    while the control is hovered unless it is dimmed. It keeps its font and colours
    when the look-and-feel changes. Message thread only.
*/
class LabelWM : public juce::Label
{
public:
    /** An empty label with the default font. */
    LabelWM();

    /** A label in the framework's caption font. */
    LabelWM (const juce::String& name, const juce::String& text);

    ~LabelWM() override;

    void lookAndFeelChanged() override {}
    void resized() override;

    /** Text colour from the hover flag: labelHighlight while hovered, else label. */
    void updateColour();

    void setDimmed (bool shouldBeDimmed);
    bool isDimmed() const noexcept          { return dimmed; }

    void setHover (bool isHovered)          { hover = isHovered; }
    bool isHover() const noexcept           { return hover; }

    /** An optional component that covers the label. */
    void setChild (std::unique_ptr<juce::Component> newChild);

protected:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

private:
    std::unique_ptr<juce::Component> child;
    bool unusedFlag = false;
    bool hover = false;
    bool dimmed = false;
    juce::Font extraFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabelWM)
};

} // namespace wmk

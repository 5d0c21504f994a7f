#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace wmk
{
namespace wmk
{

/** One item of a top bar: a flat button in a layout slot that draws its text centred
    in the bar's shades and calls its action with the click's modifier keys.

    The painting is split so that other bars reuse it: paintItemBackground() and
    getTextColour() can be overridden. Message thread only.
*/
class TbItem : public juce::Button
{
public:
    using Action = std::function<void (juce::ModifierKeys)>;

    TbItem (juce::Component& owner, int slot, const juce::String& text, Action onClick);
    ~TbItem() override;

    int getSlot() const noexcept                   { return slot; }
    void setHighlighted (bool shouldHighlight)     { highlighted = shouldHighlight; repaint(); }
    bool isHighlighted() const noexcept            { return highlighted; }

    void clicked (const juce::ModifierKeys&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    static constexpr juce::uint32 backgroundColour = 0xff1a1a1a;
    static constexpr juce::uint32 textColour = 0xff999999;
    static constexpr juce::uint32 hoverTextColour = 0xffcccccc;

protected:
    using juce::Button::clicked;   // the override above would hide it

    virtual void paintItemBackground (juce::Graphics&);

    /** The text colour: lighter under the mouse, brighter when highlighted. */
    virtual juce::Colour getTextColour (bool mouseOver) const;

    /** The item's area less the inset on every side. */
    juce::Rectangle<int> getTextArea() const noexcept   { return getLocalBounds().reduced (inset); }

    juce::Component& owner;
    int inset = 2;
    juce::Font font;
    Action onClick;
    bool highlighted = false;
    int slot;

private:
    JUCE_DECLARE_NON_COPYABLE (TbItem)
};

} // namespace wmk
} // namespace wmk

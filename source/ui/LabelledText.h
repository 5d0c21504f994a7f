#pragma once

#include "wmk_plugin/xci/LookColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The value part of a station read-out: a text with its own tooltip, drawn by a
    subclass. Its font follows its height; a right click offers to copy the text shown
    (never the tooltip) to the clipboard.

    Message thread only. The copy menu is shown asynchronously and does nothing once the
    read-out is gone.
*/
class ReadOutValue : public juce::Component,
                     public juce::TooltipClient
{
public:
    ReadOutValue() = default;

    /** Stores the text, and the tooltip (the text itself when the tooltip is empty). */
    void setText (const juce::String& newText, const juce::String& newTooltip);

    const juce::String& getText() const noexcept      { return text; }
    juce::String getTooltip() override                { return tooltip; }

    /** The right-click menu: one item, 1 "Copy text to clipboard". */
    static juce::PopupMenu buildCopyMenu();
    /** 1 copies the text to the system clipboard; anything else does nothing. */
    void handleCopyResult (int result);

    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

protected:
    /** "not available", faint, in place of an empty text. */
    void paintNotAvailable (juce::Graphics&) const;

    juce::Font font;
    juce::String text, tooltip;

private:
    JUCE_DECLARE_NON_COPYABLE (ReadOutValue)
};

/** A read-out's text, amber, shortened with an ellipsis when it does not fit. */
class VariableSizedText : public ReadOutValue
{
public:
    void paint (juce::Graphics&) override;
};

/** A read-out's number as a percentage bar over a faint full-width bar; a fraction
    above 1 is clipped by the component, a text that is no number shows an empty bar.
*/
class BarChart : public ReadOutValue
{
public:
    void paint (juce::Graphics&) override;
};

/** A caption on the left and a value on the right, the caption at most captionWidth
    wide. Message thread only.
*/
template <typename ValueType>
class LabelledText : public juce::Component
{
public:
    /** The caption: a button only so that it looks and hovers like the other captions;
        clicking it does nothing. */
    class TextLabel : public juce::Button
    {
    public:
        explicit TextLabel (const juce::String& caption) : juce::Button (caption)
        {
            setButtonText (caption);
        }

        void paintButton (juce::Graphics& g, bool, bool) override
        {
            g.setColour (wmk::LookColours::labelHighlight);
            g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), "Bold",
                                   juce::jlimit (0.1f, 10000.0f, (float) getHeight())));
            g.drawText (getButtonText(), getLocalBounds(), juce::Justification::right, false);
        }
    };

    LabelledText (const juce::String& caption, int widthOfCaption)
        : label (caption), captionWidth (widthOfCaption)
    {
        addAndMakeVisible (label);
        addAndMakeVisible (value);
    }

    void setText (const juce::String& text, const juce::String& tooltip)   { value.setText (text, tooltip); }

    ValueType& getValue() noexcept          { return value; }
    TextLabel& getLabel() noexcept          { return label; }

    void resized() override
    {
        const auto iw = juce::jmax (getWidth() - 6, 0);
        const auto lw = juce::jmin (iw, captionWidth);
        const auto ih = juce::jmax (getHeight() - 4, 0);
        label.setBounds (3, 2, lw, ih);

        const auto gap = juce::jmin (iw - lw, 3);
        value.setBounds (lw + gap + 3, 2, iw - lw - gap, ih);
    }

private:
    TextLabel label;
    ValueType value;
    int captionWidth;

    JUCE_DECLARE_NON_COPYABLE (LabelledText)
};

/*
 * Implements the read-out value: setText stores the text and tooltip and repaints, resized makes
 * the font as tall as the component, and a popup-menu click shows the one-item copy menu through
 * showMenuFor, whose callback passes the chosen id to handleCopyResult. VariableSizedText paints
 * amber text and BarChart a percentage bar; both paint a faint "not available" instead when the
 * text is empty.
 */
#include "LabelledText.h"
#include "AsyncMenu.h"

namespace
{
    juce::Font regularFont (float height)
    {
        // Clamped so a zero-height component that is not yet laid out still gets a valid font
        // height.
        return juce::Font (juce::Font::getDefaultSansSerifFontName(), "Regular", juce::jlimit (0.1f, 10000.0f, height));
    }
}

void ReadOutValue::setText (const juce::String& newText, const juce::String& newTooltip)
{
    text = newText;
    tooltip = newTooltip.isEmpty() ? newText : newTooltip;
    repaint();
}

juce::PopupMenu ReadOutValue::buildCopyMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Copy text to clipboard");
    return menu;
}

void ReadOutValue::handleCopyResult (int result)
{
    if (result == 1)
        juce::SystemClipboard::copyTextToClipboard (text);
}

void ReadOutValue::resized()
{
    font = regularFont ((float) getHeight());
}

void ReadOutValue::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;

    showMenuFor (buildCopyMenu(), *this, [] (ReadOutValue& value, int result) { value.handleCopyResult (result); });
}

void ReadOutValue::paintNotAvailable (juce::Graphics& g) const
{
    g.setColour (wmk::LookColours::label.withAlpha ((juce::uint8) 0x80));
    g.setFont (regularFont (13.0f));
    g.drawText ("not available", getLocalBounds(), juce::Justification::left, true);
}

void VariableSizedText::paint (juce::Graphics& g)
{
    if (text.isEmpty())
    {
        paintNotAvailable (g);
        return;
    }

    g.setColour (wmk::LookColours::amber);
    g.setFont (font);
    g.drawText (text, getLocalBounds(), juce::Justification::left, true);
}

void BarChart::paint (juce::Graphics& g)
{
    if (text.isEmpty())
    {
        paintNotAvailable (g);
        return;
    }

    // Example: text "45" gives 0.45, so a 200-pixel-wide component draws a 90-pixel amber bar; a
    // negative value draws no amber bar.
    const auto fraction = text.getDoubleValue() / 100.0;
    const auto w = (float) getWidth();
    const auto y = (float) ((getHeight() - 7) / 2);

    g.setColour (wmk::LookColours::amber.withAlpha ((juce::uint8) 0x26));
    g.fillRect (0.0f, y, w, 7.0f);
    g.setColour (wmk::LookColours::amber);
    g.fillRect (0.0f, y, (float) juce::jmax (w * fraction, 0.0), 7.0f);
}

/*
 * Turns slider values into display text and typed text back into values, lights the name label
 * while the pointer is over the control, and keeps the optional value bubble placed and filled
 * while dragging. getTextFromValue and getValueFromText test decibels before percentage, so each
 * control reads back what it shows. showValueBubble does nothing until setValueBubbleEnabled has
 * made a bubble.
 */
#include "SliderBase.h"

#include "LabelWM.h"
#include "LookColours.h"

#include "wmk_core/utils/pitch_conversions.h"

#include <cmath>

namespace wmk
{

SliderBase::SliderBase() = default;

SliderBase::~SliderBase()
{
    valueBubble.reset();
}

namespace
{
    /** A letter A-G, an optional sharp or flat, an optional octave and nothing else. */
    bool isWholeNoteName (const juce::String& text)
    {
        // Examples: "C#4" and "Bb-1" pass; "C-" reaches the end but fails the trailing minus test;
        // "C4x" stops at x with i at 2 of length 3.
        const auto t = text.trim();
        int i = 0;

        if (! juce::String ("abcdefgABCDEFG").containsChar (t[i++]))
            return false;

        // A 'b' right after the letter is read as a flat, so "bb3" is B flat 3.
        if (t[i] == '#' || t[i] == 'b')
            ++i;

        if (t[i] == '-')
            ++i;

        while (juce::CharacterFunctions::isDigit (t[i]))
            ++i;

        return i == t.length() && ! t.endsWithChar ('-');
    }
}

//==============================================================================
juce::String SliderBase::getTextFromValue (double value)
{
    // This runs before every mode, so a decibel control shows "OFF" rather than "-inf" for 0 when
    // showZeroAsOff is set; percentage controls test against their range below instead.
    if (! percentage && showZeroAsOff && value == 0.0)
        return "OFF";

    if (decibels)
    {
        if (value <= 0.0)
            return "-inf";

        // The value is a linear gain: 0.5 gives 20*log10(0.5) = -6.02, shown as "-6.0db".
        return juce::String (20.0 * std::log10 (value), 1) + "db";
    }

    const auto number = [this] (double v)
    {
        if (decimalPlaces > 0)
            return juce::String (v, decimalPlaces) + units;

        // llround rounds half away from zero: 2.5 shows as 3 and -2.5 as -3.
        return juce::String ((juce::int64) std::llround (v)) + units;
    };

    if (acceptsNoteValues)
    {
        // centsFromFrequency answers -1 for values that have no note, so those show as numbers.
        if (centsFromFrequency (value) == 0)
        {
            // Nearest MIDI note in equal temperament with 440 Hz at note 69: 880 Hz gives 12*1 +
            // 69 = 81.
            const auto note = (int) std::floor (12.0 * std::log2 (value / 440.0) + 69.0 + 0.5);
            const auto name = noteNameFromMidi (note);

            // An empty name falls back to the plain number.
            if (name.isNotEmpty())
                return name;
        }

        return number (value);
    }

    if (percentage)
    {
        const auto range = getMaximum() - getMinimum();
        // The position in the range, 0 to 1 inside it; a zero range counts as 0. With range
        // 0..200, the value 50 gives 0.25 and shows "25%".
        const auto p = range != 0.0 ? (value - getMinimum()) / range : 0.0;

        // Here "OFF" means the value sits at the minimum, not that it equals 0.
        if (p == 0.0 && showZeroAsOff)
            return "OFF";

        return juce::String ((juce::int64) std::llround (p * 100.0)) + "%";
    }

    return number (value);
}

// Accepts an optional sign, digits, and an optional point with more digits, with at least one
// digit somewhere and no exponent. "12.5 ms" gives 12.5, ".5" gives 0.5 and "+3x" gives 3; "-."
// and "abc" return false without touching number.
bool SliderBase::parseLeadingNumber (const juce::String& text, double& number)
{
    auto t = text.trimStart();
    int i = 0;

    if (t[i] == '-' || t[i] == '+')
        ++i;

    const auto digitsStart = i;
    bool digits = false;

    while (juce::CharacterFunctions::isDigit (t[i]))
    {
        ++i;
        digits = true;
    }

    if (t[i] == '.')
    {
        ++i;

        while (juce::CharacterFunctions::isDigit (t[i]))
        {
            ++i;
            digits = true;
        }
    }

    if (! digits || i == digitsStart)
        return false;

    number = t.substring (0, i).getDoubleValue();
    // A parsed value that is not finite counts as no number.
    return std::isfinite (number);
}

double SliderBase::getValueFromText (const juce::String& text)
{
    const auto current = getValue();
    double number = 0.0;

    if (decibels)
    {
        // "-inf" maps back to a gain of 0, matching how values at or below 0 are shown.
        if (text.trim().startsWithIgnoreCase ("-inf"))
            return 0.0;

        // Typed decibels become gain: "-6" gives 10^(-0.3), about 0.501.
        return parseLeadingNumber (text, number) ? std::pow (10.0, number / 20.0) : current;
    }

    if (percentage)
        return parseLeadingNumber (text, number) ? getMinimum() + (getMaximum() - getMinimum()) * number / 100.0
                                                 : current;

    // Any letter a-g sends the text down the note path, so with notes accepted "3 sec" fails as a
    // note name and the current value stays.
    if (acceptsNoteValues && text.containsAnyOf ("abcdefgABCDEFG"))
    {
        auto frequency = current;
        // Only a whole note name that parseNoteName also accepts replaces the value.
        return isWholeNoteName (text) && parseNoteName (frequency, text) ? frequency : current;
    }

    return parseLeadingNumber (text, number) ? number : current;
}

//==============================================================================
void SliderBase::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);

    if (nameLabel == nullptr)
        return;

    nameLabel->setHover (true);

    // A dimmed label keeps its colour; only its hover flag changes.
    if (! nameLabel->isDimmed())
    {
        nameLabel->setColour (juce::Label::textColourId, LookColours::labelHighlight);
        nameLabel->repaint();
    }
}

void SliderBase::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);

    if (nameLabel == nullptr)
        return;

    nameLabel->setHover (false);

    if (! nameLabel->isDimmed())
    {
        nameLabel->setColour (juce::Label::textColourId, LookColours::label);
        nameLabel->repaint();
    }
}

void SliderBase::mouseDrag (const juce::MouseEvent& e)
{
    // A disabled slider ignores the drag but still shows the bubble with the current value.
    if (isEnabled())
        juce::Slider::mouseDrag (e);

    showValueBubble();
}

void SliderBase::showValueBubble()
{
    if (valueBubble == nullptr)
        return;

    valueBubble->setBounds (bubbleBounds (getWidth(), getHeight()));
    valueBubble->show (getTextFromValue (getValue()));
}

juce::Rectangle<int> SliderBase::bubbleBounds (int width, int height) noexcept
{
    // Width 60 and height 40 give h 36, w 56, d 11, so the strip is (2, 13, 56, 14). Height 10
    // gives h 6 and d -4, so the strip is (2, -2, w, 14), taller than the control.
    const auto h = height >= 5 ? height - 4 : 0;
    const auto w = width >= 5 ? width - 4 : 0;
    const auto d = (h - 14) / 2;
    return { 2, d + 2, w, juce::jmax (0, h - 2 * d) };
}

void SliderBase::setValueBubbleEnabled (bool shouldBeEnabled)
{
    // The old bubble is always dropped first, so enabling twice gives a fresh one and disabling
    // leaves none.
    valueBubble.reset();

    if (shouldBeEnabled)
    {
        valueBubble = std::make_unique<PopupKnobValue>();
        addAndMakeVisible (*valueBubble);
    }
}

} // namespace wmk

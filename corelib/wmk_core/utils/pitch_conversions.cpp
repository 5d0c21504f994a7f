#include "wmk_core/utils/pitch_conversions.h"

#include <cmath>

namespace wmk
{

namespace
{
    const char* const sharpNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const char* const flatNames[]  = { "C", "DB", "D", "EB", "E", "F", "GB", "G", "AB", "A", "BB", "B" };

    bool hasNote (double f) noexcept   { return std::isfinite (f) && f > 0.0; }

    // log2 (f) - log2 (440) rather than log2 (f / 440): the quotient underflows to 0 for the
    // smallest positive doubles.
    double fractionalNote (double f) noexcept   { return 12.0 * (std::log2 (f) - std::log2 (440.0)) + 69.0; }

    /** Octave of the nearest note; 4 when f has no note. Every positive finite double
        lies within about ±13,000 notes of A4, so the int conversion is safe. */
    int octaveOf (double f) noexcept
    {
        if (! hasNote (f))
            return 4;

        const auto nearest = (int) std::floor (fractionalNote (f) + 0.5);
        return nearest / 12 - 1;
    }

    /** A leading "-" and the digits after it, like getIntValue, but saturating so that
        a long run of digits cannot overflow. */
    int readOctave (const juce::String& text) noexcept
    {
        auto p = text.getCharPointer();
        const bool negative = *p == '-';
        if (negative)
            ++p;

        long long value = 0;
        for (; juce::CharacterFunctions::isDigit (*p); ++p)
            value = juce::jmin (value * 10 + (*p - '0'), 1000000LL);

        return (int) (negative ? -value : value);
    }
}

juce::String noteNameFromMidi (int note)
{
    if (note < 0 || note > 127)
        return {};

    const int pitchClass = ((note % 12) + 12) % 12;
    const int octave = (note - pitchClass) / 12 - 1;
    return juce::String (sharpNames[pitchClass]) + juce::String (octave);
}

int centsFromFrequency (double frequency)
{
    if (! hasNote (frequency))
        return -1;

    const auto fractional = fractionalNote (frequency);
    const auto nearest = std::floor (fractional + 0.5);
    return (int) std::floor (std::abs (fractional - nearest) * 100.0 + 0.5);
}

bool parseNoteName (double& frequency, const juce::String& text)
{
    const auto kept = text.toUpperCase().retainCharacters ("ABCDEFG#-0123456789");
    const auto octaveText = kept.retainCharacters ("-0123456789");
    auto octave = readOctave (octaveText);

    if (octave < -1 || octave > 9 || ! octaveText.containsAnyOf ("0123456789"))
        octave = octaveOf (frequency);

    const auto noteText = kept.dropLastCharacters (octaveText.length());

    for (int index = 0; index < 12; ++index)
    {
        if (noteText == sharpNames[index] || noteText == flatNames[index])
        {
            frequency = 440.0 * std::pow (2.0, (index + 12 * (octave + 1) - 69) / 12.0);
            return true;
        }
    }

    return false;
}

} // namespace wmk

#pragma once

#include <juce_core/juce_core.h>

namespace wmk
{

/** Conversions between frequencies and note names in equal temperament with
    A4 = 440 Hz = MIDI note 69, for the widgets that show or accept pitches.
    Stateless; any thread.
*/

/** The sharp name and octave of a MIDI note ("A4" for 69, "C-1" for 0); "" outside 0-127. */
juce::String noteNameFromMidi (int note);

/** The distance of f from its nearest note in cents, without sign (0 to 50);
    -1 ("no note") when f is not a positive finite number.
*/
int centsFromFrequency (double frequency);

/** Reads a note name such as "A4", "Bb3", "C#-1" or "G" (octave taken from the
    current frequency, or 4 when that has no note). On success sets frequency and
    returns true; otherwise returns false and leaves it unchanged.
*/
bool parseNoteName (double& frequency, const juce::String& text);

} // namespace wmk

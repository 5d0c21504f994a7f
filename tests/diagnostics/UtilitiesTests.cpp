// Pitch conversions, tolerant UTF-8 decoding and buffer growth.

#include "wmk_core/utils/audio_buffer_utils.h"
#include "wmk_core/utils/pitch_conversions.h"
#include "wmk_core/utils/text_utils.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

// Each row gives the text, whether parseNoteName must accept it, and the frequency f must hold
// afterwards. f starts at 440 Hz, so a rejected text must leave it at 440. A note without an
// octave, such as "G", takes octave 4 from the current A4 and gives 392 Hz. An out-of-range octave
// ("A10") or an overlong digit run is still accepted and keeps A4.
TEST (PitchUtils, ParseNoteNameTable)
{
    struct Case { const char* text; bool parsed; double expected; };
    const Case cases[] = {
        { "A4",   true,  440.0 },
        { "a4",   true,  440.0 },
        { "Bb3",  true,  233.08 },
        { "A#3",  true,  233.08 },
        { "C-1",  true,  8.1758 },
        { "G",    true,  392.00 },     // octave of the current 440 Hz
        { "A10",  true,  440.0 },      // octave out of range: current octave
        { "c#5",  true,  554.3653 },
        { "E#4",  false, 440.0 },
        { "xyz",  false, 440.0 },
        { "",     false, 440.0 },
        { "A99999999999999", true, 440.0 },
    };

    for (const auto& c : cases)
    {
        // Reset for every row, so one row's result cannot carry over into the next.
        double f = 440.0;
        EXPECT_EQ (wmk::parseNoteName (f, c.text), c.parsed) << c.text;
        // The 0.005 Hz tolerance lets rounded table values such as 233.08 for Bb3 match.
        EXPECT_NEAR (f, c.expected, 0.005) << c.text;
    }
}

TEST (PitchUtils, ParseNoteNameWithoutOctaveUsesOctaveFourWhenCurrentHasNoNote)
{
    // Zero, negative, NaN and infinite current values have no note to take an octave from, so a
    // bare "A" must fall back to octave 4, exactly 440 Hz.
    for (double current : { 0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        double f = current;
        EXPECT_TRUE (wmk::parseNoteName (f, "A"));
        EXPECT_DOUBLE_EQ (f, 440.0);
    }

    // 30 Hz lies nearest B0, so a bare "C" takes octave 0 and gives C0 rather than the C above.
    double low = 30.0;   // B0
    EXPECT_TRUE (wmk::parseNoteName (low, "C"));
    EXPECT_NEAR (low, 16.3516, 1e-3);   // C0
}

TEST (PitchUtils, CentsFromFrequencyTable)
{
    // The result is the distance to the nearest note as a magnitude. 450 Hz is about 38.9 cents
    // above A4 and becomes 39, while 430 Hz is about 39.8 cents below and becomes 40, not -40.
    // Non-positive, NaN and infinite inputs give -1.
    struct Case { double f; int cents; };
    const Case cases[] = {
        { 450.0, 39 }, { 430.0, 40 }, { 440.0, 0 }, { 261.6256, 0 },
        { 0.0, -1 }, { -5.0, -1 },
        { std::numeric_limits<double>::quiet_NaN(), -1 },
        { std::numeric_limits<double>::infinity(), -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (wmk::centsFromFrequency (c.f), c.cents) << c.f;

    // The extremes of the double range still land on a note.
    for (double f : { std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max() })
    {
        // Even these extreme values must stay within 0..50, since no frequency can be more than
        // half a semitone from its nearest note.
        const auto cents = wmk::centsFromFrequency (f);
        EXPECT_GE (cents, 0);
        EXPECT_LE (cents, 50);
    }
}

TEST (PitchUtils, NoteNameFromMidiTable)
{
    struct Case { int note; const char* name; };
    // Valid notes run 0..127, with 60 as C4 and sharps spelled with '#'. Any number outside that
    // range, however far, gives an empty string.
    const Case cases[] = { { 69, "A4" }, { 60, "C4" }, { 0, "C-1" }, { 127, "G9" }, { 61, "C#4" },
                           { -1, "" }, { 128, "" }, { std::numeric_limits<int>::min(), "" } };

    for (const auto& c : cases)
        EXPECT_EQ (wmk::noteNameFromMidi (c.note), c.name) << c.note;
}

//==============================================================================
TEST (Utf8, DecodingTable)
{
    // Each malformed run in the table below decodes to this replacement character.
    const juce::String fffd = juce::String::charToString (0xfffd);

    struct Case { std::vector<unsigned char> bytes; juce::String expected; };
    // In the last row, the lead 0xe2 is cut short by 'x' and yields one replacement. 'x' decodes
    // as itself, and the two continuation bytes that follow, having no lead, yield one replacement
    // each. The 0xfe row, by contrast, yields a single replacement before 'z'.
    const Case cases[] = {
        { { 'a', 'b', 'c' },                 "abc" },
        { { 0x80 },                          fffd },
        { { 0xc3, 'A' },                     fffd + "A" },
        { { 0xe2, 0x82 },                    fffd },                       // cut by the zero: ends
        { { 0xc3 },                          fffd },
        { { 0xf0, 0x9f, 0x8e, 0xb5 },        juce::String::charToString (0x1f3b5) },
        { { 'a', 0xbf, 'b' },                "a" + fffd + "b" },
        { { 0xc3, 0xa9 },                    juce::String::charToString (0xe9) },
        { { 0xe2, 0x82, 0xac },              juce::String::charToString (0x20ac) },
        { { 0xc0, 0x80 },                    fffd },                       // overlong zero
        { { 0xe0, 0x80, 0xaf },              fffd },                       // overlong '/'
        { { 0xed, 0xa0, 0x80 },              fffd },                       // surrogate
        { { 0xf4, 0x90, 0x80, 0x80 },        fffd },                       // above U+10FFFF
        { { 0xf4, 0x8f, 0xbf, 0xbf },        juce::String::charToString (0x10ffff) },
        { { 0xfe, 0x80, 0x80, 0x80, 'z' },   fffd + "z" },
        { { 0xe2, 'x', 0x82, 0xac },         fffd + "x" + fffd + fffd },
    };

    for (const auto& c : cases)
    {
        // stringFromUtf8Bytes takes only a zero-terminated pointer, so the copy gets a terminating
        // zero. The failure message prints the original bytes without it.
        auto bytes = c.bytes;
        bytes.push_back (0);
        EXPECT_EQ (wmk::stringFromUtf8Bytes (reinterpret_cast<const char*> (bytes.data())), c.expected)
            << juce::String::toHexString (c.bytes.data(), (int) c.bytes.size());
    }

    // A null pointer decodes to an empty string.
    EXPECT_EQ (wmk::stringFromUtf8Bytes (nullptr), "");
}

TEST (Utf8, NeverReadsPastTheTerminatingZero)
{
    // The zero sits inside a four-byte sequence; the bytes after it would complete it.
    const unsigned char bytes[] = { 'o', 'k', 0xf0, 0x9f, 0, 0x8e, 0xb5, 0 };
    const juce::String fffd = juce::String::charToString (0xfffd);
    // Stopping at the zero turns the incomplete 0xf0 0x9f run into one replacement. Reading on
    // would complete it into a code point.
    EXPECT_EQ (wmk::stringFromUtf8Bytes (reinterpret_cast<const char*> (bytes)), "ok" + fffd);
}

//==============================================================================
TEST (AudioBufferUtils, ExpandToGrowsOnlyWhenNeeded)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.setSample (1, 100, 0.5f);
    // Kept so the next step can show that no reallocation happened.
    const float* channel = buffer.getReadPointer (1);

    // Asking for fewer samples than the buffer holds must keep the same channel memory and its
    // data.
    wmk::expandTo (buffer, 2, 256);
    EXPECT_EQ (buffer.getNumChannels(), 2);
    EXPECT_EQ (buffer.getNumSamples(), 512);
    EXPECT_EQ (buffer.getReadPointer (1), channel);
    EXPECT_EQ (buffer.getSample (1, 100), 0.5f);

    // Growing only the sample count keeps both channels.
    wmk::expandTo (buffer, 2, 1024);
    EXPECT_EQ (buffer.getNumChannels(), 2);
    EXPECT_EQ (buffer.getNumSamples(), 1024);

    juce::AudioBuffer<float> narrow (2, 512);
    // The channel count follows the request even when it is smaller, while the sample count still
    // grows from 512 to 1024.
    wmk::expandTo (narrow, 1, 1024);
    EXPECT_EQ (narrow.getNumChannels(), 1);
    EXPECT_EQ (narrow.getNumSamples(), 1024);
}

TEST (AudioBufferUtils, ExpandToClearsNewMemoryOfAClearBuffer)
{
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.applyGain (0.0f);
    // Ones are written before clear(), so memory reused without zeroing would show up as non-zero
    // magnitudes after the expansion.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (ch, i, 1.0f);
    buffer.clear();

    // Growing to four channels and 8192 samples must keep the cleared flag, and every sample, old
    // or new, must read as zero.
    wmk::expandTo (buffer, 4, 8192);
    ASSERT_TRUE (buffer.hasBeenCleared());
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ (buffer.getMagnitude (ch, 0, 8192), 0.0f);
}

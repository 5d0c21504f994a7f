#pragma once

#include "support/WavFile.h"

namespace kelvotest
{

/** Writes a stereo WAV file: an impulse of the given height on both channels, then
    silence up to length samples. Returns false when the file cannot be written. */
inline bool writeImpulseWav (const juce::File& file, float height, int length, double rate, int bitsPerSample)
{
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    audio.setSample (0, 0, height);
    audio.setSample (1, 0, height);

    return writeWav (file, audio, rate, bitsPerSample);
}

} // namespace kelvotest

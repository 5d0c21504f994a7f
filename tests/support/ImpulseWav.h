#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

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

    file.deleteFile();
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), rate, 2,
                                                                             bitsPerSample, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, length);
}

} // namespace kelvotest

#pragma once

// Free of the test framework: the benchmarks use it too.

#include "wmk_core/objects/audio_sample_file.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kelvotest
{

/** Writes the buffer as a WAV file in place of whatever was there (32 bits are floats,
    so loading reads the values back exactly). False when it cannot be written. */
inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bitsPerSample)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(),
                                                                             bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;   // the stream is still ours

    stream.release();   // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** The buffer as a sample loaded from a WAV file, the way the player gets its samples;
    nullptr when that fails. The file is this process's own and is gone afterwards. */
inline wmk::AudioSampleFile::Ptr sampleFrom (const juce::AudioBuffer<float>& audio, double rate)
{
    const juce::TemporaryFile scratch (".wav");
    wmk::AudioSampleFile::Ptr sample (new wmk::AudioSampleFile());
    if (! writeWav (scratch.getFile(), audio, rate, 32) || ! sample->loadFromFile (scratch.getFile()))
        return nullptr;
    return sample;
}

} // namespace kelvotest

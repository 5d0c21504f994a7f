/*
 * Turns a path string into a two-channel impulse-response sample, and picks the factory default by
 * file name. loadFile checks the path, probes the file with JUCE's basic readers, and then either
 * lets the sample decode the whole file or, past maxSamples, routes a cut copy through
 * makeCutSample. Every refusal goes through reportReadFailure and ends in null. isRegularFile
 * guards both loadFile and findDefaultFile.
 */
#include "kelvo/KelvoImpulseResponse.h"

#include "wmk_core/system_functions/folders.h"
#include "wmk_core/utils/error_reporter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>

namespace
{
    // A FIFO or device would block the message thread or never end.
    bool isRegularFile (const juce::File& file)
    {
        // stat follows symbolic links, so a link to a regular file passes and a link to a pipe
        // does not.
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    }

    void reportReadFailure (int line, const juce::String& path)
    {
        // The caller's __LINE__ arrives as text, so each refusal in loadFile logs where it
        // happened.
        wmk::reportError (0, juce::String (line), "KelvoImpulseResponse.cpp",
                          "failed to read the impulse response", path);
    }

    // Only an over-long file takes this road: its first maxSamples samples travel as an
    // in-memory float WAV through the sample's own decoder, so the sample stays the one
    // type every reader of the property knows.
    wmk::AudioSampleFile::Ptr makeCutSample (juce::AudioFormatReader& reader, const juce::File& file)
    {
        // Exactly maxSamples frames: this runs only when the file is longer, so the read fills the
        // whole buffer.
        juce::AudioBuffer<float> audio (2, KelvoImpulseResponse::maxSamples);
        if (! reader.read (&audio, 0, audio.getNumSamples(), 0, true, true))
            return nullptr;

        juce::MemoryBlock wav;
        {
            juce::WavAudioFormat format;
            // The writer takes ownership of the memory stream; the enclosing block destroys the
            // writer before wav is read, so the WAV header is finished first.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (new juce::MemoryOutputStream (wav, false), reader.sampleRate,
                                        2, 32, {}, 0));
            if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
                return nullptr;
        }

        juce::ValueTree node ("serialized_object");
        node.setProperty ("sample_data", wav.toBase64Encoding(), nullptr);
        node.setProperty ("sample_filename", file.getFileName(), nullptr);
        node.setProperty ("sample_rate", reader.sampleRate, nullptr);

        // The node carries the WAV as base64 with its file name and rate; a result that is not an
        // AudioSampleFile gives null.
        auto object = wmk::AudioSampleFile::createFromObjectNode (node);
        return dynamic_cast<wmk::AudioSampleFile*> (object.get());
    }
}

juce::File KelvoImpulseResponse::getFactoryFolder()
{
    return wmk::getSharedAppDataFolder().getChildFile ("Library").getChildFile ("Impulses");
}

wmk::AudioSampleFile::Ptr KelvoImpulseResponse::loadFile (const juce::String& path)
{
    // Relative paths would resolve against the process's working directory, so they are refused
    // along with empty ones.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
    {
        reportReadFailure (__LINE__, path);
        return nullptr;
    }

    const juce::File file (path);
    if (! isRegularFile (file))
    {
        reportReadFailure (__LINE__, path);
        return nullptr;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    // A file whose reader reports no length, no channels or no rate is refused before any sample
    // is built.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0 || reader->sampleRate <= 0)
    {
        reportReadFailure (__LINE__, path);
        return nullptr;
    }

    wmk::AudioSampleFile::Ptr sample;

    // Example: a reader with exactly 1 << 20 samples takes the else branch; one sample more takes
    // the cut.
    if (reader->lengthInSamples > maxSamples)
    {
        sample = makeCutSample (*reader, file);
        if (sample != nullptr)
            wmk::reportError (0, juce::String (__LINE__), "KelvoImpulseResponse.cpp",
                              "impulse response cut to %s samples", juce::String (maxSamples));
    }
    else
    {
        // The probe reader is closed before the sample opens the file itself.
        reader.reset();
        sample = new wmk::AudioSampleFile();
        if (! sample->loadFromFile (file))
            sample = nullptr;
    }

    // Either branch may end with null or with no buffer; both end in the same logged failure.
    if (sample == nullptr || sample->getBuffer() == nullptr)
    {
        reportReadFailure (__LINE__, path);
        return nullptr;
    }

    return sample;
}

juce::String KelvoImpulseResponse::findDefaultFile()
{
    auto candidates = getFactoryFolder().findChildFiles (juce::File::findFiles, false, "*");

    juce::Array<juce::File> responses;
    // Not recursive; a name passes if it ends in "wav" in any case, such as "Hall.WAV".
    for (const auto& file : candidates)
        if (file.getFileName().endsWithIgnoreCase ("wav") && isRegularFile (file))
            responses.add (file);

    if (responses.isEmpty())
        return {};

    // Natural order: "Room2.wav" sorts before "Room10.wav", and the first in that order is
    // returned.
    std::sort (responses.begin(), responses.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName().compareNatural (b.getFileName()) < 0; });
    return responses.getFirst().getFullPathName();
}

/*
 * Loads audio into a float buffer, either from a file on disk or from base-64 WAV text stored in a
 * value tree, and writes it back as 24-bit WAV text. Both load paths cap the frame count by what
 * the input really holds before any memory is reserved. presentWavDataBytes measures the data
 * chunk that is actually present, and checkedLength turns that byte count into a frame cap.
 * decodeBase64Checked bounds the declared byte count before it decodes anything. createWavData
 * quantises samples itself and stamps a stored origin rather than the current time, so saving the
 * same sample repeatedly gives the same bytes.
 */
#include "wmk_core/objects/audio_sample_file.h"

#include <sys/stat.h>

#include <cmath>

namespace wmk
{

namespace
{
    // Property names that serialise writes and createFromObjectNode requires; both sides must use
    // the same three.
    const juce::Identifier sampleDataId ("sample_data");
    const juce::Identifier sampleFileNameId ("sample_filename");
    const juce::Identifier sampleRateId ("sample_rate");

    const char* const originatorPrefix = "Wembrik Audio ";
    const char* const productName = "Kelvo";

    /** Bytes of the "data" chunk that the stream really holds, or -1 when the stream is
        not a RIFF/RF64 WAVE file. A header may claim any size; only what is present counts.
    */
    juce::int64 presentWavDataBytes (juce::InputStream& in)
    {
        if (! in.setPosition (0))
            return -1;

        char header[12] = {};

        // The RIFF or RF64 tag is followed by a 4-byte size, which is skipped unread; the WAVE
        // form type is at offset 8.
        if (in.read (header, 12) != 12
             || (std::memcmp (header, "RIFF", 4) != 0 && std::memcmp (header, "RF64", 4) != 0)
             || std::memcmp (header + 8, "WAVE", 4) != 0)
            return -1;

        const auto total = in.getTotalLength();
        juce::int64 pos = 12;

        // Chunk walk: for example, a "fmt " chunk of size 16 at position 12 moves pos to 12 + 8 +
        // 16 = 36.
        while (pos + 8 <= total)
        {
            if (! in.setPosition (pos))
                break;

            char chunkId[4] = {};

            if (in.read (chunkId, 4) != 4)
                break;

            // The cast through uint32 keeps sizes of 2^31 and above positive instead of negative.
            const auto size = (juce::int64) (juce::uint32) in.readInt();
            const auto start = pos + 8;

            if (std::memcmp (chunkId, "data", 4) == 0)
                return juce::jmax ((juce::int64) 0, juce::jmin (size, total - start));

            // Odd-sized chunks are followed by one pad byte, so a size of 3 advances pos by 8 + 3
            // + 1.
            pos = start + size + (size & 1);
        }

        // No data chunk was found before the end, so checkedLength allows no frames.
        return 0;
    }

    bool isUncompressedFormat (const juce::AudioFormatReader& reader)
    {
        return reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
    }

    /** The number of frames to read: the header's claim, clamped to what the input can
        hold, or -1 when the reader's layout is refused.
    */
    juce::int64 checkedLength (const juce::AudioFormatReader& reader, juce::int64 presentBytes, bool compressed)
    {
        // Zero channels, more than maxChannels channels, or a negative length are refused
        // outright, before any arithmetic.
        if (reader.numChannels == 0 || reader.numChannels > (unsigned int) AudioSampleFile::maxChannels
             || reader.lengthInSamples < 0)
            return -1;

        juce::int64 limit;

        if (compressed)
        {
            // Compressed formats can pack many frames per byte; keep memory proportional
            // to the input anyway.
            limit = presentBytes * 64;
        }
        else
        {
            // Bits round up to whole bytes: 12-bit becomes 2 bytes. For 24-bit stereo, 3 × 2 = 6
            // bytes, so 600 present bytes allow 100 frames.
            const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) ((reader.bitsPerSample + 7) / 8);

            if (bytesPerFrame <= 0)
                return -1;

            limit = presentBytes / bytesPerFrame;
        }

        // A header claiming 1e9 frames when only 100 fit yields 100.
        const auto length = juce::jmin (reader.lengthInSamples, limit);
        // maxSamples is the int maximum, so the (int) casts of the length made by the callers
        // cannot overflow.
        return length > AudioSampleFile::maxSamples ? -1 : length;
    }

    bool isRegularFile (const juce::File& file)
    {
        struct stat info {};
        // stat follows symlinks, so a link to a regular file is accepted.
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    }
}

AudioSampleFile::AudioSampleFile()
{
    formatManager.registerBasicFormats();
}

AudioSampleFile::~AudioSampleFile() = default;

bool AudioSampleFile::loadFromFile (const juce::File& file)
{
    // A FIFO or device would block the message thread or never end.
    if (file.getFullPathName().isEmpty() || ! isRegularFile (file))
        return false;

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));

    if (reader == nullptr)
        return false;

    // The whole file size is the byte bound for every format except WAV.
    auto presentBytes = file.getSize();

    // For WAV the real data chunk gives a tighter bound; if the stream does not open or has no
    // RIFF/WAVE header, the file size stays.
    if (reader->getFormatName() == "WAV file")
    {
        juce::FileInputStream in (file);

        if (in.openedOk())
        {
            const auto dataBytes = presentWavDataBytes (in);

            if (dataBytes >= 0)
                presentBytes = dataBytes;
        }
    }

    // Any basic format other than WAV or AIFF is treated as compressed and gets the
    // 64-frames-per-byte cap.
    const auto length = checkedLength (*reader, presentBytes, ! isUncompressedFormat (*reader));

    if (length < 0)
        return false;

    // The buffer always has two channels, whatever the file holds.
    auto newBuffer = std::make_unique<juce::AudioBuffer<float>> (2, (int) length);
    newBuffer->clear();
    reader->read (newBuffer.get(), 0, (int) length, 0, true, true);

    buffer = std::move (newBuffer);
    sampleRate = reader->sampleRate;
    // The file's modification time becomes the stored origin, so saving this sample again writes
    // the same metadata.
    stampWith (file.getLastModificationTime());
    fileName = file.getFileName();
    // The id hashes the full path, while createFromObjectNode hashes only the file name.
    id = file.getFullPathName().hashCode64();
    return true;
}

bool AudioSampleFile::decodeBase64Checked (const juce::String& text, juce::MemoryBlock& result)
{
    const auto dot = text.indexOfChar ('.');

    // A missing dot (-1) or an empty count (0) is refused.
    if (dot <= 0)
        return false;

    const auto countText = text.substring (0, dot);

    // Digits only means no sign, so the count is non-negative; at most 12 digits keeps
    // getLargeIntValue within int64.
    if (! countText.containsOnly ("0123456789") || countText.length() > 12)
        return false;

    const auto count = countText.getLargeIntValue();
    const auto numChars = (juce::int64) (text.length() - dot - 1);

    // Each character carries 6 bits: 16 characters can supply at most 16 × 6 / 8 + 3 = 15 bytes,
    // so a count of 20 is refused.
    if (count > numChars * 6 / 8 + 3 || count > maxDataBytes)
        return false;

    return result.fromBase64Encoding (text);
}

bool AudioSampleFile::readWavData (const juce::MemoryBlock& data)
{
    juce::WavAudioFormat wav;
    // The stream refers to data without copying it; the reader takes the stream, and with true
    // JUCE deletes it if opening fails.
    auto* stream = new juce::MemoryInputStream (data, false);
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream, true));

    if (reader == nullptr)
        return false;

    juce::MemoryInputStream probe (data, false);
    auto presentBytes = presentWavDataBytes (probe);

    // When no RIFF/WAVE header is found, the whole block size serves as the byte bound.
    if (presentBytes < 0)
        presentBytes = (juce::int64) data.getSize();

    const auto length = checkedLength (*reader, presentBytes, false);

    if (length < 0)
        return false;

    // Unlike loadFromFile, this keeps the reader's channel count, up to maxChannels.
    auto newBuffer = std::make_unique<juce::AudioBuffer<float>> ((int) reader->numChannels, (int) length);
    newBuffer->clear();
    reader->read (newBuffer.get(), 0, (int) length, 0, true, true);

    buffer = std::move (newBuffer);
    sampleRate = reader->sampleRate;
    // Missing metadata keys give empty strings, which createWavData treats as having no origin.
    originationDate = reader->metadataValues[juce::WavAudioFormat::bwavOriginationDate];
    originationTime = reader->metadataValues[juce::WavAudioFormat::bwavOriginationTime];
    return true;
}

void AudioSampleFile::stampWith (juce::Time time)
{
    // Only the date and time fields of the generated metadata are kept.
    const auto m = juce::WavAudioFormat::createBWAVMetadata ({}, {}, {}, time, 0, {});
    originationDate = m[juce::WavAudioFormat::bwavOriginationDate];
    originationTime = m[juce::WavAudioFormat::bwavOriginationTime];
}

juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> AudioSampleFile::createFromObjectNode (const juce::ValueTree& node)
{
    if (! node.hasProperty (sampleDataId) || ! node.hasProperty (sampleFileNameId) || ! node.hasProperty (sampleRateId))
        return nullptr;

    Ptr sample (new AudioSampleFile());
    // This value is replaced by the rate that readWavData reads, if decoding succeeds.
    sample->sampleRate = (double) node[sampleRateId];

    juce::MemoryBlock data;

    if (! decodeBase64Checked (node[sampleDataId].toString(), data) || ! sample->readWavData (data))
        return nullptr;

    sample->fileName = node[sampleFileNameId].toString();
    sample->id = sample->fileName.hashCode64();
    // The returned pointer takes its own reference before sample goes out of scope, so the object
    // survives.
    return sample.get();
}

juce::MemoryBlock AudioSampleFile::createWavData() const
{
    juce::MemoryBlock data;

    if (buffer == nullptr || buffer->getNumChannels() == 0)
        return data;

    // Channels beyond the first two are dropped.
    const auto numChannels = juce::jmin (buffer->getNumChannels(), 2);

    // Stamped with the sample's own origin, never the time of saving: the same sample
    // must give the same bytes, or a host sees a changed project on every save.
    auto metadata = juce::WavAudioFormat::createBWAVMetadata (fileName,
                                                              juce::String (originatorPrefix) + productName,
                                                              "Originator Ref",
                                                              juce::Time (0),
                                                              0,
                                                              "Coding History");
    // With no stored origin, the fixed Time (0) stamp set above remains.
    if (originationDate.isNotEmpty() || originationTime.isNotEmpty())
    {
        metadata.set (juce::WavAudioFormat::bwavOriginationDate, originationDate);
        metadata.set (juce::WavAudioFormat::bwavOriginationTime, originationTime);
    }
    juce::WavAudioFormat wav;
    auto* out = new juce::MemoryOutputStream (data, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out, sampleRate, (unsigned int) numChannels,
                                                                          24, metadata, 0));

    if (writer == nullptr)
    {
        // createWriterFor does not take the stream when it fails, so it is deleted here.
        delete out;
        return {};
    }

    // JUCE's own float conversion scales by 2^31 - 1 and then drops the low byte, so a
    // sample read back from 24 bits (exactly k / 2^23) could come out one step lower.
    // Rounding to the 24-bit step makes write and read exact inverses.
    constexpr int chunk = 4096;
    juce::HeapBlock<int> ints ((size_t) (chunk * numChannels));
    // The writer reads a null-terminated array of channel pointers, so mono leaves the second
    // entry null.
    const int* channels[3] = { ints.get(), numChannels > 1 ? ints.get() + chunk : nullptr, nullptr };
    bool ok = true;

    for (int start = 0; ok && start < buffer->getNumSamples(); start += chunk)
    {
        const int n = juce::jmin (chunk, buffer->getNumSamples() - start);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto* in = buffer->getReadPointer (c, start);
            auto* dest = ints.get() + c * chunk;

            for (int i = 0; i < n; ++i)
            {
                // For example, 0.5 gives 4194304 steps, and × 256 gives 1073741824, the
                // left-aligned int that the 24-bit writer takes.
                const auto step = std::nearbyint ((double) in[i] * 8388608.0);
                // 1.0 clamps to 8388607 and NaN becomes 0; the largest result, 8388607 × 256,
                // still fits an int.
                dest[i] = (int) juce::jlimit (-8388608.0, 8388607.0, std::isnan (step) ? 0.0 : step) * 256;
            }
        }

        ok = writer->write (channels, n);
    }
    // The bytes in data are complete only after the writer has been destroyed.
    writer.reset(); // finishes the header

    if (! ok)
        return {};

    return data;
}

void AudioSampleFile::serialise (juce::ValueTree& node, int& version, juce::String& name)
{
    name = typeName;
    version = typeVersion;

    const auto data = createWavData();
    // No audio or a failed write stores an empty string rather than encoding an empty block.
    node.setProperty (sampleDataId, data.isEmpty() ? juce::String() : data.toBase64Encoding(), nullptr);
    node.setProperty (sampleFileNameId, fileName, nullptr);
    node.setProperty (sampleRateId, sampleRate, nullptr);
}

juce::String AudioSampleFile::toString() const
{
    if (buffer == nullptr)
        return "AudioSampleFile (null buffer)";

    return "AudioSampleFile: fn=" + fileName + juce::String (buffer->getNumSamples());
}

} // namespace wmk

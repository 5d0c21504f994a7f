#pragma once

#include "wmk_core/objects/garbage_collector.h"
#include "wmk_core/objects/serializable.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace wmk
{

/** An audio sample held in memory: the impulse response, an auditioned clip.

    Travels inside value trees as an object property; written as XML it becomes an
    object node whose "sample_data" holds a 24-bit WAV file (at most two channels,
    broadcast-wave metadata) in JUCE's base-64 text form. The same sample always gives
    the same bytes, and bytes read back give the same samples.

    The buffer is filled once, on the message thread, before the sample is shared; the
    audio thread only reads it, and the garbage collector deletes the sample on the
    message thread, so releasing it on the audio thread never frees memory there.
    Always create samples with new and hold them through Ptr. Every size taken from outside data is checked before
    memory is reserved for it.
*/
class AudioSampleFile : public GarbageCollectedObject,
                        public Serializable
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AudioSampleFile>;

    static constexpr const char* typeName = "audiosamplefile";
    static constexpr int typeVersion = 1;

    /** Limits for data read from files, presets, settings and host state. */
    static constexpr juce::int64 maxDataBytes = 64 * 1024 * 1024;
    static constexpr int maxChannels = 64;
    static constexpr juce::int64 maxSamples = 0x7fffffff;

    AudioSampleFile();
    ~AudioSampleFile() override;

    /** Loads a whole audio file (any of JUCE's basic formats) into two channels. False
        for an empty path, anything that is not a regular file, and unreadable data.
    */
    bool loadFromFile (const juce::File& file);

    /** The creator registered for "audiosamplefile": null when the node lacks its data or
        the data is not an acceptable WAV file.
    */
    static juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> createFromObjectNode (const juce::ValueTree& node);

    void serialise (juce::ValueTree& node, int& version, juce::String& typeName) override;
    juce::String toString() const override;

    /** The sample's audio; null while it holds none. */
    const juce::AudioBuffer<float>* getBuffer() const noexcept   { return buffer.get(); }
    double getSampleRate() const noexcept                        { return sampleRate; }
    const juce::String& getFileName() const noexcept             { return fileName; }
    /** The identity number: a hash of the loaded path, or of the stored file name. */
    juce::int64 getId() const noexcept                           { return id; }

    /** The WAV bytes that serialise stores; empty when there is no audio or writing fails. */
    juce::MemoryBlock createWavData() const;

    /** Decodes JUCE's base-64 text ("count.chars") after checking that the count is a
        plain non-negative number the characters can supply and within maxDataBytes.
    */
    static bool decodeBase64Checked (const juce::String& text, juce::MemoryBlock& result);

private:
    bool readWavData (const juce::MemoryBlock& data);
    void stampWith (juce::Time time);

    std::unique_ptr<juce::AudioBuffer<float>> buffer;
    double sampleRate = 0.0;
    juce::String fileName;
    juce::int64 id = 0;
    // The broadcast-wave origin written with the data: the file's modification time, or
    // what the data read back carried.
    juce::String originationDate, originationTime;
    juce::AudioFormatManager formatManager;

    JUCE_DECLARE_NON_COPYABLE (AudioSampleFile)
};

} // namespace wmk

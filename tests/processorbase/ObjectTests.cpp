/*
 * Tests the XML helpers, the ValueTree object serialisation and the audio sample file class, using
 * files written into a scratch folder for each test. Helpers build ramp buffers whose every value
 * is known and write them as WAV files or as in-memory WAV bytes. They also assemble
 * serialized_object nodes by hand, so each property can be present, absent or malformed.
 * Serialisation runs as withObjectNodes, then XML text, then parseXmlSafely, restoreObjects and
 * stripObjectNodes, in that order. Cost checks read the thread's processor time and the process's
 * peak resident size, so a refusal must be cheap as well as correct.
 */
#include "support/WavFile.h"
#include "wmk_core/objects/audio_sample_file.h"
#include "wmk_core/objects/serializable.h"
#include "wmk_core/utils/xml_functions.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>

using Sample = wmk::AudioSampleFile;

namespace
{
    /** The calling thread's processor time: a refusal that costs too much shows there
        however long a loaded machine keeps the thread waiting for a processor. */
    std::chrono::nanoseconds threadCpuTime()
    {
        timespec t {};
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        // Sums both timespec fields into one duration so two readings can be subtracted directly.
        return std::chrono::seconds (t.tv_sec) + std::chrono::nanoseconds (t.tv_nsec);
    }

    juce::File testFolder()
    {
        // A random 64-bit suffix keeps concurrent test processes from sharing a folder.
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("objects_" + juce::String (juce::Random::getSystemRandom().nextInt64()));
        dir.createDirectory();
        return dir;
    }

    // Owns one scratch folder for its lifetime: the default member initialiser creates it when the
    // object is built, and the destructor removes it with everything inside, so each test starts
    // empty and leaves nothing behind.
    struct ScratchFolder
    {
        juce::File dir = testFolder();
        ~ScratchFolder() { dir.deleteRecursively(); }
    };

    // The value is k/1000 - 0.5 plus 0.001 per channel, so channel 1, frame 500 gives 0.001; each
    // channel and frame gets its own value, so a swapped channel or shifted frame shows up.
    float rampValue (int channel, int k)   { return (float) k / 1000.0f - 0.5f + (float) channel * 0.001f; }

    // Fills every channel and frame with rampValue, so tests can compare loaded audio against the
    // formula instead of a stored copy.
    juce::AudioBuffer<float> ramp (int channels, int samples)
    {
        juce::AudioBuffer<float> b (channels, samples);

        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < samples; ++k)
                b.setSample (c, k, rampValue (c, k));

        return b;
    }

    /** Writes a WAV file; 32 bits are floats, so loading reads the values back exactly. */
    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& b, double rate, int bits = 32)
    {
        // ASSERT_TRUE needs a void function, which is why this helper returns nothing; a failed
        // write stops only this helper, so callers carry on and fail on the load that follows.
        ASSERT_TRUE (kelvotest::writeWav (file, b, rate, bits)) << file.getFullPathName();
    }

    // Builds 24-bit WAV bytes in memory, the depth createWavData is checked to write, for use as
    // sample_data in hand-made nodes.
    juce::MemoryBlock wavBytes (const juce::AudioBuffer<float>& b, double rate)
    {
        juce::MemoryBlock data;
        juce::WavAudioFormat wav;
        // The writer is handed the MemoryOutputStream and deletes it itself; the false argument
        // makes the stream write into data from the start instead of appending.
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::MemoryOutputStream (data, false),
                                                                         rate, (unsigned int) b.getNumChannels(), 24, {}, 0));
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        // The writer must be destroyed before returning, because only then does it finish the
        // header sizes and flush into data; returning first would hand back incomplete bytes.
        w.reset();
        return data;
    }

    // Writes a ramp under name at 32-bit float and loads it into a new sample; a failed load is
    // reported with EXPECT, so the caller still gets the pointer and can assert on its buffer.
    Sample::Ptr loadedSample (const juce::File& dir, const juce::String& name, int channels, int samples, double rate)
    {
        auto file = dir.getChildFile (name);
        writeWav (file, ramp (channels, samples), rate);
        Sample::Ptr s (new Sample());
        EXPECT_TRUE (s->loadFromFile (file));
        return s;
    }

    // Builds a node in the shape the sample serialiser writes, holding it under property ir; a
    // void var leaves that property out entirely, which is how the tables model missing data, file
    // name or rate as distinct from an empty string.
    juce::ValueTree sampleNode (const juce::var& data, const juce::var& fileName, const juce::var& rate)
    {
        juce::ValueTree node ("serialized_object");
        node.setProperty ("object_type", "audiosamplefile", nullptr);
        node.setProperty ("object_version", 1, nullptr);
        node.setProperty ("object_property_name", "ir", nullptr);

        if (! data.isVoid())      node.setProperty ("sample_data", data, nullptr);
        if (! fileName.isVoid())  node.setProperty ("sample_filename", fileName, nullptr);
        if (! rate.isVoid())      node.setProperty ("sample_rate", rate, nullptr);

        return node;
    }

    juce::String base64 (const juce::MemoryBlock& m)   { return m.toBase64Encoding(); }

    // Yields null both when the property is missing and when it holds an object of another type,
    // since dynamic_cast to Sample fails there.
    Sample* sampleIn (const juce::ValueTree& node, const char* property = "ir")
    {
        return dynamic_cast<Sample*> (node[property].getObject());
    }

    // SetUp registers the serializable types before each test body runs, and the ScratchFolder
    // member gives each test its own folder, deleted when the fixture is destroyed.
    class ObjectsFixture : public ::testing::Test
    {
    protected:
        void SetUp() override { wmk::registerSerializableTypes(); }
        ScratchFolder scratch;
    };

    // ru_maxrss is the peak resident size so far, which Linux reports in kilobytes; because it
    // only grows, the difference across a call bounds how far that call pushed the peak.
    long peakRssKb()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }
}

// Empty subclasses give the shared fixture two suite names.
struct Serializable : ObjectsFixture {};
struct AudioSampleFile : ObjectsFixture {};

//==============================================================================
TEST (XmlFunctions, RefusesDoctypeAndRootlessText)
{
    // Each text must yield null: DOCTYPE in any letter case, with or without an internal subset,
    // plain text, an empty string, a declaration with no root element, and mismatched tags.
    const char* refused[] = {
        "<!DOCTYPE a [<!ENTITY x \"y\">]><a v=\"&x;\"/>",
        "<?xml version=\"1.0\"?>\n<!doctype config><config/>",
        "<?xml version=\"1.0\"?><!DocType a><a/>",
        "not xml",
        "",
        "<?xml version=\"1.0\"?>",
        "<a><b></a>",
    };

    for (auto* text : refused)
        EXPECT_EQ (wmk::parseXmlSafely (text), nullptr) << text;

    // A CRLF after the declaration must still parse, so the refusals above are about content, not
    // line endings.
    auto ok = wmk::parseXmlSafely ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<config a=\"1\"><x/></config>");
    ASSERT_NE (ok, nullptr);
    EXPECT_TRUE (ok->hasTagName ("config"));
    EXPECT_EQ (ok->getIntAttribute ("a"), 1);
}

TEST (XmlFunctions, NestedEntityBombIsRefusedAtOnce)
{
    // Nine further entities each repeat the previous one ten times, so fully expanding lol9 would
    // take 10^9 copies of the text; the parser must refuse before expanding.
    juce::String bomb ("<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n");

    for (int i = 1; i < 10; ++i)
        bomb << " <!ENTITY lol" << i << " \"" << juce::String::repeatedString ("&lol" + (i == 1 ? juce::String() : juce::String (i - 1)) + ";", 10) << "\">\n";

    bomb << "]>\n<config v=\"&lol9;\"/>";

    const auto start = threadCpuTime();
    EXPECT_EQ (wmk::parseXmlSafely (bomb), nullptr);
    EXPECT_LT (threadCpuTime() - start, std::chrono::milliseconds (100));
}

TEST (XmlFunctions, WritesDeclarationCrLfAndReplacesTarget)
{
    ScratchFolder scratch;
    auto file = scratch.dir.getChildFile ("out.xml");
    // Pre-existing text lets the test check that writing leaves none of the old file content
    // behind.
    file.replaceWithText ("old content that is longer than the new document, by quite a lot of characters");

    juce::XmlElement xml ("config");
    xml.setAttribute ("alpha", "first value here");
    xml.setAttribute ("beta", "second value here");
    xml.setAttribute ("gamma", "third value here");
    xml.setAttribute ("delta", "fourth value here");
    xml.createNewChildElement ("child");

    ASSERT_TRUE (wmk::writeXmlFile (xml, file));
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<config")) << text;
    // Splitting on CR and LF as break characters yields the physical lines; the indented delta
    // line shows that the attributes were wrapped onto lines of their own.
    const auto lines = juce::StringArray::fromTokens (text, "\r\n", "");
    EXPECT_TRUE (lines.contains ("        delta=\"fourth value here\">")) << "attributes wrap at 60 columns: " << text;
    EXPECT_FALSE (text.contains ("old content"));
    // Removing every CRLF pair must leave no bare LF, so every line ending is CRLF.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    // A target whose parent folders do not exist makes the write return false.
    EXPECT_FALSE (wmk::writeXmlFile (xml, scratch.dir.getChildFile ("missing/sub/out.xml")));
}

//==============================================================================
TEST_F (Serializable, RoundTripThroughXmlText)
{
    // Two channels of 1000 frames at 48 kHz, loaded from a 32-bit float file, so any loss found
    // below comes from serialisation.
    auto sample = loadedSample (scratch.dir, "ir.wav", 2, 1000, 48000.0);

    juce::ValueTree current ("current"), other ("other"), convolution ("convolution");
    current.appendChild (other, nullptr);
    other.appendChild (convolution, nullptr);
    // The sample sits in a property, not a child; withObjectNodes must turn it into a child node
    // of the copy it returns.
    convolution.setProperty ("ir", sample.get(), nullptr);
    convolution.setProperty ("strength", 0.5, nullptr);

    // withObjectNodes returns a changed copy, leaving the source with its object property and no
    // added children.
    auto written = wmk::withObjectNodes (current);
    EXPECT_EQ (convolution["ir"].getObject(), sample.get()) << "the source tree is unchanged";
    EXPECT_EQ (convolution.getNumChildren(), 0);

    const auto text = written.toXmlString();
    auto xml = wmk::parseXmlSafely (text);
    ASSERT_NE (xml, nullptr);
    auto restored = juce::ValueTree::fromXml (*xml);

    // Restore runs before stripping; afterwards the tree must hold the sample as a property and no
    // object nodes.
    ASSERT_TRUE (wmk::restoreObjects (restored));
    wmk::stripObjectNodes (restored);

    auto node = restored.getChildWithName ("other").getChildWithName ("convolution");
    EXPECT_EQ (node.getNumChildren(), 0) << "no object node is left";
    EXPECT_EQ ((double) node["strength"], 0.5);

    auto* back = sampleIn (node);
    ASSERT_NE (back, nullptr);
    ASSERT_NE (back->getBuffer(), nullptr);
    // The restored sample is a new object built from the stored bytes, not the original pointer.
    EXPECT_NE (back, sample.get());
    EXPECT_EQ (back->getBuffer()->getNumChannels(), 2);
    ASSERT_EQ (back->getBuffer()->getNumSamples(), 1000);
    EXPECT_EQ (back->getSampleRate(), 48000.0);
    EXPECT_EQ (back->getFileName(), "ir.wav");
    // The id is the hash of the bare file name, whereas a sample loaded from disk takes the hash
    // of its full path.
    EXPECT_EQ (back->getId(), juce::String ("ir.wav").hashCode64());

    float worst = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 1000; ++k)
            worst = juce::jmax (worst, std::abs (back->getBuffer()->getSample (c, k) - rampValue (c, k)));

    // The stored data is 24-bit, whose step over full scale is 2^-23, so each value must come back
    // within one such step of the ramp formula.
    EXPECT_LE (worst, std::ldexp (1.0f, -23));
}

TEST_F (Serializable, RestoreTable)
{
    // Real 24-bit WAV bytes at two rates and channel counts, base64-encoded as the serialiser
    // stores them.
    const auto stereo48k = base64 (wavBytes (ramp (2, 100), 48000.0));
    const auto threeChannels = base64 (wavBytes (ramp (3, 100), 44100.0));

    struct Case
    {
        const char* name;
        juce::var data, fileName, rate;
        bool expectSample;
        double expectedRate;
        int expectedChannels;
    };

    // Each row becomes a node through sampleNode, where a void var leaves the property out. The
    // rate rows show that the WAV header's rate and channel count override the stored sample_rate,
    // while any missing property or bad data refuses the object.
    const Case cases[] = {
        { "complete", stereo48k, "x.wav", 48000.0, true, 48000.0, 2 },
        { "stored rate yields to the WAV's", stereo48k, "x.wav", 44100.0, true, 48000.0, 2 },
        { "three channels in the data are kept", threeChannels, "x.wav", 44100.0, true, 44100.0, 3 },
        { "empty data", "", "x.wav", 48000.0, false, 0, 0 },
        { "missing rate", stereo48k, "x.wav", juce::var(), false, 0, 0 },
        { "missing file name", stereo48k, juce::var(), 48000.0, false, 0, 0 },
        { "missing data", juce::var(), "x.wav", 48000.0, false, 0, 0 },
        { "not a WAV", base64 (juce::MemoryBlock ("hello there, not audio", 22)), "x.wav", 48000.0, false, 0, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree parent ("convolution");
        parent.appendChild (sampleNode (c.data, c.fileName, c.rate), nullptr);

        // restoreObjects reports success even when a sample is refused; the refusal shows only as
        // the absent property.
        EXPECT_TRUE (wmk::restoreObjects (parent));
        wmk::stripObjectNodes (parent);
        // Stripping removes the node whether or not its object was restored.
        EXPECT_EQ (parent.getNumChildren(), 0);

        if (! c.expectSample)
        {
            EXPECT_FALSE (parent.hasProperty ("ir")) << "a refused object leaves the property absent";
            continue;
        }

        auto* s = sampleIn (parent);
        ASSERT_NE (s, nullptr);
        EXPECT_EQ (s->getSampleRate(), c.expectedRate);
        EXPECT_EQ (s->getBuffer()->getNumChannels(), c.expectedChannels);
        EXPECT_EQ (s->getBuffer()->getNumSamples(), 100);
        // In every accepted row the id hashes x.wav, the stored file name.
        EXPECT_EQ (s->getId(), juce::String ("x.wav").hashCode64());
    }
}

TEST_F (Serializable, UnknownTypesAndRootObjectNodes)
{
    juce::ValueTree root ("current"), other ("other");
    root.appendChild (other, nullptr);
    // The unknown type sits two levels down under other, and restoring the tree as a whole must
    // still succeed.
    auto unknown = sampleNode ("", "x.wav", 1.0);
    unknown.setProperty ("object_type", "no_such_type", nullptr);
    other.appendChild (unknown, nullptr);

    EXPECT_TRUE (wmk::restoreObjects (root)) << "nested unknown types are skipped";
    EXPECT_FALSE (other.hasProperty ("ir"));
    wmk::stripObjectNodes (root);
    EXPECT_EQ (other.getNumChildren(), 0);

    // A valid node with no parent has no tree to put its property in, so restore returns false
    // even though the data would load.
    auto atRoot = sampleNode (base64 (wavBytes (ramp (2, 10), 48000.0)), "x.wav", 48000.0);
    EXPECT_FALSE (wmk::restoreObjects (atRoot)) << "an object node without a parent cannot be placed";

    auto unknownRoot = sampleNode ("", "x.wav", 1.0);
    unknownRoot.setProperty ("object_type", "no_such_type", nullptr);
    EXPECT_FALSE (wmk::restoreObjects (unknownRoot));
}

TEST_F (Serializable, ObjectsThatCannotBeWrittenDisappear)
{
    juce::ValueTree tree ("current");
    // A DynamicObject is not Serializable, so the copy drops that property; the empty Sample still
    // gets a node, but with empty sample_data.
    tree.setProperty ("plain", new juce::DynamicObject(), nullptr);
    tree.setProperty ("ir", new Sample(), nullptr);
    tree.setProperty ("number", 3, nullptr);

    auto copy = wmk::withObjectNodes (tree);
    EXPECT_FALSE (copy.hasProperty ("plain"));
    EXPECT_FALSE (copy.hasProperty ("ir"));
    EXPECT_EQ ((int) copy["number"], 3);
    ASSERT_EQ (copy.getNumChildren(), 1);

    auto node = copy.getChild (0);
    EXPECT_EQ (node.getType().toString(), "serialized_object");
    EXPECT_EQ (node["object_type"].toString(), "audiosamplefile");
    EXPECT_EQ ((int) node["object_version"], 1);
    EXPECT_EQ (node["object_property_name"].toString(), "ir");
    EXPECT_EQ (node["sample_data"].toString(), "") << "a sample without audio stores no data";

    // Restore succeeds overall while refusing the empty sample, so an empty sample does not
    // survive the round trip.
    EXPECT_TRUE (wmk::restoreObjects (copy));
    EXPECT_FALSE (copy.hasProperty ("ir")) << "the creator refuses an empty sample";
}

TEST_F (Serializable, ToStringTexts)
{
    // Probe implements only serialise, so toString here is the Serializable default, which the
    // checks expect to be the type name in braces.
    struct Probe : public juce::ReferenceCountedObject, public wmk::Serializable
    {
        void serialise (juce::ValueTree&, int& v, juce::String& t) override { v = 3; t = "probe"; }
    };

    Probe probe;
    EXPECT_TRUE (probe.toString().startsWith ("{")) << probe.toString();
    EXPECT_TRUE (probe.toString().endsWith ("Probe}")) << probe.toString();
    EXPECT_FALSE (probe.toString().contains ("5Probe")) << "the name is demangled";

    Sample::Ptr emptyPtr (new Sample());

    auto& empty = *emptyPtr;
    EXPECT_EQ (empty.toString(), "AudioSampleFile (null buffer)");
    auto loaded = loadedSample (scratch.dir, "t.wav", 1, 123, 22050.0);
    // The loaded text is the file name followed directly by the frame count, here t.wav and 123.
    EXPECT_EQ (loaded->toString(), "AudioSampleFile: fn=t.wav123");
}

//==============================================================================
TEST_F (AudioSampleFile, LoadsFiles)
{
    auto mono = scratch.dir.getChildFile ("a.wav");
    // 16-bit mono at 22050 Hz, so the test covers both integer data and a single channel being
    // widened.
    writeWav (mono, ramp (1, 500), 22050.0, 16);

    Sample::Ptr sPtr (new Sample());

    auto& s = *sPtr;
    ASSERT_TRUE (s.loadFromFile (mono));
    ASSERT_NE (s.getBuffer(), nullptr);
    // A mono file loads as two channels; the loop below checks, on every 37th frame, that both
    // hold the same values.
    EXPECT_EQ (s.getBuffer()->getNumChannels(), 2);
    EXPECT_EQ (s.getBuffer()->getNumSamples(), 500);
    EXPECT_EQ (s.getSampleRate(), 22050.0);
    EXPECT_EQ (s.getFileName(), "a.wav");
    // Loading from disk takes the id from the full path, unlike restored samples, which hash only
    // the file name.
    EXPECT_EQ (s.getId(), mono.getFullPathName().hashCode64());

    for (int k = 0; k < 500; k += 37)
        EXPECT_EQ (s.getBuffer()->getSample (0, k), s.getBuffer()->getSample (1, k));

    auto flac = scratch.dir.getChildFile ("b.flac");
    {
        juce::FlacAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (new juce::FileOutputStream (flac), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (w, nullptr);
        w->writeFromAudioSampleBuffer (ramp (2, 4000), 0, 4000);
    }

    Sample::Ptr fPtr (new Sample());

    auto& f = *fPtr;
    ASSERT_TRUE (f.loadFromFile (flac));
    EXPECT_EQ (f.getBuffer()->getNumSamples(), 4000);
    EXPECT_EQ (f.getSampleRate(), 44100.0);
}

TEST_F (AudioSampleFile, RefusesWhatIsNotAnAudioFile)
{
    auto text = scratch.dir.getChildFile ("text.wav");
    text.replaceWithText ("this is not audio at all");
    auto folder = scratch.dir.getChildFile ("folder.wav");
    folder.createDirectory();
    auto fifo = scratch.dir.getChildFile ("fifo.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // Five ways to fail: an empty File, a directory named like a WAV, a missing path, text with a
    // .wav extension, and a FIFO that nothing writes to.
    const juce::File cases[] = { juce::File(), folder, scratch.dir.getChildFile ("missing.wav"), text, fifo };

    for (auto& file : cases)
    {
        const auto start = std::chrono::steady_clock::now();
        Sample::Ptr sPtr (new Sample());
        auto& s = *sPtr;
        EXPECT_FALSE (s.loadFromFile (file)) << file.getFullPathName();
        // A refused load leaves the buffer null rather than empty or partial.
        EXPECT_EQ (s.getBuffer(), nullptr);
        // A refusal takes microseconds; a blocked open waits for a writer that never comes.
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (20)) << "never blocks";
    }
}

TEST_F (AudioSampleFile, WritesBroadcastWave)
{
    // Three channels, so the checks below show that createWavData keeps only the first two.
    auto sample = loadedSample (scratch.dir, "clip one.wav", 3, 300, 44100.0);
    const auto data = sample->createWavData();

    juce::WavAudioFormat wav;
    // The reader owns the MemoryInputStream; false means the stream reads data in place without
    // copying it, and data outlives the reader.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (data, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 2u) << "the first two channels are stored";
    EXPECT_EQ (reader->lengthInSamples, 300);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavDescription], "clip one.wav");
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavOriginator], "Wembrik Audio Kelvo");
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavOriginatorRef], "Originator Ref");
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavCodingHistory], "Coding History");
    // The origination date is today's local date as year-month-day, so the expected value is
    // formatted the same way.
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavOriginationDate],
               juce::Time::getCurrentTime().formatted ("%Y-%m-%d"));

    juce::ValueTree node ("serialized_object");
    int version = 0;
    juce::String type;
    // serialise fills the node and reports type and version through its reference parameters.
    sample->serialise (node, version, type);
    EXPECT_EQ (type, "audiosamplefile");
    EXPECT_EQ (version, 1);
    juce::MemoryBlock stored;
    ASSERT_TRUE (stored.fromBase64Encoding (node["sample_data"].toString()));
    // Decoding sample_data gives as many bytes as createWavData returned.
    EXPECT_EQ (stored.getSize(), data.getSize());
    EXPECT_EQ (node["sample_filename"].toString(), "clip one.wav");
    EXPECT_EQ ((double) node["sample_rate"], 44100.0);
}

//==============================================================================
namespace
{
    /** A canonical 16-bit PCM header whose sizes are given, followed by dataBytes bytes. */
    juce::MemoryBlock handMadeWav (int channels, juce::uint32 claimedDataBytes, int dataBytes)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size is the 36 bytes after the size field up to the data, plus the bytes
        // actually written, so only the data chunk's own size can claim more than is present.
        out.writeInt ((int) (36 + (juce::uint32) dataBytes));
        out.write ("WAVE", 4);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) (juce::uint16) channels);
        out.writeInt (48000);
        // Byte rate and block align follow from 2-byte samples: stereo gives 192000 bytes per
        // second and 4-byte frames.
        out.writeInt (48000 * channels * 2);
        out.writeShort ((short) (juce::uint16) (channels * 2));
        out.writeShort (16);
        out.write ("data", 4);
        // The claimed data size may exceed the bytes that follow, which is what the clamping cases
        // rely on.
        out.writeInt ((int) claimedDataBytes);

        // Filler bytes follow a simple pattern; their audio values are not checked.
        for (int i = 0; i < dataBytes; ++i)
            out.writeByte ((char) (i * 7));

        return out.getMemoryBlock();
    }
}

TEST_F (AudioSampleFile, HostileSampleDataIsRefusedCheaply)
{
    struct Case { const char* name; juce::String data; int expectedFrames; };

    // The first five rows bend the size prefix of JUCE's base64 text, written as size, dot,
    // characters: negative, far beyond the characters present, above 64 MiB (67108864 bytes),
    // signed, or missing the dot. The last two are well-formed WAVs, one with 65000 channels and
    // one claiming almost 4 GB while holding 4000 bytes, which at 2 channels of 16 bits is 1000
    // frames.
    const Case cases[] = {
        { "negative count", "-1.AAAA", -1 },
        { "count beyond the characters", "4000000000.AAAA", -1 },
        { "count beyond 64 MiB", "70000000." + juce::String::repeatedString ("A", 10), -1 },
        { "count with a sign", "+4.AAAAAA", -1 },
        { "no dot", "AAAA", -1 },
        { "65,000 channels", base64 (handMadeWav (65000, 65000 * 2, 65000 * 2)), -1 },
        { "a 4 GB data chunk claimed", base64 (handMadeWav (2, 0xfffffff0u, 4 * 1000)), 1000 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto rssBefore = peakRssKb();
        const auto start = threadCpuTime();

        // createFromObjectNode is called directly, so the cost measured is only that of decoding
        // one node.
        auto object = Sample::createFromObjectNode (sampleNode (c.data, "h.wav", 48000.0));

        // The limits apply to the accepted row too, so its buffer cannot be sized from the claimed
        // chunk length.
        EXPECT_LT (threadCpuTime() - start, std::chrono::milliseconds (100));
        // 50 * 1024 kilobytes is 50 MiB of peak growth.
        EXPECT_LT (peakRssKb() - rssBefore, 50 * 1024);

        if (c.expectedFrames < 0)
        {
            EXPECT_EQ (object, nullptr);
            continue;
        }

        auto* s = dynamic_cast<Sample*> (object.get());
        ASSERT_NE (s, nullptr);
        EXPECT_EQ (s->getBuffer()->getNumSamples(), c.expectedFrames) << "only the frames present are read";
    }
}

TEST_F (AudioSampleFile, HostileWavFileIsClampedToItsBytes)
{
    auto file = scratch.dir.getChildFile ("claims.wav");
    // Writes exactly the 44-byte header plus 2 * 777 data bytes, so the file holds 777 mono 16-bit
    // frames while its data chunk claims almost 4 GB.
    file.replaceWithData (handMadeWav (1, 0xfffffff0u, 2 * 777).getData(), (size_t) (44 + 2 * 777));

    Sample::Ptr sPtr (new Sample());

    auto& s = *sPtr;
    ASSERT_TRUE (s.loadFromFile (file));
    EXPECT_EQ (s.getBuffer()->getNumSamples(), 777);
}

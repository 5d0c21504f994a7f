/*
 * Tests for the WAV clips that SavedSamplesComponent's writers produce: the byte layout of every
 * chunk, how float samples become 16-bit integers, how a long description is cut, how each new
 * clip is named, and how failed saves are reported. Each test builds a component from the
 * fixture's store and router. writeClip asks it for a writer, writes every frame, then destroys
 * the writer before RiffFile parses the file back. Failures are observed only through
 * drainReports, which also empties the queue so later checks start from nothing.
 */
#include "RecordingTestSupport.h"

#include <cmath>
#include <cstdlib>

using rectest::ClipsFixture;
using rectest::RiffFile;

namespace
{
    // The frame count comes from left alone, so right must be at least as long. The writer is
    // destroyed before the file is returned, so any reader sees the file as the writer finished
    // it.
    juce::File writeClip (SavedSamplesComponent& list, const juce::String& description,
                          const std::vector<float>& left, const std::vector<float>& right, double rate)
    {
        auto clip = list.createWriter ("Kelvo", description, rate);
        EXPECT_TRUE (clip->write (left.data(), right.data(), (int) left.size()));
        auto file = clip->getFile();
        clip.reset();
        return file;
    }
}

struct ClipFormat : ClipsFixture {};

TEST_F (ClipFormat, HeaderChunksAndSamplesAreLaidOutAsPlayersExpect)
{
    SavedSamplesComponent list (store, router);

    constexpr int rate = 48000;
    // One second of a 440 Hz tone at half scale, with the right channel inverted, so every frame
    // checks both channels and the sign.
    std::vector<float> left (rate), right (rate);
    for (int i = 0; i < rate; ++i)
    {
        left[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate);
        right[(size_t) i] = -left[(size_t) i];
    }

    // The write is bracketed by two clock readings, so the bext date and time may match either one
    // if a second ticks over during the write.
    const auto before = juce::Time::getCurrentTime();
    // The leading space keeps the description apart from the name: the bext description must read
    // "Kelvo station text".
    const auto file = writeClip (list, " station text", left, right, rate);
    const auto after = juce::Time::getCurrentTime();

    EXPECT_EQ (file.getFileName(), "Kelvo 001.wav");

    // The clip is copied for manual inspection only when the variable names an absolute folder
    // that can be created.
    if (auto* artefacts = std::getenv ("KELVO_TEST_ARTIFACTS"))
        if (juce::File::isAbsolutePath (artefacts) && juce::File (artefacts).createDirectory().wasOk())
            file.copyFileTo (juce::File (artefacts).getChildFile ("clip-format.wav"));

    RiffFile riff (file);
    // 48000 frames × 2 channels × 2 bytes gives 192000 data bytes. The chunks before the data take
    // 12 + 60 (JUNK) + 24 (fmt) + 612 (bext) + 68 (smpl) + 8 (data header) = 784 bytes, and the
    // RIFF size leaves out the first 8 bytes, giving 776 + data.
    const juce::uint32 dataBytes = rate * 4;
    EXPECT_EQ (riff.riffId, "RIFF");
    EXPECT_EQ (riff.waveId, "WAVE");
    EXPECT_EQ (riff.riffSize, 776 + dataBytes);
    EXPECT_EQ (riff.bytes.getSize(), (size_t) 784 + dataBytes);

    // JUCE 7.0.5's writer: plain PCM "fmt " for stereo behind a 52-byte JUNK pad, and a
    // default "smpl" chunk whenever any metadata is given.
    ASSERT_EQ (riff.chunks.size(), 5u);
    EXPECT_EQ (riff.chunks[0].id, "JUNK");
    EXPECT_EQ (riff.chunks[1].id, "fmt ");
    EXPECT_EQ (riff.chunks[2].id, "bext");
    EXPECT_EQ (riff.chunks[3].id, "smpl");
    EXPECT_EQ (riff.chunks[4].id, "data");

    const auto& junk = riff.chunks[0];
    EXPECT_EQ (junk.size, 52u);
    for (size_t i = 0; i < junk.size; ++i)
        ASSERT_EQ (riff.u8 (junk.offset + i), 0) << i;

    const auto& fmt = riff.chunks[1];
    ASSERT_EQ (fmt.size, 16u);
    EXPECT_EQ (riff.u16 (fmt.offset), 1);                 // PCM
    EXPECT_EQ (riff.u16 (fmt.offset + 2), 2);             // channels
    EXPECT_EQ (riff.u32 (fmt.offset + 4), (juce::uint32) rate);
    // Byte rate and block align both follow from 2 channels of 2 bytes: rate × 4 and 4.
    EXPECT_EQ (riff.u32 (fmt.offset + 8), (juce::uint32) rate * 4);
    EXPECT_EQ (riff.u16 (fmt.offset + 12), 4);
    EXPECT_EQ (riff.u16 (fmt.offset + 14), 16);

    const auto& bext = riff.chunks[2];
    ASSERT_EQ (bext.size, 604u);
    const auto b = bext.offset;
    // Offsets follow the Broadcast Wave bext layout: description 256 bytes, originator 32,
    // originator reference 32, date 10, time 8, a 64-bit time reference as two 32-bit halves, then
    // the version.
    EXPECT_EQ (riff.field (b, 256), "Kelvo station text");
    EXPECT_EQ (riff.field (b + 256, 32), "Kelvo");
    EXPECT_EQ (riff.field (b + 288, 32), "");
    const auto date = riff.text (b + 320, 10), time = riff.text (b + 330, 8);
    EXPECT_TRUE (date == before.formatted ("%Y-%m-%d") || date == after.formatted ("%Y-%m-%d")) << date;
    EXPECT_TRUE (time == before.formatted ("%H:%M:%S") || time == after.formatted ("%H:%M:%S")) << time;
    EXPECT_EQ (riff.u32 (b + 338), 0u);                   // time reference
    EXPECT_EQ (riff.u32 (b + 342), 0u);
    EXPECT_EQ (riff.u16 (b + 346), 0);                    // version
    EXPECT_EQ (riff.field (b + 602, 2), "");              // no coding history

    const auto& smpl = riff.chunks[3];
    EXPECT_EQ (smpl.size, 60u);
    // In the smpl chunk, offset 12 holds the MIDI unity note and offset 28 the loop count.
    EXPECT_EQ (riff.u32 (smpl.offset + 12), 60u);       // unity note
    EXPECT_EQ (riff.u32 (smpl.offset + 28), 0u);        // no loops

    EXPECT_EQ (riff.chunks[4].offset, 784u);
    EXPECT_EQ (riff.chunks[4].size, dataBytes);

    const auto frames = riff.frames();
    ASSERT_EQ (frames.size(), (size_t) rate);
    for (size_t i = 0; i < frames.size(); ++i)
    {
        // Each float is scaled by 32768 and rounded to nearest, so for example 0.25 must come out
        // as 8192. The right channel must hold exactly the negation.
        const auto expected = (int) std::lround (left[i] * 32768.0);
        ASSERT_EQ (frames[i].first, expected) << i;
        ASSERT_EQ (frames[i].second, -expected) << i;
    }

    // A stock JUCE reader must parse the same file and find the description, the channel count,
    // the bit depth and the length.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavDescription], "Kelvo station text");
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->lengthInSamples, rate);
}

TEST_F (ClipFormat, SamplesAreRoundedAndClampedSymmetrically)
{
    SavedSamplesComponent list (store, router);

    // Full scale and beyond clamp to ±32767, never -32768, so the two signs stay symmetric. Values
    // near one step check rounding: 1.4/32768 becomes 1, and ±1.6/32768 becomes ±2.
    const std::vector<std::pair<float, int>> cases {
        { 1.0f, 32767 }, { -1.0f, -32767 }, { 2.0f, 32767 }, { -2.0f, -32767 },
        { 0.5f, 16384 }, { -0.5f, -16384 }, { 0.0f, 0 },
        { 1.4f / 32768.0f, 1 }, { 1.6f / 32768.0f, 2 }, { -1.6f / 32768.0f, -2 },
    };

    std::vector<float> left, right;
    for (auto& [s, v] : cases)
    {
        left.push_back (s);
        right.push_back (-s);
    }

    const auto frames = RiffFile (writeClip (list, {}, left, right, 44100)).frames();
    ASSERT_EQ (frames.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        EXPECT_EQ (frames[i].first, cases[i].second) << cases[i].first;
        EXPECT_EQ (frames[i].second, -cases[i].second) << cases[i].first;
    }
}

TEST_F (ClipFormat, LongDescriptionsAreCutAt256Bytes)
{
    SavedSamplesComponent list (store, router);
    const std::vector<float> one { 0.0f };
    // The name "Kelvo" plus 400 characters is 405 bytes. The 256-byte field keeps the name and the
    // first 251 of them.
    RiffFile riff (writeClip (list, juce::String::repeatedString ("x", 400), one, one, 44100));
    auto* bext = riff.find ("bext");
    ASSERT_NE (bext, nullptr);
    EXPECT_EQ (riff.field (bext->offset, 256), "Kelvo" + juce::String::repeatedString ("x", 251));
    EXPECT_EQ (riff.field (bext->offset + 256, 32), "Kelvo");
}

//==============================================================================
struct ClipNaming : ClipsFixture {};

TEST_F (ClipNaming, NextFreeNameTable)
{
    struct Case
    {
        const char* setup;
        std::function<void (SavedSamplesComponent&, const juce::File&)> prepare;
        juce::StringArray expected;   // names of successive clips
    };

    // At 1000 the number takes four digits, so three digits is only the minimum width.
    const std::vector<Case> cases {
        { "empty folder", [] (auto&, auto&) {}, { "Kelvo 001.wav" } },
        { "001 and 002 present",
          [] (auto&, const juce::File& f)
          {
              f.createDirectory();
              f.getChildFile ("Kelvo 001.wav").replaceWithText ("a");
              f.getChildFile ("Kelvo 002.wav").replaceWithText ("b");
          },
          { "Kelvo 003.wav" } },
        { "counter at 1000", [] (auto& list, auto&) { list.setFileCounter (1000); }, { "Kelvo 1000.wav" } },
    };

    for (const auto& c : cases)
    {
        // Each case starts from an empty folder and a fresh component, so no case sees files or a
        // counter left by an earlier one.
        folder.deleteRecursively();
        SavedSamplesComponent list (store, router);
        c.prepare (list, folder);
        for (const auto& name : c.expected)
        {
            auto clip = list.createWriter ("Kelvo", {}, 44100);
            EXPECT_FALSE (clip->hasFailed()) << c.setup;
            EXPECT_EQ (clip->getFile().getFileName(), name) << c.setup;
        }
    }
}

TEST_F (ClipNaming, NumbersAreNeverReusedWithinAnInstance)
{
    SavedSamplesComponent list (store, router);
    auto first = list.createWriter ("Kelvo", {}, 44100)->getFile();
    ASSERT_EQ (first.getFileName(), "Kelvo 001.wav");
    // Deleting 001 frees the name on disk, yet the next writer must still move on to 002.
    ASSERT_TRUE (first.deleteFile());

    EXPECT_EQ (list.createWriter ("Kelvo", {}, 44100)->getFile().getFileName(), "Kelvo 002.wav");
}

TEST_F (ClipNaming, AFileCreatedBetweenChoosingAndOpeningIsLeftAlone)
{
    SavedSamplesComponent list (store, router);
    const auto otherBytes = juce::String ("another program's data");

    // The hook runs after a name is chosen and before the file is opened, so it simulates another
    // program taking that name in between. The writer must then pick 002 and leave 001's bytes as
    // they are.
    list.setBeforeOpenHook ([&] (const juce::File& chosen)
    {
        if (chosen.getFileName() == "Kelvo 001.wav")
            chosen.replaceWithText (otherBytes);
    });

    const std::vector<float> one { 0.25f };
    auto clip = list.createWriter ("Kelvo", {}, 44100);
    ASSERT_FALSE (clip->hasFailed());
    EXPECT_EQ (clip->getFile().getFileName(), "Kelvo 002.wav");
    EXPECT_TRUE (clip->write (one.data(), one.data(), 1));
    clip.reset();

    EXPECT_EQ (folder.getChildFile ("Kelvo 001.wav").loadFileAsString(), otherBytes);
    EXPECT_EQ (RiffFile (folder.getChildFile ("Kelvo 002.wav")).frames().size(), 1u);
}

//==============================================================================
struct ClipFailure : ClipsFixture {};

TEST_F (ClipFailure, EachUnwritableClipIsReportedOnceAndLaterSavesWork)
{
    // CI runs as root, so permissions cannot block: a file where the parent folder should be can.
    ASSERT_TRUE (root.createDirectory().wasOk());
    ASSERT_TRUE (root.getChildFile ("blocker").replaceWithText ("not a folder"));
    // The clips folder's parent is a regular file, so creating the folder fails even for root.
    const auto blockedFolder = root.getChildFile ("blocker").getChildFile ("Kelvo Clips");
    store.getChildWithName ("config").setProperty ("save_folder", blockedFolder.getFullPathName(), nullptr);

    SavedSamplesComponent list (store, router);
    // Reports raised while the component is built are discarded, so only the writer's reports are
    // counted.
    drainReports();

    const std::vector<float> one { 0.5f };
    {
        auto clip = list.createWriter ("Kelvo", {}, 44100);
        EXPECT_TRUE (clip->hasFailed());
        EXPECT_FALSE (clip->write (one.data(), one.data(), 1));
        // A failed writer refuses every write, yet the checks below expect only one report for the
        // clip.
        EXPECT_FALSE (clip->write (one.data(), one.data(), 1));
    }

    const auto reports = drainReports();
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].level, 2);
    EXPECT_EQ (reports[0].text, "Could not save the clip to " + blockedFolder.getChildFile ("Kelvo 001.wav").getFullPathName());

    // With the blocking file removed, the same component must create the folder and save without
    // reporting anything.
    ASSERT_TRUE (root.getChildFile ("blocker").deleteFile());
    auto clip = list.createWriter ("Kelvo", {}, 44100);
    EXPECT_FALSE (clip->hasFailed());
    EXPECT_TRUE (clip->write (one.data(), one.data(), 1));
    EXPECT_TRUE (blockedFolder.isDirectory());
    EXPECT_TRUE (drainReports().empty());
}

TEST_F (ClipFailure, NoFolderMeansAnEmptyListAndReportedSaves)
{
    // An empty path, a relative path and a blank path all mean there is no folder. A relative path
    // must never be resolved against the working directory.
    for (auto value : { "", "relative/Kelvo Clips", "   " })
    {
        store.getChildWithName ("config").setProperty ("save_folder", value, nullptr);
        SavedSamplesComponent list (store, router);
        EXPECT_EQ (list.getNumEntries(), 0) << value;

        auto clip = list.createWriter ("Kelvo", {}, 44100);
        EXPECT_TRUE (clip->hasFailed()) << value;
        const auto reports = drainReports();
        ASSERT_EQ (reports.size(), 1u) << value;
        EXPECT_TRUE (reports[0].text.startsWith ("Could not save the clip to ")) << value;
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("relative").exists());
    }
}

/*
 * Checks how KelvoImpulseResponse finds, loads and chooses impulse responses. The factory folder
 * lies below the directory named by KELVO_INSTALL_DIR. A WAV loads as a two-channel buffer with
 * its sample rate, and anything past maxSamples is cut, keeping the start. Paths that are not
 * regular audio files give nullptr, and the default is the first WAV in the folder by name. The
 * fixture empties that folder before and after each test so every test writes its own files, while
 * the last test loads the responses shipped in the source tree instead.
 */
#include <kelvo/KelvoImpulseResponse.h>
#include "support/BuildPaths.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    // The empty default means an unset variable yields a File built from an empty path.
    juce::File installDir() { return juce::File (juce::SystemStats::getEnvironmentVariable ("KELVO_INSTALL_DIR", {})); }

    // Writes a 16-bit WAV of a known ramp so tests can predict each sample. The parent folder is
    // created first, so nested names such as sub/a.wav work.
    juce::File writeWav (const juce::File& file, int channels, int length, double rate = 8000.0)
    {
        file.getParentDirectory().createDirectory();
        juce::AudioBuffer<float> audio (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                audio.setSample (c, i, (float) ((i * 7 + c * 3) % 200 - 100) / 128.0f);

        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void; a failed write is reported with its path and the file is still returned.
        EXPECT_TRUE (kelvotest::writeWav (file, audio, rate, 16)) << file.getFullPathName();
        return file;
    }

    struct ImpulseFolder : ::testing::Test
    {
        juce::File folder = KelvoImpulseResponse::getFactoryFolder();
        // Deleting and recreating gives every test an empty folder, which the first expectation of
        // DefaultIsTheFirstWavFileByName relies on.
        void SetUp() override    { folder.deleteRecursively(); folder.createDirectory(); }
        void TearDown() override { folder.deleteRecursively(); }
    };
}

TEST_F (ImpulseFolder, FactoryFolderIsBelowTheInstallation)
{
    EXPECT_EQ (folder, installDir().getChildFile ("Library/Impulses"));
}

TEST_F (ImpulseFolder, LoadsAResponseAsTwoChannels)
{
    const auto file = writeWav (folder.getChildFile ("Room.wav"), 1, 3000, 22050.0);
    const auto sample = KelvoImpulseResponse::loadFile (file.getFullPathName());

    ASSERT_NE (sample, nullptr);
    ASSERT_NE (sample->getBuffer(), nullptr);
    // The file is mono, yet the buffer has two channels.
    EXPECT_EQ (sample->getBuffer()->getNumChannels(), 2);
    EXPECT_EQ (sample->getBuffer()->getNumSamples(), 3000);
    EXPECT_EQ (sample->getSampleRate(), 22050.0);
}

TEST_F (ImpulseFolder, CutsOverLongResponses)
{
    // 5000 samples over the limit, so the cut is plainly visible.
    const int length = KelvoImpulseResponse::maxSamples + 5000;
    const auto file = writeWav (folder.getChildFile ("Long.wav"), 1, length);
    const auto sample = KelvoImpulseResponse::loadFile (file.getFullPathName());

    ASSERT_NE (sample, nullptr);
    const auto* audio = sample->getBuffer();
    ASSERT_EQ (audio->getNumSamples(), KelvoImpulseResponse::maxSamples);
    ASSERT_EQ (audio->getNumChannels(), 2);
    EXPECT_EQ (sample->getSampleRate(), 8000.0);

    // The kept part is the file's beginning, unchanged, on both channels.
    for (int i : { 0, 1, 199, 12345, KelvoImpulseResponse::maxSamples - 1 })
    {
        // Channel 0 has c = 0, so the expected value is the helper's formula without the channel
        // term.
        const float expected = (float) ((i * 7) % 200 - 100) / 128.0f;
        EXPECT_NEAR (audio->getSample (0, i), expected, 1.0 / 32767) << i;   // 16-bit file
        // Channel 1 equals channel 0 exactly, so the single file channel is duplicated.
        EXPECT_EQ (audio->getSample (1, i), audio->getSample (0, i)) << i;
    }
}

TEST_F (ImpulseFolder, RefusesWhatIsNotARegularAudioFile)
{
    const auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("not audio");
    const auto sub = folder.getChildFile ("folder.wav");
    sub.createDirectory();
    const auto fifo = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    writeWav (folder.getChildFile ("ok.wav"), 2, 100);

    // Each entry is refused: an empty path, a bare name (even though ok.wav exists in the folder),
    // a missing file, text named .wav, a directory, a FIFO that no writer opens, and a device.
    for (const auto& path : juce::StringArray { juce::String(), juce::String ("ok.wav"), folder.getChildFile ("missing.wav").getFullPathName(),
                                     text.getFullPathName(), sub.getFullPathName(), fifo.getFullPathName(),
                                     juce::String ("/dev/zero") })
        EXPECT_EQ (KelvoImpulseResponse::loadFile (path), nullptr) << path;
}

TEST_F (ImpulseFolder, DefaultIsTheFirstWavFileByName)
{
    EXPECT_EQ (KelvoImpulseResponse::findDefaultFile(), "");

    // A directory with a .wav name and a non-WAV file sort first, so both must be skipped.
    folder.getChildFile ("0 folder.wav").createDirectory();
    folder.getChildFile ("1 notes.txt").replaceWithText ("x");
    writeWav (folder.getChildFile ("c.wav"), 2, 10);
    // B.WAV wins over c.wav, and its upper-case extension still counts.
    writeWav (folder.getChildFile ("B.WAV"), 2, 10);
    // Only files directly in the folder are searched, so sub/a.wav is never chosen despite its
    // early name.
    writeWav (folder.getChildFile ("sub/a.wav"), 2, 10);

    EXPECT_EQ (KelvoImpulseResponse::findDefaultFile(), folder.getChildFile ("B.WAV").getFullPathName());

    // With the folder itself gone, the result is still an empty string.
    folder.deleteRecursively();
    EXPECT_EQ (KelvoImpulseResponse::findDefaultFile(), "");
}

TEST (KelvoImpulseResponseFactory, ShippedResponsesLoad)
{
    const auto shipped = juce::File (kelvotest::build::sourceDir).getChildFile ("factory/Library/Impulses");
    // The search is not recursive and only *.wav files count.
    const auto files = shipped.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        const auto sample = KelvoImpulseResponse::loadFile (file.getFullPathName());
        ASSERT_NE (sample, nullptr) << file.getFileName();
        EXPECT_GT (sample->getBuffer()->getNumSamples(), 0);
        EXPECT_LE (sample->getBuffer()->getNumSamples(), KelvoImpulseResponse::maxSamples);
    }
}

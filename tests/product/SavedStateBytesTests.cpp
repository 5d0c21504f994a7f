// What a host saves: the same state gives the same bytes, also right after a restore,
// so a host's "project changed" check stays quiet.

#include "ProductTestSupport.h"

#include "support/WavFile.h"

#include "wmk_core/objects/audio_sample_file.h"

#include <cmath>

using namespace producttest;

namespace
{
    /** A response of arbitrary float samples, several of them above half scale, where
        a 24-bit step is largest against the float's own precision. */
    juce::AudioBuffer<float> roomResponse()
    {
        juce::AudioBuffer<float> response (2, 3000);
        juce::Random random (40);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < response.getNumSamples(); ++i)
                response.setSample (ch, i, (float) std::exp (-i / 400.0) * (random.nextFloat() * 1.9f - 0.95f));
        response.setSample (0, 0, 0.93f);
        response.setSample (1, 0, -0.81f);
        response.setSample (0, 1, 0.6789123f);
        response.setSample (1, 2, 0.5123457f);
        return response;
    }

    juce::MemoryBlock save (juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** Where two saves first differ, for the failure message. */
    juce::String firstDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        const auto n = juce::jmin (a.getSize(), b.getSize());
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return "sizes " + juce::String (a.getSize()) + "/" + juce::String (b.getSize()) + ", first difference at byte "
                       + juce::String ((int) i) + ": ..." + juce::String (static_cast<const char*> (a.getData()) + juce::jmax<size_t> (i, 40) - 40, 80)
                       + "... against ..." + juce::String (static_cast<const char*> (b.getData()) + juce::jmax<size_t> (i, 40) - 40, 80) + "...";
        return "sizes " + juce::String (a.getSize()) + "/" + juce::String (b.getSize());
    }
}

TEST (AudioSampleFileBytes, WritingWhatWasReadGivesTheSameBytesAndSamples)
{
    auto first = kelvotest::sampleFrom (roomResponse(), 44100.0);
    juce::ValueTree node ("object");
    int version = 0;
    juce::String name;
    first->serialise (node, version, name);

    // The stamp's resolution is a second: two writes a second apart must still agree.
    juce::Thread::sleep (1100);
    auto again = juce::ValueTree ("object");
    first->serialise (again, version, name);
    EXPECT_TRUE (again["sample_data"].toString() == node["sample_data"].toString()) << "the same sample gives the same bytes";

    // Read back and written again, generation after generation: nothing drifts.
    auto previous = node;
    for (int generation = 0; generation < 3; ++generation)
    {
        SCOPED_TRACE (generation);
        auto object = wmk::AudioSampleFile::createFromObjectNode (previous);
        auto* read = dynamic_cast<wmk::AudioSampleFile*> (object.get());
        ASSERT_NE (read, nullptr);

        juce::ValueTree written ("object");
        read->serialise (written, version, name);
        EXPECT_TRUE (written["sample_data"].toString() == node["sample_data"].toString()) << "written again, the bytes differ";

        auto back = wmk::AudioSampleFile::createFromObjectNode (written);
        auto* reread = dynamic_cast<wmk::AudioSampleFile*> (back.get());
        ASSERT_NE (reread, nullptr);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < read->getBuffer()->getNumSamples(); ++i)
                ASSERT_EQ (reread->getBuffer()->getSample (ch, i), read->getBuffer()->getSample (ch, i)) << ch << " " << i;
        previous = written;
    }
}

TEST_F (ProductTest, SavingTheSameStateTwiceOrRightAfterARestoreGivesTheSameBytes)
{
    const auto impulses = emptyInstall.getChildFile ("Library").getChildFile ("Impulses");
    ASSERT_TRUE (impulses.createDirectory());
    const auto responseFile = impulses.getChildFile ("hall.wav");

    struct Case { const char* name; bool fileStays; };
    const Case cases[] = { { "the response's file stays", true },
                           { "the response's file is gone: the state's own copy plays", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (kelvotest::writeWav (responseFile, roomResponse(), 44100.0, 32));
        settingsFile().deleteFile();

        auto& p = make();
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return current().getChildWithName ("other").getChildWithName ("convolution")["ir"].isObject(); }, 5000));
        kelvotest::pumpFor (100);

        const auto first = save (p);
        ASSERT_GT (first.getSize(), 10000u) << "the response is in the state";
        juce::Thread::sleep (1100);
        const auto second = save (p);
        EXPECT_TRUE (second == first) << "saved twice: " << firstDifference (first, second);

        if (! c.fileStays)
        {
            ASSERT_TRUE (responseFile.deleteFile());
        }

        // Restored as a host does on undo or an A/B compare, then saved at once and later.
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE (round);
            p.setStateInformation (first.getData(), (int) first.getSize());
            const auto pending = save (p);
            EXPECT_TRUE (pending == first) << "before the restore is applied: " << firstDifference (first, pending);

            // Compared only once applied: before that a save returns the restored bytes themselves.
            ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! p.hasPendingRestore(); }, 5000));
            juce::Thread::sleep (1100);
            const auto afterRestore = save (p);
            EXPECT_TRUE (afterRestore == first) << "after the restore: " << firstDifference (first, afterRestore);
        }

        processor.reset();
    }
}

#include "PlayerTestSupport.h"

#include "support/AudioThreadRunner.h"
#include "support/ImpulseWav.h"
#include "wmk_core/objects/audio_sample_file.h"
#include "wmk_core/objects/garbage_collector.h"

#include <cmath>

namespace
{
    wmk::AudioSampleFile::Ptr impulseOf (float gain)
    {
        const auto file = juce::File::createTempFile ("player-impulse.wav");
        EXPECT_TRUE (kelvotest::writeImpulseWav (file, gain, 700, 44100.0, 32));
        wmk::AudioSampleFile::Ptr sample (new wmk::AudioSampleFile());
        EXPECT_TRUE (sample->loadFromFile (file));
        file.deleteFile();
        return sample;
    }
}

// Responses replaced while the audio thread convolves: every block is convolved wholly
// by the old pair or wholly by the new one, never by a pair being built.
TEST (StreamPlayerStress, ConvolverHandOverWhileProcessing)
{
    kelvotest::FakeLibrary lib;
    lib.script ("rate=44100\nchans=2\ngenerator=const:0.5,0.5\nactive=1\nreads=full");
    playertest::PlayerHost host;
    host.setParameter (2, 1.0f);   // Vintage on
    host.settle (64);
    playertest::connectAndOpen (host, "http://fake/hand-over");
    ASSERT_EQ (lib.calls ("BASS_StreamCreateURL").size(), 1);
    for (int i = 0; i < 10; ++i)       // past the resampler's start
        host.block (128);

    const wmk::AudioSampleFile::Ptr responses[] = { impulseOf (1.0f), impulseOf (0.5f) };
    host.player().loadImpulseResponse (responses[1].get());
    host.block (128);

    // Constant input through a one-tap response of gain g gives 0.5 * fixed * vintage * g,
    // to FFT rounding; a block must show one of the two gains throughout.
    const float expected[] = { 0.5f * Kelvo::fixedGain * Kelvo::vintageGain,
                               0.5f * Kelvo::fixedGain * Kelvo::vintageGain * 0.5f };
    std::atomic<int> mixedBlocks { 0 }, blocks { 0 };
    std::atomic<float> lastFirstSample { 0.0f };
    juce::AudioBuffer<float> block (2, 128);
    juce::MidiBuffer midi;
    kelvotest::AudioThreadRunner audio;
    audio.start ([&]
    {
        host.processor.processBlock (block, midi);
        int matches[2] = {};
        for (int i = 0; i < block.getNumSamples(); ++i)
            for (int k = 0; k < 2; ++k)
                matches[k] += std::abs (block.getSample (0, i) - expected[k]) < 1e-6f ? 1 : 0;
        if (matches[0] != block.getNumSamples() && matches[1] != block.getNumSamples())
            ++mixedBlocks;
        lastFirstSample = block.getSample (0, 0);
        ++blocks;
    });

    for (int i = 0; i < 1000; ++i)
    {
        host.player().loadImpulseResponse (responses[i % 2].get());
        kelvotest::pumpFor (i % 10 == 0 ? 5 : 0);
    }

    // A block begun after the last load shows its response once a refused hand-over has
    // been retried from the player's timer.
    const int loadedAt = blocks.load();
    EXPECT_TRUE (kelvotest::pumpUntil ([&]
    {
        return blocks.load() > loadedAt + 1 && std::abs (lastFirstSample.load() - expected[1]) < 1e-6f;
    }, 5000));
    audio.stop();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (mixedBlocks.load(), 0);
    EXPECT_EQ (audio.getAllocationCount(), 0);
    EXPECT_NEAR (block.getSample (0, 0), expected[1], 1e-6);   // the last response won
}

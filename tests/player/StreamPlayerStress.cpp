#include "PlayerTestSupport.h"

#include "support/AudioThreadRunner.h"
#include "support/ImpulseWav.h"
#include "support/ThreadWait.h"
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

// Responses replaced while the audio thread convolves: never is a pair being built heard,
// and each change is a fade between two complete pairs.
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
    for (int i = 0; i < 20; ++i)       // past its fade in
        host.block (128);
    float previous = host.block (128).getSample (0, 127);

    // Constant input through a one-tap response of gain g gives 0.5 * fixed * vintage * g,
    // to FFT rounding. Every sample lies between the two responses' outputs, and moves by
    // at most one step of a fade between them.
    const float expected[] = { 0.5f * Kelvo::fixedGain * Kelvo::vintageGain,
                               0.5f * Kelvo::fixedGain * Kelvo::vintageGain * 0.5f };
    const float fadeStep = (expected[0] - expected[1]) / (float) (Kelvo::vintageFadeSeconds * 44100.0);
    std::atomic<int> outside { 0 }, jumps { 0 }, blocks { 0 };
    std::atomic<float> lastFirstSample { 0.0f };
    juce::AudioBuffer<float> block (2, 128);
    juce::MidiBuffer midi;
    kelvotest::AudioThreadRunner audio;
    audio.start ([&]
    {
        host.processor.processBlock (block, midi);
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const float v = block.getSample (0, i);
            if (v < expected[1] - 1e-6f || v > expected[0] + 1e-6f)
                ++outside;
            if (std::abs (v - previous) > fadeStep + 1e-6f)
                ++jumps;
            previous = v;
        }
        lastFirstSample = block.getSample (0, 0);
        ++blocks;
    });

    // Loads go on until enough blocks have been processed alongside them, however slowly
    // a loaded machine runs the audio thread; only blocks that stop coming end it sooner.
    kelvotest::ProgressWatch audioProgress;
    for (int i = 0; i < 1000 || blocks.load() <= 100; ++i)
    {
        host.player().loadImpulseResponse (responses[i % 2].get());
        kelvotest::pumpFor (i % 10 == 0 ? 5 : 0);

        if (audioProgress.stalled (blocks.load()))
        {
            FAIL() << "stalled: the audio thread processed no block for " << kelvotest::ProgressWatch::limitSeconds()
                   << " s after " << blocks.load() << " blocks and " << i + 1 << " loads";
        }
    }

    // A block begun after the last load shows its response once a refused hand-over has
    // been retried from the player's timer.
    const int loadedAt = blocks.load();
    EXPECT_TRUE (kelvotest::pumpUntil ([&]
    {
        return blocks.load() > loadedAt + 1 && std::abs (lastFirstSample.load() - expected[1]) < 1e-6f;
    }, 5000));
    audio.stop();

    EXPECT_EQ (outside.load(), 0);
    EXPECT_EQ (jumps.load(), 0);
    EXPECT_EQ (audio.getAllocationCount(), 0);
    EXPECT_NEAR (block.getSample (0, 0), expected[1], 1e-6);   // the last response won
}

// Choices made while the opens they overtake are held in the library, before it or just
// being released, with the server's status text arriving and blocks running: every
// overtaken open is interrupted, the newest never is, and it plays without an error.
TEST (StreamPlayerStress, ChoicesInterruptingOpensInEveryState)
{
    kelvotest::FakeLibrary lib;
    lib.script ("rate=44100\nchans=2\ngenerator=const:0.1,0.1\nactive=1\nreads=full\nstatus=ICY 200 OK\nhold=/held/");
    playertest::PlayerHost host;

    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    kelvotest::AudioThreadRunner audio;
    audio.start ([&] { host.processor.processBlock (block, midi); }, 2000);

    for (int i = 0; i < 200; ++i)
    {
        // Most opens wait in the library; every fifth is let through as the next choice comes.
        const bool held = i % 5 != 0;
        host.player().connect ("http://fake/" + juce::String (held ? "held/" : "free/") + juce::String (i));
        kelvotest::pumpFor (i % 4);
        if (i % 7 == 0)
            host.player().disconnect();
    }

    host.player().connect ("http://fake/held/last");
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return lib.calls ("CreateHeld(\"http://fake/held/last\")").size() == 1; }, 20000));
    kelvotest::pumpFor (20);
    lib.script ("hold=");
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return host.player().getState().getStatus() == KelvoState::statusPlaying; }, 20000));
    audio.stop();

    EXPECT_EQ (lib.calls ("CreateAborted(\"http://fake/held/last\")").size(), 0);
    EXPECT_EQ (lib.calls ("BASS_StreamCreateURL(\"http://fake/held/last\"").size(), 1);
    EXPECT_EQ (host.status ("url"), "http://fake/held/last");
    EXPECT_EQ (host.status ("error_text"), "");
    EXPECT_EQ (host.status ("http_status"), "ICY 200 OK");
    EXPECT_EQ (audio.getAllocationCount(), 0);
}

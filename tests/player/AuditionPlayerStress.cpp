// The audition player with its two threads as the product runs them: the message thread
// starts, stops and moves the clip while the audio thread plays it. Also built under
// ThreadSanitizer.

#include <wmk_sampler/AuditionPlayer.h>

#include "support/AudioThreadRunner.h"
#include "support/JuceTestEnvironment.h"
#include "support/ThreadWait.h"
#include "support/WavFile.h"
#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_core/objects/audio_sample_file.h"
#include "wmk_plugin/interthread/PluginJobQueues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

namespace
{
    wmk::AudioSampleFile::Ptr clipOf (int length, float level)
    {
        juce::AudioBuffer<float> audio (2, length);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (audio.getWritePointer (c), level, length);
        return kelvotest::sampleFrom (audio, 44100.0);
    }
}

TEST (AuditionPlayerStress, RequestsFromTheMessageThreadWhileTheAudioThreadPlays)
{
    wmk::MessageRouter router;
    wmk::PluginJobQueues queues;
    wmk::CriticalThreadMessageRouter critical { router, queues.toAudioThread(), queues.fromAudioThread() };
    wmk::AuditionPlayer player { router, critical };
    wmk::AutoMessageHandler<wmk::MessageRouter> listener { router };

    // Two clips of different length and level, so each block shows whose audio it holds.
    const auto a = clipOf (30000, 0.25f), b = clipOf (9000, 0.5f);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);

    int started = 0, stopped = 0, positions = 0, foreign = 0, outOfRange = 0;
    const auto ids = juce::StringArray { juce::String (a->getId()), juce::String (b->getId()) };
    listener.addHandler ("notify/audition_status_started", [&] (const wmk::Msg& m) { ++started; foreign += ids.contains (m.payload.toString()) ? 0 : 1; });
    listener.addHandler ("notify/audition_status_stopped", [&] (const wmk::Msg& m) { ++stopped; foreign += ids.contains (m.payload.toString()) ? 0 : 1; });
    listener.addHandler ("notify/audition_status_position", [&] (const wmk::Msg& m)
    {
        ++positions;
        const int p = (int) m.payload;
        outOfRange += (p < 0 || p > 30000) ? 1 : 0;
    });

    // The audio thread: the stream player's order of calls, 512 samples a block.
    std::atomic<int> badBlocks { 0 };
    juce::AudioBuffer<float> block (2, 512);
    kelvotest::AudioThreadRunner audio;
    audio.start ([&]
    {
        block.clear();
        queues.drainAudioThreadQueues();
        player.postPendingReports();
        if (player.isPlayingWithBuffer())
            player.render (block, 44100.0);
        // Every sample is silence or one of the clips, never a mixture or garbage.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                const float v = block.getSample (c, i);
                if (v != 0.0f && std::abs (v - 0.25f) > 1e-4f && std::abs (v - 0.5f) > 1e-4f)
                {
                    ++badBlocks;
                    return;
                }
            }
    }, 500);

    auto send = [&] (const char* name, const juce::var& payload = {}) { router.send ({ router.getIdFor (name), payload }); };

    // Requests go on until the audio thread has been seen starting and playing a clip
    // between them, however late a loaded machine runs it; only an audio thread that
    // stops being called ends it sooner.
    kelvotest::ProgressWatch audioProgress;
    std::mt19937 random (7);
    for (int i = 0; i < 400 || started == 0 || positions == 0; ++i)
    {
        switch (random() % 5)
        {
            case 0:  send ("notify/audition_attached", (random() % 2 == 0 ? a : b).get()); break;
            case 1:  send ("notify/audition_stop"); break;
            case 2:  send ("notify/audition_gain", 0.5); break;
            default: send ("notify/audition_jump_to", (int) (random() % 40000) - 5000); break;
        }
        queues.fromAudioThread().drain();
        if (i % 20 == 0)
            kelvotest::pumpFor (1);

        if (audioProgress.stalled (audio.getCallCount()))
        {
            FAIL() << "stalled: the audio thread was not called for " << kelvotest::ProgressWatch::limitSeconds()
                   << " s after " << audio.getCallCount() << " calls and " << i + 1 << " requests";
        }
    }

    send ("notify/audition_stop");
    const auto callsAtStop = audio.getCallCount();
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { queues.fromAudioThread().drain(); return audio.getCallCount() > callsAtStop + 4; }, 10000));
    audio.stop();
    queues.fromAudioThread().drain();

    EXPECT_EQ (badBlocks.load(), 0);
    EXPECT_EQ (foreign, 0);
    EXPECT_EQ (outOfRange, 0);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (audio.getAllocationCount(), 0);
}

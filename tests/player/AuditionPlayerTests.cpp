/*
 * Drives the audition player on one thread through the calls the stream player makes each block:
 * drain the audio-bound queues, post pending reports, render if a buffer is playing, then deliver
 * the message-bound queue so reports reach the fixture's handlers. Requests go in as router
 * messages and reports are collected as short strings such as "position:1024", compared in order.
 * Clips hold a known ramp, so rendered samples can be traced back to source frames.
 */
#include <wmk_sampler/AuditionPlayer.h>

#include "wmk_core/messages/AutoMessageHandler.h"
#include "support/WavFile.h"
#include "wmk_core/objects/audio_sample_file.h"
#include "wmk_plugin/interthread/PluginJobQueues.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    /** A clip loaded from a WAV file (the player gets samples loaded from files); value
        i / length on both channels, so positions can be read back from the audio. */
    wmk::AudioSampleFile::Ptr makeClip (int length, double rate)
    {
        juce::AudioBuffer<float> audio (2, length);
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, 0.5f + 0.25f * (float) i / (float) length);

        auto sample = kelvotest::sampleFrom (audio, rate);
        EXPECT_NE (sample, nullptr);
        return sample;
    }

    struct AuditionFixture : ::testing::Test
    {
        wmk::MessageRouter router;
        wmk::PluginJobQueues queues;
        wmk::CriticalThreadMessageRouter critical { router, queues.toAudioThread(), queues.fromAudioThread() };
        wmk::AuditionPlayer player { router, critical };
        wmk::AutoMessageHandler<wmk::MessageRouter> listener { router };
        juce::StringArray reports;
        juce::AudioBuffer<float> lastBlock;

        AuditionFixture()
        {
            for (auto* name : { "notify/audition_status_started", "notify/audition_status_stopped", "notify/audition_status_position" })
            {
                // Keeps the text after the last underscore: notify/audition_status_started becomes
                // "started".
                const juce::String shortName = juce::String (name).fromLastOccurrenceOf ("_", false, false);
                listener.addHandler (name, [this, shortName] (const wmk::Msg& m) { reports.add (shortName + ":" + m.payload.toString()); });
            }
        }

        // Delivers what is still queued while the listener and player are alive, since the
        // destructor body runs before members are destroyed.
        ~AuditionFixture() override { queues.fromAudioThread().drain(); }

        void send (const char* name, const juce::var& payload = {}) { router.send ({ router.getIdFor (name), payload }); }

        /** One host block as the stream player runs it, then the message thread's delivery. */
        void block (int samples, double rate = 44100.0, bool deliver = true)
        {
            // Keeps the allocation when the size changes (avoidReallocating), then clear() zeroes
            // it so samples render leaves alone read as silence.
            lastBlock.setSize (2, samples, false, false, true);
            lastBlock.clear();
            queues.drainAudioThreadQueues();
            player.postPendingReports();
            if (player.isPlayingWithBuffer())
                player.render (lastBlock, rate);
            if (deliver)
                queues.fromAudioThread().drain();
        }

        static juce::String id (const wmk::AudioSampleFile::Ptr& s) { return juce::String (s->getId()); }
    };
}

TEST_F (AuditionFixture, PlaysAClipToItsEndWithReports)
{
    auto clip = makeClip (4000, 44100.0);
    send ("notify/audition_attached", clip.get());

    // A position report follows each block that leaves the clip playing; the fourth block reaches
    // the 4000-frame end, so stopped comes instead of a position 4000, and the last two blocks add
    // nothing.
    for (int i = 0; i < 6; ++i)
        block (1024);

    EXPECT_EQ (reports.joinIntoString (" "),
               "started:" + id (clip) + " position:1024 position:2048 position:3072 stopped:" + id (clip));
    EXPECT_FALSE (player.isPlaying());
}

TEST_F (AuditionFixture, ASecondClipStopsTheFirstAndStartsAtZero)
{
    auto a = makeClip (44100, 44100.0);
    auto b = makeClip (44100, 44100.0);

    send ("notify/audition_attached", a.get());
    block (1024);
    block (1024);
    reports.clear();

    send ("notify/audition_attached", b.get());
    // The old clip's stop is reported before the new start, and the position restarts from 0: 1024
    // after one block, not 3072.
    block (1024);

    EXPECT_EQ (reports.joinIntoString (" "), "stopped:" + id (a) + " started:" + id (b) + " position:1024");
    // B's own first samples, after the interpolator's two-sample lag.
    EXPECT_FLOAT_EQ (lastBlock.getSample (0, 2), b->getBuffer()->getSample (0, 0));
}

TEST_F (AuditionFixture, LastBlockIsCutToTheRemainingInputAndStaysInside)
{
    // 1,000 frames at 22,050 Hz played at 44,100 Hz: 2,000 output samples, the fourth
    // block of 512 gets the last 464.
    auto clip = makeClip (1000, 22050.0);
    send ("notify/audition_attached", clip.get());

    for (int i = 0; i < 3; ++i)
        block (512);
    // At 22,050 Hz played at 44,100 Hz each 512-sample block uses 256 frames, so three blocks
    // reach 768.
    EXPECT_EQ (player.getPosition(), 768);

    // The remaining 232 frames fill only 464 samples, and the position stops at 1000.
    block (512);
    EXPECT_EQ (player.getPosition(), 1000);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_NE (lastBlock.getSample (0, 460), 0.0f);
    for (int i = 464; i < 512; ++i)
        ASSERT_EQ (lastBlock.getSample (0, i), 0.0f) << i;
    EXPECT_TRUE (reports.contains ("stopped:" + id (clip)));
}

TEST_F (AuditionFixture, JumpsAreClampedAndResumePlayback)
{
    auto clip = makeClip (10000, 44100.0);
    send ("notify/audition_attached", clip.get());
    // Each 1000-sample block at the clip's own rate advances 1000 frames: -100 clamps to 0 giving
    // 1000, 2500.7 truncates to 2500 giving 3500, and the ignored "abc" plays on from 3500 to
    // 4500.
    block (1000);

    struct Case { juce::var payload; int positionAfterOneBlock; bool playing; };
    const Case cases[] = {
        { 500, 1500, true },
        { -100, 1000, true },                // clamped to the start
        { 2500.7, 3500, true },
        { juce::var ("abc"), 4500, true },   // not a number: ignored
        { 10000, 10000, false },             // at the end: stops at the next render
        { 999999, 10000, false },
    };

    for (const auto& c : cases)
    {
        send ("notify/audition_jump_to", c.payload);
        block (1000);
        EXPECT_EQ (player.getPosition(), c.positionAfterOneBlock) << c.payload.toString();
        EXPECT_EQ (player.isPlaying(), c.playing) << c.payload.toString();
    }

    // Stop, then a jump plays the still attached clip again.
    send ("notify/audition_jump_to", 0);
    block (100);
    send ("notify/audition_stop");
    block (100);
    EXPECT_FALSE (player.isPlaying());
    reports.clear();

    // A jump after a stop plays the attached clip again and reports started; 300 is the 200 target
    // plus one 100-sample block.
    send ("notify/audition_jump_to", 200);
    block (100);
    EXPECT_TRUE (player.isPlaying());
    EXPECT_EQ (player.getPosition(), 300);
    EXPECT_EQ (reports.joinIntoString (" "), "started:" + id (clip) + " position:300");
}

TEST_F (AuditionFixture, NonSamplePayloadPlaysNothing)
{
    send ("notify/audition_attached", "not a sample");
    block (256);

    // The player counts as playing with no buffer, which is why block() tests
    // isPlayingWithBuffer() before render.
    EXPECT_TRUE (player.isPlaying());
    EXPECT_FALSE (player.isPlayingWithBuffer());
    EXPECT_EQ (reports.joinIntoString (" "), "started:0");

    // Rendering anyway leaves the block alone.
    juce::AudioBuffer<float> b (2, 64);
    // applyGain (0) zeroes the uninitialised buffer before one sample is marked.
    b.applyGain (0.0f);
    b.setSample (0, 0, 0.3f);
    player.render (b, 44100.0);
    EXPECT_EQ (b.getSample (0, 0), 0.3f);
}

TEST_F (AuditionFixture, GainIsKeptButNotApplied)
{
    auto clip = makeClip (4000, 44100.0);
    send ("notify/audition_gain", 0.25);
    send ("notify/audition_attached", clip.get());
    block (64);

    EXPECT_EQ (player.getGain(), 0.25);
    // Output sample 10 equals clip frame 8 exactly: the two-sample lag and no scaling by the
    // stored 0.25.
    EXPECT_FLOAT_EQ (lastBlock.getSample (0, 10), clip->getBuffer()->getSample (0, 8));
}

TEST_F (AuditionFixture, FullQueueKeepsTheStoppedReport)
{
    // 100,000 frames at 192 kHz: 6,250 blocks of 16 samples.
    auto clip = makeClip (100000, 192000.0);
    send ("notify/audition_attached", clip.get());
    queues.drainAudioThreadQueues();

    // The message thread is busy: fill the message-bound queue and leave it full.
    const int junkId = router.getIdFor ("test/junk");
    // postToMessageThread returns false once the queue is full, which ends the loop.
    while (critical.postToMessageThread ({ junkId, {} })) {}

    // 7000 blocks of 16 are 112,000 samples, more than the 100,000 frames, so the clip ends while
    // no report can be posted.
    for (int i = 0; i < 7000; ++i)
        block (16, 192000.0, false);
    EXPECT_FALSE (player.isPlaying());

    // Once it drains, the queue has room again and the kept report goes out.
    queues.fromAudioThread().drain();
    // Delivering only every hundredth block leaves the kept report to be posted by a later block's
    // postPendingReports.
    for (int i = 0; i < 3000; ++i)
        block (16, 192000.0, i % 100 == 0);
    queues.fromAudioThread().drain();

    EXPECT_TRUE (reports.contains ("stopped:" + id (clip)));
}

TEST_F (AuditionFixture, PositionReportsAreLimitedToOnePer20Ms)
{
    auto clip = makeClip (100000, 192000.0);
    send ("notify/audition_attached", clip.get());

    int blocks = 0;
    // Runs until the clip stops, capped at 10,000 blocks; the clip needs 6,250 blocks of 16.
    for (; blocks < 10000 && (blocks == 0 || player.isPlaying()); ++blocks)
        block (16, 192000.0);

    int positions = 0;
    for (auto& r : reports)
        positions += r.startsWith ("position:") ? 1 : 0;

    // 100,000 / 192,000 is about 0.52 s, so about 26 reports at one per 20 ms; the margin of one
    // allows for where the first and last fall.
    const double seconds = blocks * 16 / 192000.0;
    EXPECT_LE (positions, (int) (seconds / 0.02) + 1);
    EXPECT_GE (positions, (int) (seconds / 0.02) - 1);
    EXPECT_EQ (reports[0], "started:" + id (clip));
    EXPECT_EQ (reports[1], "position:16");           // the first after a start always goes
    EXPECT_EQ (reports[reports.size() - 1], "stopped:" + id (clip));
}

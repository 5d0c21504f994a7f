/*
 * Checks that router sends reach audio-thread handlers through CriticalThreadMessageRouter and
 * PluginJobQueues, and that audio-thread posts reach message-thread listeners. Routes builds one
 * router, its queues and the bridge that joins them. An AudioThreadRunner drains the queues on
 * another thread while the test thread sends. pumpUntil then waits for a condition while
 * message-thread work is delivered. Each test stops the runner before it inspects results, so
 * nothing writes to them any more.
 */
#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_plugin/interthread/CriticalThreadMessageRouter.h"
#include "wmk_plugin/interthread/NamedAudioStream.h"
#include "wmk_plugin/interthread/PluginJobQueues.h"

#include "support/AudioThreadRunner.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace wmk;
using kelvotest::AudioThreadRunner;
using kelvotest::pumpUntil;

namespace
{
    /** Records integer payloads on the audio thread into storage reserved up front. */
    struct RecordingHandler : CriticalThreadMessageHandler
    {
        // The storage is sized here, so the audio-thread callback never grows the vector; payloads
        // beyond capacity are counted but not stored.
        explicit RecordingHandler (int capacity) : seen ((size_t) capacity) {}

        void handleCriticalThreadMessage (const Msg& msg) override
        {
            // Only the audio thread writes count, so a relaxed read of its own last value is
            // enough.
            const auto n = count.load (std::memory_order_relaxed);
            if (n < (int) seen.size())
                seen[(size_t) n] = (int) msg.payload;
            // The release store puts the seen slot in place before the new count, so a test thread
            // that reads count also sees the payloads it covers.
            count.store (n + 1, std::memory_order_release);
        }

        std::vector<int> seen;
        std::atomic<int> count { 0 };
    };

    /** One instance's routing: router, queues and the bridge between them. */
    struct Routes
    {
        MessageRouter router;
        PluginJobQueues queues;
        // Members are built in declaration order, so router and queues already exist when the
        // bridge takes references to them.
        CriticalThreadMessageRouter critical { router, queues.toAudioThread(), queues.fromAudioThread() };
    };

    // Passes only if exactly count payloads arrived and slot i holds i, so each message came once
    // and in sending order.
    void expectSequence (const RecordingHandler& h, int count)
    {
        ASSERT_EQ (h.count.load(), count);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ (h.seen[(size_t) i], i) << "at " << i;
    }
}

TEST (CriticalThreadMessageRouter, EveryCriticalHandlerGetsEachMessageOnceInOrder)
{
    constexpr int count = 10000;
    Routes routes;
    RecordingHandler first (count), second (count);
    const int id = routes.router.getIdFor ("notify/level");
    routes.critical.subscribe (id, &first);
    routes.critical.subscribe (id, &second);

    AudioThreadRunner audio;
    audio.start ([&] { routes.queues.drainAudioThreadQueues(); }, 50);

    auto& toAudio = routes.queues.toAudioThread();
    for (int i = 0; i < count; ++i)
    {
        // Paced so nothing is refused: each send needs room for one record per handler.
        while (toAudio.getFreeSpace() < 2 * CommandFifo::messageRecordSize)
            std::this_thread::yield();

        // Two critical subscribers share this id, so each send queues two records.
        routes.router.send ({ id, i });
    }

    // Both handlers must have seen every message before the runner is stopped and the sequences
    // are checked.
    EXPECT_TRUE (pumpUntil ([&] { return first.count.load() >= count && second.count.load() >= count; }, 10000));
    audio.stop();
    expectSequence (first, count);
    expectSequence (second, count);
}

TEST (CriticalThreadMessageRouter, PostedMessagesArriveOnTheMessageThreadInOrder)
{
    constexpr int count = 200;
    Routes routes;
    std::vector<int> received;
    AutoMessageHandler<MessageRouter> listener (routes.router);
    listener.addHandler ("notify/audition_status_position", [&] (const Msg& m)
    {
        EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
        received.push_back ((int) m.payload);
    });
    const int id = routes.router.getIdFor ("notify/audition_status_position");

    std::atomic<int> posted { 0 };
    AudioThreadRunner audio;
    // posted advances only when the post is accepted, so a refused post is retried with the same
    // payload and the payloads stay consecutive.
    audio.start ([&]
    {
        const auto n = posted.load();
        if (n < count && routes.critical.postToMessageThread ({ id, n }))
            posted = n + 1;
    });

    // Without the message loop running, nothing is delivered.
    while (posted.load() < count)
        std::this_thread::yield();
    audio.stop();
    // The message loop has not been pumped yet, so every posted message is still waiting.
    EXPECT_TRUE (received.empty());

    ASSERT_TRUE (pumpUntil ([&] { return (int) received.size() == count; }, 2000));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ (received[(size_t) i], i);
}

TEST (CriticalThreadMessageRouter, OnlySubscribedIdsCrossAndTheBridgeLeavesWithItsOwner)
{
    MessageRouter router;
    PluginJobQueues queues;
    RecordingHandler handler (4);
    const int wanted = router.getIdFor ("notify/audition_stop");
    const int other = router.getIdFor ("notify/other");
    {
        CriticalThreadMessageRouter critical (router, queues.toAudioThread(), queues.fromAudioThread());
        critical.subscribe (wanted, &handler);
        router.send ({ other, 5 });
        router.send ({ wanted, 0 });
        // The send to the other id queued nothing because no critical handler is subscribed to it,
        // so exactly one record is waiting.
        EXPECT_EQ (queues.toAudioThread().getNumReady(), CommandFifo::messageRecordSize);
    }
    router.send ({ wanted, 1 });
    // Destroying the bridge removed its subscription, so the send of 1 is not queued and only
    // payload 0 reaches the handler.
    EXPECT_TRUE (router.getHandlersFor (wanted).empty());

    queues.drainAudioThreadQueues();
    expectSequence (handler, 1);
}

TEST (PluginJobQueues, AudioThreadRunsQueueTwoBeforeQueueOne)
{
    struct Log
    {
        std::string order;
        void note (const Msg& m) { order += m.payload.toString().toStdString(); }
    } log;

    PluginJobQueues queues;
    queues.toAudioThread().pushMessage<&Log::note> (log, { 0, "1" });
    queues.audioThreadJobs().pushMessage<&Log::note> (log, { 0, "2" });
    // One drain call runs audioThreadJobs before toAudioThread, so the log reads 21 although 1 was
    // pushed first.
    queues.drainAudioThreadQueues();
    EXPECT_EQ (log.order, "21");
}

TEST (PluginJobQueues, AudioThreadDrainsAndWritesStreamsWithoutAllocating)
{
    constexpr int count = 2000;
    Routes routes;
    RecordingHandler handler (count);
    const int id = routes.router.getIdFor ("notify/gain");
    routes.critical.subscribe (id, &handler);

    NamedAudioStream recording ("recording", 170000);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();

    AudioThreadRunner audio;
    audio.start ([&]
    {
        routes.queues.drainAudioThreadQueues();
        streamFifoWrite (recording, block);
    }, 50);

    for (int i = 0; i < count; ++i)
    {
        while (routes.queues.toAudioThread().getFreeSpace() < CommandFifo::messageRecordSize)
            std::this_thread::yield();
        routes.router.send ({ id, i });
    }

    ASSERT_TRUE (pumpUntil ([&] { return handler.count.load() == count; }, 10000));
    audio.stop();
    // The runner counts allocations made on its thread, and the check covers both the drains and
    // the stream writes.
    EXPECT_EQ (audio.getAllocationCount(), 0);
}

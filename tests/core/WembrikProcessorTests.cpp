/*
 * Tests WembrikProcessor with its subprocessor replaced by a fake that appends what reaches it to
 * a shared string log. TestProcessor passes MinimalProcessor a factory, and the factory receives
 * the WembrikProcessorInit. The fake keeps the owner, sample-rate pointer and parameter entries
 * from that init so the tests can compare them with the processor's. The tests check five things:
 * that queued jobs and critical-thread messages run before the process call, that prepareToPlay
 * updates the rate the subprocessor reads, that destroying the processor frees queued payloads
 * without delivering them, that streams are registered, and that the MIDI ids come first.
 */
#include "support/MinimalProcessor.h"
#include "wmk_plugin/processor/WembrikProcessor.h"
#include "wmk_plugin/interthread/NamedAudioStream.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

// Its own namespace: the test programs compile their sources in batches.
namespace wembrik_processor_tests
{

using namespace wmk;

namespace
{
    using Log = std::vector<std::string>;

    // The static alive counter tracks live instances. A juce::var holding one keeps it alive, so a
    // count of zero shows that every queued payload was released.
    struct Counted : juce::ReferenceCountedObject
    {
        Counted()            { ++alive; }
        ~Counted() override  { --alive; }
        static inline int alive = 0;
    };

    /** Logs what reaches it; also receives critical-thread messages. */
    struct FakeSubProcessor : WembrikSubProcessor, CriticalThreadMessageHandler
    {
        // sampleRate is kept as a pointer, so later writes by prepareToPlay show through it
        // without the subprocessor being told.
        FakeSubProcessor (Log& l, WembrikProcessorInit& init)
            : log (l), sampleRate (init.sampleRate), owner (init.processor), parameterEntries (init.parameterEntries) {}

        void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override          { log.push_back ("process"); }
        void processBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override  { log.push_back ("processBypassed"); }
        void prepare (int blockSize) override                                          { preparedBlockSize = blockSize; }
        // The "message" and "job" prefixes show in the log which path delivered each payload.
        void handleCriticalThreadMessage (const Msg& m) override { log.push_back ("message " + m.payload.toString().toStdString()); }
        void job (const Msg& m)                                  { log.push_back ("job " + m.payload.toString().toStdString()); }

        Log& log;
        const double* sampleRate;
        WembrikProcessor* owner;
        ParameterEntry* parameterEntries;
        int preparedBlockSize = 0;
    };

    struct TestProcessor : kelvotest::MinimalProcessor
    {
        // The factory captures the log by reference, so the log must outlive the processor. Each
        // test declares the log first for that reason.
        explicit TestProcessor (Log& log)
            : TestProcessor ([&log] (WembrikProcessorInit& init) -> WembrikSubProcessor* { return new FakeSubProcessor (log, init); })
        {}

        explicit TestProcessor (SubProcessorFactory makeSubProcessor) : MinimalProcessor (std::move (makeSubProcessor)) {}

        // The dynamic_cast to a reference throws if the subprocessor is not a FakeSubProcessor, so
        // fake() only works with the logging constructor.
        FakeSubProcessor* fake() { return &dynamic_cast<FakeSubProcessor&> (getSubProcessor()); }
    };

    struct LogHandler : WmkMessageHandler
    {
        explicit LogHandler (Log& l) : log (l) {}
        // Logs "router" for anything the message-thread router delivers, so an empty log proves
        // nothing arrived there.
        void handleMessage (const Msg&) override { log.push_back ("router"); }
        Log& log;
    };
}

TEST (WembrikProcessor, QueuedJobsAndMessagesRunBeforeTheSubProcessor)
{
    struct Case { bool bypassed; int numSamples; const char* last; };

    // The cases cover normal, bypassed and zero-length blocks. Even with 0 samples, the queued job
    // and message must be drained before the subprocessor call.
    for (const auto& c : { Case { false, 512, "process" }, Case { true, 512, "processBypassed" }, Case { false, 0, "process" } })
    {
        SCOPED_TRACE (std::string (c.last) + " with " + std::to_string (c.numSamples) + " samples");
        Log log;
        TestProcessor processor (log);
        const int id = processor.getRouter().getIdFor ("notify/audition_stop");
        // Subscribing the fake on the critical router means a send on the main router reaches
        // handleCriticalThreadMessage.
        processor.getCriticalRouter().subscribe (id, processor.fake());

        processor.getJobQueues().audioThreadJobs().pushMessage<&FakeSubProcessor::job> (*processor.fake(), { 0, 2 });
        processor.getRouter().send ({ id, 1 });

        juce::AudioBuffer<float> buffer (2, c.numSamples);
        juce::MidiBuffer midi;
        if (c.bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        // Expected order: the job queue (payload 2) first, then critical messages (payload 1),
        // then whichever process variant the case chose.
        EXPECT_EQ (log, (Log { "job 2", "message 1", c.last }));
    }
}

TEST (WembrikProcessor, SubProcessorReadsTheRateStoredByPrepare)
{
    Log log;
    TestProcessor processor (log);
    EXPECT_EQ (processor.fake()->owner, &processor);
    EXPECT_EQ (processor.fake()->parameterEntries, processor.getParameterDatabase().getEntries());
    // 44100 is the rate before any prepare. The same pointer must show 48000 after prepareToPlay,
    // which also passes the block size to prepare.
    EXPECT_EQ (*processor.fake()->sampleRate, 44100.0);

    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (*processor.fake()->sampleRate, 48000.0);
    EXPECT_EQ (processor.fake()->preparedBlockSize, 256);
}

TEST (WembrikProcessor, ShutdownReleasesPendingPayloadsAndDeliversNothing)
{
    Log log;
    LogHandler routerHandler (log);
    {
        TestProcessor processor (log);
        auto& router = processor.getRouter();
        const int toAudio = router.getIdFor ("notify/audition_attached");
        const int toRouter = router.getIdFor ("notify/audition_status_stopped");
        processor.getCriticalRouter().subscribe (toAudio, processor.fake());
        router.subscribe (toRouter, &routerHandler);

        // Each payload sits in a different queue. Closing the scope destroys the processor, which
        // must drop all three Counted objects (alive back to 0) and deliver none of them (empty
        // log). routerHandler lives in the outer scope so it outlives the processor.
        router.send ({ toAudio, juce::var (new Counted()) });                                       // queue 1
        processor.getJobQueues().audioThreadJobs()
            .pushMessage<&FakeSubProcessor::job> (*processor.fake(), { 0, juce::var (new Counted()) }); // queue 2
        processor.getCriticalRouter().postToMessageThread ({ toRouter, juce::var (new Counted()) });  // queue 0

        EXPECT_EQ (Counted::alive, 3);
    }
    EXPECT_EQ (Counted::alive, 0);
    EXPECT_TRUE (log.empty());
}

TEST (WembrikProcessor, SubProcessorEntersItsStreamsInTheProcessorsRegistry)
{
    struct StreamOwner : WembrikSubProcessor
    {
        // Registers the stream through init.processor while the subprocessor is still being
        // constructed, so the processor's registry must already exist when the factory runs.
        explicit StreamOwner (WembrikProcessorInit& init)  { init.processor->getStreamRegistry().add ("metering", &metering); }
        void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        void processBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        NamedAudioStream metering { "metering", 1024 };
    };

    TestProcessor processor ([] (WembrikProcessorInit& init) -> WembrikSubProcessor* { return new StreamOwner (init); });
    EXPECT_EQ (processor.getStreamRegistry().find ("metering"),
               &dynamic_cast<StreamOwner&> (processor.getSubProcessor()).metering);
}

TEST (WembrikProcessor, MidiIdsAreRegisteredFirstInOrder)
{
    Log log;
    TestProcessor processor (log);
    EXPECT_EQ (processor.getMidiTriggerId(), processor.getRouter().getIdFor ("system/miditrigger"));
    EXPECT_EQ (processor.getMidiNoteId(), processor.getRouter().getIdFor ("system/midi_note"));
    // The two MIDI names are registered first and one after the other, so their ids differ by
    // exactly 1.
    EXPECT_EQ (processor.getMidiNoteId(), processor.getMidiTriggerId() + 1);
}

}  // namespace wembrik_processor_tests

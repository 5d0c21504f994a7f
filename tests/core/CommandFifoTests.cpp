#include "wmk_plugin/interthread/CommandFifo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using wmk::CommandFifo;
using wmk::Msg;

namespace
{
    /** Waits for the other thread without synchronising with it. Yielding alone keeps
        both sides runnable among a loaded machine's other work, where each hand-over
        can take a whole round of its run queue; a short sleep after a few tries lets
        the other side run at once. */
    struct Backoff
    {
        int tries = 0;

        void pause()
        {
            if (++tries < 16)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
    };

    /** Counts live instances, so a test can see a payload being released. */
    struct Counted : juce::ReferenceCountedObject
    {
        Counted()            { ++alive; }
        ~Counted() override  { --alive; }
        static inline std::atomic<int> alive { 0 };
    };

    using CountedPtr = juce::ReferenceCountedObjectPtr<Counted>;

    struct Sink
    {
        std::vector<std::string> log;
        std::function<void()> duringMessage;

        void onMessage (const Msg& m)
        {
            log.push_back ("message " + std::to_string (m.id) + " " + m.payload.toString().toStdString());
            if (duringMessage)
                std::exchange (duringMessage, nullptr)();
        }

        void onProperty (juce::ValueTree& node, const juce::Identifier& name, const juce::var& value)
        {
            node.setProperty (name, value, nullptr);
            log.push_back ("property " + name.toString().toStdString());
        }

        void onSwap (CountedPtr& state)     { log.push_back (state != nullptr ? "swap" : "swap null"); }
        void onApply (juce::ValueTree& tree) { log.push_back ("apply " + tree.getType().toString().toStdString()); }
    };

    struct Kind
    {
        const char* name;
        int size;
        std::function<bool (CommandFifo&, Sink&, juce::var payload)> push;
    };

    const std::vector<Kind>& kinds()
    {
        static const std::vector<Kind> all {
            { "message", CommandFifo::messageRecordSize, [] (CommandFifo& f, Sink& s, juce::var p)
                { return f.pushMessage<&Sink::onMessage> (s, Msg { 7, p }); } },
            { "property change", CommandFifo::propertyChangeRecordSize, [] (CommandFifo& f, Sink& s, juce::var p)
                { return f.pushPropertyChange<&Sink::onProperty> (s, juce::ValueTree ("copy"), "gain", p); } },
            { "swap", CommandFifo::swapRecordSize, [] (CommandFifo& f, Sink& s, juce::var p)
                { return f.pushSwap<&Sink::onSwap> (s, CountedPtr (dynamic_cast<Counted*> (p.getObject()))); } },
            { "state apply", CommandFifo::stateApplyRecordSize, [] (CommandFifo& f, Sink& s, juce::var p)
                { return f.pushStateApply<&Sink::onApply> (s, juce::ValueTree ("state").setProperty ("blob", p, nullptr)); } },
        };
        return all;
    }
}

TEST (CommandFifo, RecordSizesOnThisPlatform)
{
    // JUCE 7 on x86_64: a var is 16 bytes, a ValueTree 32; the header is two function pointers.
    EXPECT_EQ (CommandFifo::messageRecordSize, 48);
    EXPECT_EQ (CommandFifo::propertyChangeRecordSize, 80);
    EXPECT_EQ (CommandFifo::swapRecordSize, 32);
    EXPECT_EQ (CommandFifo::stateApplyRecordSize, 56);
}

TEST (CommandFifo, PushNeedsOneByteMoreThanTheRecord)
{
    for (const auto& kind : kinds())
    {
        for (bool somethingPending : { false, true })
        {
            SCOPED_TRACE (std::string (kind.name) + (somethingPending ? " behind a message" : " into an empty queue"));
            const int pending = somethingPending ? CommandFifo::messageRecordSize : 0;

            for (int spare : { 0, 1 })
            {
                Sink sink;
                CommandFifo fifo (pending + kind.size + spare);

                if (somethingPending)
                {
                    ASSERT_TRUE (fifo.pushMessage<&Sink::onMessage> (sink, Msg { 1, 1 }));
                }

                ASSERT_EQ (fifo.getCapacity() - fifo.getNumReady(), kind.size + spare);
                const auto writeBefore = fifo.getWriteIndex();

                EXPECT_EQ (kind.push (fifo, sink, juce::var (new Counted())), spare == 1);
                EXPECT_EQ (fifo.getWriteIndex() != writeBefore, spare == 1);
            }
        }
    }
    EXPECT_EQ (Counted::alive, 0);
}

TEST (CommandFifo, InvalidQueueRefusesEveryKindAndKeepsItsIndices)
{
    Sink sink;
    CommandFifo fifo (1024);
    ASSERT_TRUE (fifo.pushMessage<&Sink::onMessage> (sink, Msg { 1, 1 }));
    fifo.setValid (false);

    for (const auto& kind : kinds())
    {
        SCOPED_TRACE (kind.name);
        EXPECT_FALSE (kind.push (fifo, sink, juce::var (new Counted())));
        EXPECT_EQ (fifo.getReadIndex(), 0);
        EXPECT_EQ (fifo.getWriteIndex(), CommandFifo::messageRecordSize);
    }

    // The refused payloads died with the calls.
    EXPECT_EQ (Counted::alive, 0);
}

TEST (CommandFifo, RecordNearTheEndRunsContiguouslyAndTheIndexWraps)
{
    // Capacity chosen so one swap and one message leave the write index 10 bytes before the end.
    const int capacity = CommandFifo::swapRecordSize + CommandFifo::messageRecordSize + 10;
    Sink sink;
    CommandFifo fifo (capacity);
    ASSERT_TRUE (fifo.pushSwap<&Sink::onSwap> (sink, CountedPtr (new Counted())));
    ASSERT_TRUE (fifo.pushMessage<&Sink::onMessage> (sink, Msg { 1, 1 }));
    ASSERT_TRUE (fifo.drain());
    ASSERT_EQ (fifo.getWriteIndex(), capacity - 10);

    const juce::String text ("a payload that must survive the end of the ring");
    ASSERT_TRUE (fifo.pushMessage<&Sink::onMessage> (sink, Msg { 42, text }));
    EXPECT_EQ (fifo.getWriteIndex(), capacity - 10 + CommandFifo::messageRecordSize - capacity);

    sink.log.clear();
    EXPECT_TRUE (fifo.drain());
    EXPECT_EQ (sink.log, (std::vector<std::string> { "message 42 " + text.toStdString() }));
    EXPECT_EQ (fifo.getReadIndex(), fifo.getWriteIndex());
}

TEST (CommandFifo, DrainRunsEveryKindInOrderAndRecordsPushedMeanwhile)
{
    Sink sink;
    CommandFifo fifo (1024);
    EXPECT_FALSE (fifo.drain());

    juce::ValueTree copy ("copy");
    ASSERT_TRUE (fifo.pushMessage<&Sink::onMessage> (sink, Msg { 1, "first" }));
    ASSERT_TRUE (fifo.pushPropertyChange<&Sink::onProperty> (sink, copy, "gain", 0.5));
    ASSERT_TRUE (fifo.pushSwap<&Sink::onSwap> (sink, CountedPtr (new Counted())));
    ASSERT_TRUE (fifo.pushStateApply<&Sink::onApply> (sink, juce::ValueTree ("restored")));
    sink.duringMessage = [&] { fifo.pushMessage<&Sink::onMessage> (sink, Msg { 2, "pushed meanwhile" }); };

    EXPECT_TRUE (fifo.drain());
    EXPECT_EQ (sink.log, (std::vector<std::string> { "message 1 first", "property gain", "swap", "apply restored",
                                                     "message 2 pushed meanwhile" }));
    EXPECT_EQ ((double) copy["gain"], 0.5);   // the record holds the node by reference count, not a copy of it
    EXPECT_EQ (Counted::alive, 0);
    EXPECT_FALSE (fifo.drain());
}

TEST (CommandFifo, PendingPayloadsAreReleasedWithoutRunning)
{
    Sink sink;
    {
        CommandFifo fifo (1024);
        for (const auto& kind : kinds())
            ASSERT_TRUE (kind.push (fifo, sink, juce::var (new Counted())));
        EXPECT_EQ (Counted::alive, (int) kinds().size());
    }
    EXPECT_EQ (Counted::alive, 0);

    CommandFifo fifo (1024);
    for (const auto& kind : kinds())
        ASSERT_TRUE (kind.push (fifo, sink, juce::var (new Counted())));
    fifo.discardPending();
    EXPECT_EQ (Counted::alive, 0);
    EXPECT_EQ (fifo.getNumReady(), 0);
    EXPECT_FALSE (fifo.drain());
    EXPECT_TRUE (sink.log.empty());
}

TEST (CommandFifo, OneWriterThreadOneReaderThreadKeepOrder)
{
    // Small ring so the writer keeps running into a full queue and the indices wrap often.
    struct Reader
    {
        std::vector<int> seen;
        void onMessage (const Msg& m) { seen.push_back ((int) m.payload); }
    } reader;

    // Each message moves the write position on by one record, and the ring's size is prime
    // to that: every byte offset begins a record once in every ring-size messages, so three
    // times that many meet every way of wrapping around three times. (More only add
    // hand-overs, each of which a loaded machine makes slow.)
    constexpr int ringBytes = CommandFifo::messageRecordSize * 7 + 13;
    static_assert (CommandFifo::messageRecordSize % 13 != 0, "the ring size must be prime to the record size");
    constexpr int count = 3 * ringBytes;
    CommandFifo fifo (ringBytes);

    std::thread writer ([&]
    {
        for (int i = 0; i < count; ++i)
            for (Backoff backoff; ! fifo.pushMessage<&Reader::onMessage> (reader, Msg { 0, i });)
                backoff.pause();
    });

    for (Backoff backoff; (int) reader.seen.size() < count;)
    {
        if (fifo.drain())
            backoff = {};
        else
            backoff.pause();
    }

    writer.join();
    ASSERT_EQ ((int) reader.seen.size(), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ (reader.seen[(size_t) i], i);
}

// The audio thread's copy of "/current" and the collector that deletes released
// copies on the message thread (also run under ThreadSanitizer).

#include "support/AudioThreadRunner.h"
#include "support/JuceTestEnvironment.h"
#include "wmk_plugin/interthread/critical_thread_value_tree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using wmk::CommandFifo;
using wmk::CriticalThreadValueTree;
using wmk::ValueTreePath;

namespace
{
    // Large enough that the ordinary tests never fill it. The tests that need a refused push fill
    // it on purpose with fillQueue.
    constexpr int queueCapacity = 16384;
    // How long to wait for a timer's tick before giving up: only a bound for a hang. Under
    // the sanitizer on a loaded machine the message thread can stand still for seconds.
    constexpr int tickWaitMs = 20000;
    // Both sizes are in the queue's own units, and every getNumReady expectation is counted in
    // them. For example, two number changes should leave exactly 2 * propertyRecord ready.
    const int propertyRecord = CommandFifo::propertyChangeRecordSize;
    const int swapRecord = CommandFifo::swapRecordSize;

    /** A store whose "/current" has params/gain[value] = 0.5 and other/url[value]. */
    juce::ValueTree makeStore()
    {
        // The tests change gain's double and bool in place. url holds text, so a test can turn it
        // into a number and expect that change not to be mirrored.
        juce::ValueTree store ("store");
        juce::ValueTree current ("current");
        juce::ValueTree params ("params");
        juce::ValueTree gain ("gain");
        gain.setProperty ("value", 0.5, nullptr);
        gain.setProperty ("enabled", true, nullptr);
        params.appendChild (gain, nullptr);
        juce::ValueTree other ("other");
        juce::ValueTree url ("url");
        url.setProperty ("value", "http://127.0.0.1/a", nullptr);
        other.appendChild (url, nullptr);
        current.appendChild (params, nullptr);
        current.appendChild (other, nullptr);
        store.appendChild (current, nullptr);
        return store;
    }

    juce::ValueTree gainOf (const juce::ValueTree& store)
    {
        return store.getChildWithName ("current").getChildWithName ("params").getChildWithName ("gain");
    }

    /** Drains the queue on a stand-in audio thread until it is empty. Returns the
        number of heap allocations the drains made there. */
    long long drainOnRunner (CommandFifo& queue)
    {
        // The runner runs the drain on its own thread. This thread only yields until getNumReady
        // reaches zero, so every record is applied off the test thread and any allocation is
        // counted there.
        kelvotest::AudioThreadRunner runner;
        runner.start ([&queue] { queue.drain(); });

        while (queue.getNumReady() > 0)
            std::this_thread::yield();

        // The count is read only after stop, once the runner no longer drains, so no later drain
        // can add to it.
        runner.stop();
        return runner.getAllocationCount();
    }

    /** Ticks and drains until no full copy is pending and the queue is empty. */
    void tickUntilIdle (CriticalThreadValueTree& snapshot, CommandFifo& queue)
    {
        // Each round posts any pending full copy and then applies it. The cap of ten rounds turns
        // a copy that never settles into a failed equivalence check rather than a hang.
        for (int i = 0; i < 10 && (snapshot.isFullCopyPending() || queue.getNumReady() > 0); ++i)
        {
            snapshot.timerCallback();
            drainOnRunner (queue);
        }
    }

    /** Something that occupies queue space. */
    struct Sink { void handle (const wmk::Msg&) {} };

    void fillQueue (CommandFifo& queue, Sink& sink)
    {
        // pushMessage returns false once no room is left, which ends the loop. The queue is then
        // full, so the next record or swap the snapshot tries is refused.
        while (queue.pushMessage<&Sink::handle> (sink, wmk::Msg { 0, {} })) {}
    }

    /** Records the thread that deletes it. */
    struct ThreadProbe : public juce::ReferenceCountedObject
    {
        // The probe holds references to the test's own variables, so they must outlive it. The
        // destructor writes the thread id before it sets deleted, so a reader that sees deleted as
        // true also finds the id written.
        explicit ThreadProbe (std::atomic<bool>& d, std::thread::id& t) : deleted (d), thread (t) {}
        ~ThreadProbe() override { thread = std::this_thread::get_id(); deleted = true; }

        std::atomic<bool>& deleted;
        std::thread::id& thread;
    };
}

//==============================================================================
TEST (CriticalThreadValueTree, FirstCopyIsPostedAtOnce)
{
    auto store = makeStore();
    CommandFifo queue (queueCapacity);
    CriticalThreadValueTree snapshot (ValueTreePath ("/current", store), queue);

    // The constructor pushes exactly one swap record. Until that record is drained, the audio side
    // sees a tree of type "null".
    EXPECT_EQ (queue.getNumReady(), swapRecord);
    EXPECT_TRUE (snapshot.getAudioTree().hasType ("null"));

    drainOnRunner (queue);
    EXPECT_TRUE (snapshot.getAudioTree().isEquivalentTo (store.getChildWithName ("current")));
    EXPECT_NE (snapshot.getAudioTree(), store.getChildWithName ("current"));   // a copy, not the source
}

TEST (CriticalThreadValueTree, ExistingNumberChangesTheCopyInPlace)
{
    auto store = makeStore();
    CommandFifo queue (queueCapacity);
    CriticalThreadValueTree snapshot (ValueTreePath ("/current", store), queue);
    drainOnRunner (queue);
    // The raw pointer is kept only for comparison: an unchanged pointer later shows that no new
    // copy replaced it.
    auto* copyBefore = snapshot.getAudioCopy();

    gainOf (store).setProperty ("value", 0.75, nullptr);
    gainOf (store).setProperty ("enabled", false, nullptr);
    // Changing an existing number or bool posts one property record per change and does not mark a
    // full copy as pending.
    EXPECT_EQ (queue.getNumReady(), 2 * propertyRecord);
    EXPECT_FALSE (snapshot.isFullCopyPending());

    drainOnRunner (queue);
    EXPECT_EQ (snapshot.getAudioCopy(), copyBefore);
    const auto copyGain = snapshot.getAudioTree().getChildWithName ("params").getChildWithName ("gain");
    EXPECT_EQ (copyGain["value"], juce::var (0.75));
    EXPECT_EQ (copyGain["enabled"], juce::var (false));
}

TEST (CriticalThreadValueTree, UnmirrorableChangesWaitForTheTickAndArriveAsANewCopy)
{
    struct Case { const char* what; std::function<void (juce::ValueTree&)> change; };
    const Case cases[] = {
        { "new property",      [] (juce::ValueTree& s) { gainOf (s).setProperty ("fresh", 1, nullptr); } },
        { "new child",         [] (juce::ValueTree& s) { gainOf (s).appendChild (juce::ValueTree ("child"), nullptr); } },
        { "text value",        [] (juce::ValueTree& s) { gainOf (s).setProperty ("value", "text", nullptr); } },
        { "text property",     [] (juce::ValueTree& s) { s.getChildWithName ("current").getChildWithName ("other")
                                                                .getChildWithName ("url").setProperty ("value", 5, nullptr); } },
        { "removed property",  [] (juce::ValueTree& s) { gainOf (s).removeProperty ("enabled", nullptr); } },
        { "removed child",     [] (juce::ValueTree& s) { s.getChildWithName ("current").removeChild (1, nullptr); } },
        { "reordered",         [] (juce::ValueTree& s) { s.getChildWithName ("current").moveChild (0, 1, nullptr); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto store = makeStore();
        CommandFifo queue (queueCapacity);
        CriticalThreadValueTree snapshot (ValueTreePath ("/current", store), queue);
        drainOnRunner (queue);
        auto* copyBefore = snapshot.getAudioCopy();

        // Each case is a change that a property record cannot express, such as a new or removed
        // node or property, a reorder, or a switch between text and number.
        c.change (store);
        // A full copy is already pending, so this change posts no record. The equivalence check
        // below shows that the value still arrives inside the copy.
        gainOf (store).setProperty ("value", 0.9, nullptr);   // dropped: contained in the next copy
        EXPECT_EQ (queue.getNumReady(), 0);
        EXPECT_TRUE (snapshot.isFullCopyPending());

        // pumpUntil runs the message loop, so the snapshot's own timer (not a direct timerCallback
        // call) posts the copy.
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! snapshot.isFullCopyPending(); }, tickWaitMs));
        EXPECT_EQ (queue.getNumReady(), swapRecord);
        drainOnRunner (queue);

        EXPECT_NE (snapshot.getAudioCopy(), copyBefore);
        EXPECT_TRUE (snapshot.getAudioTree().isEquivalentTo (store.getChildWithName ("current")));
    }
}

TEST (CriticalThreadValueTree, ChangesBeforeARemovalAreRecordsThenOneSwap)
{
    auto store = makeStore();
    CommandFifo queue (queueCapacity);
    CriticalThreadValueTree snapshot (ValueTreePath ("/current", store), queue);
    drainOnRunner (queue);

    // The ten changes made before the removal each push a record. The removal makes a full copy
    // pending, and the five changes after it ride in that copy. So the tick adds one swap, giving
    // 10 * propertyRecord + swapRecord.
    for (int i = 0; i < 10; ++i)
        gainOf (store).setProperty ("value", i * 0.1, nullptr);

    store.getChildWithName ("current").removeChild (1, nullptr);

    for (int i = 0; i < 5; ++i)
        gainOf (store).setProperty ("value", 2.0 + i, nullptr);

    snapshot.timerCallback();
    EXPECT_EQ (queue.getNumReady(), 10 * propertyRecord + swapRecord);

    drainOnRunner (queue);
    EXPECT_TRUE (snapshot.getAudioTree().isEquivalentTo (store.getChildWithName ("current")));
}

TEST (CriticalThreadValueTree, ReplacedCurrentArrivesWithinOneTick)
{
    auto store = makeStore();
    CommandFifo queue (queueCapacity);
    CriticalThreadValueTree snapshot (ValueTreePath ("/current", store), queue);
    drainOnRunner (queue);

    juce::ValueTree preset ("current");
    juce::ValueTree params ("params");
    juce::ValueTree gain ("gain");
    gain.setProperty ("value", 0.125, nullptr);
    params.appendChild (gain, nullptr);
    preset.appendChild (params, nullptr);

    // The replacement is made through a separate fixation on the same path, and the snapshot must
    // still pick up the new node.
    wmk::ValueTreeFixation currentBinding ("/current", store);
    ASSERT_TRUE (currentBinding.replaceNode (preset, [] {}));

    // The wait needs both a queued record and no pending copy, so the drain that follows applies a
    // finished swap.
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return queue.getNumReady() > 0 && ! snapshot.isFullCopyPending(); }, tickWaitMs));
    drainOnRunner (queue);
    EXPECT_TRUE (snapshot.getAudioTree().isEquivalentTo (preset));

    // Further edits of the preset's numbers travel as records to the new copy.
    gain.setProperty ("value", 0.25, nullptr);
    EXPECT_EQ (queue.getNumReady(), propertyRecord);
    drainOnRunner (queue);
    EXPECT_TRUE (snapshot.getAudioTree().isEquivalentTo (preset));
}

TEST (CriticalThreadValueTree, RefusedSwapIsRetriedAndLaterChangesAreNotLost)
{
    auto store = makeStore();
    CommandFifo queue (queueCapacity);
    CriticalThreadValueTree snapshot (ValueTreePath ("/current", store), queue);
    drainOnRunner (queue);

    Sink sink;
    // With the queue full, the tick cannot push its swap and must keep the copy pending.
    fillQueue (queue, sink);

    gainOf (store).appendChild (juce::ValueTree ("added"), nullptr);
    snapshot.timerCallback();                       // the swap is refused
    EXPECT_TRUE (snapshot.isFullCopyPending());

    // These changes are made while the copy is still pending, and they must reach the audio side
    // in the retried copy.
    gainOf (store).setProperty ("value", 0.33, nullptr);
    gainOf (store).setProperty ("enabled", false, nullptr);

    // Draining first makes room, so the retry inside tickUntilIdle can be pushed.
    drainOnRunner (queue);
    tickUntilIdle (snapshot, queue);
    EXPECT_TRUE (snapshot.getAudioTree().isEquivalentTo (store.getChildWithName ("current")));
}

TEST (CriticalThreadValueTree, RefusedPropertyRecordLeadsToAFullCopy)
{
    auto store = makeStore();
    CommandFifo queue (queueCapacity);
    CriticalThreadValueTree snapshot (ValueTreePath ("/current", store), queue);
    drainOnRunner (queue);

    Sink sink;
    fillQueue (queue, sink);
    // The record is refused because the queue is full. The test expects the refusal to mark a full
    // copy as pending, so the value is not lost.
    gainOf (store).setProperty ("value", 0.66, nullptr);
    EXPECT_TRUE (snapshot.isFullCopyPending());

    drainOnRunner (queue);
    tickUntilIdle (snapshot, queue);
    EXPECT_EQ (snapshot.getAudioTree().getChildWithName ("params").getChildWithName ("gain")["value"], juce::var (0.66));
}

TEST (CriticalThreadValueTree, ApplyingRecordsAndSwapsAllocatesNothingOnTheAudioThread)
{
    auto store = makeStore();
    CommandFifo queue (queueCapacity);
    CriticalThreadValueTree snapshot (ValueTreePath ("/current", store), queue);
    // The swap made by the constructor is also applied without allocating on the audio thread.
    EXPECT_EQ (drainOnRunner (queue), 0);   // the first swap

    long long allocations = 0;
    // Each round posts 100 records. Every fourth round also adds a new property "round", which
    // only a full copy can carry, so the drains apply both records and swaps.
    for (int round = 0; round < 20; ++round)
    {
        for (int i = 0; i < 50; ++i)
        {
            gainOf (store).setProperty ("value", round + i * 0.01, nullptr);
            gainOf (store).setProperty ("enabled", i % 2 == 0, nullptr);
        }

        if (round % 4 == 0)
        {
            gainOf (store).setProperty ("round", round, nullptr);
            snapshot.timerCallback();
        }

        allocations += drainOnRunner (queue);
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (snapshot.getAudioTree().isEquivalentTo (store.getChildWithName ("current")));
}

TEST (CriticalThreadValueTree, StressWhileTheAudioThreadDrainsAndReads)
{
    auto store = makeStore();
    CommandFifo queue (queueCapacity);
    CriticalThreadValueTree snapshot (ValueTreePath ("/current", store), queue);

    const juce::Identifier params ("params"), gainId ("gain"), valueId ("value");
    std::atomic<double> lastSeen { -1.0 };

    kelvotest::AudioThreadRunner runner;
    runner.start ([&]
    {
        queue.drain();
        // The audio thread reads the copy while it drains, and ThreadSanitizer watches these reads
        // against the message-thread writes.
        const auto& v = snapshot.getAudioTree().getChildWithName (params).getChildWithName (gainId)[valueId];
        // Until the first swap the tree is of type "null", so the lookup yields no double and
        // lastSeen stays at -1.
        if (v.isDouble())
            lastSeen = (double) v;
    }, 50);

    for (int i = 0; i < 10000; ++i)
    {
        gainOf (store).setProperty ("value", (double) i, nullptr);

        if (i % 100 == 0)
            snapshot.timerCallback();   // picks up refused records as a full copy

        // Waits until the runner has freed room for four records before making the next change, so
        // most pushes find space. The periodic tick covers any push that is refused anyway.
        while (queue.getFreeSpace() < 4 * propertyRecord)
            std::this_thread::yield();
    }

    while (queue.getNumReady() > 0)
        std::this_thread::yield();
    runner.stop();

    // Once the runner has stopped, a copy left pending by the last tick is posted and applied. The
    // final value, 9999, must therefore be in the copy.
    tickUntilIdle (snapshot, queue);
    EXPECT_EQ (snapshot.getAudioTree().getChildWithName ("params").getChildWithName ("gain")["value"], juce::var (9999.0));
    // Shows that the audio thread read a real number at least once while it ran.
    EXPECT_GE (lastSeen.load(), 0.0);
}

//==============================================================================
namespace
{
    struct Collected : public wmk::GarbageCollectedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<Collected>;

        // Without a collector argument the object is registered with a process-wide collector,
        // which deletes it on its timer (see ProcessCollectorDeletesOnItsTimer).
        Collected (std::atomic<bool>& d) : deleted (d) {}
        Collected (wmk::GarbageCollector& gc, std::atomic<bool>& d) : wmk::GarbageCollectedObject (gc), deleted (d) {}
        ~Collected() override { deleted = true; }

        std::atomic<bool>& deleted;
    };
}

TEST (GarbageCollector, ReleasedCopyIsDeletedOnTheMessageThread)
{
    auto store = makeStore();
    std::atomic<bool> probeDeleted { false };
    std::thread::id probeThread;

    // Copies share an object value with their source, so the probe lives until the
    // last copy that holds it is deleted.
    auto current = store.getChildWithName ("current");
    current.setProperty ("probe", juce::var (new ThreadProbe (probeDeleted, probeThread)), nullptr);

    CommandFifo queue (queueCapacity);
    CriticalThreadValueTree snapshot (ValueTreePath ("/current", store), queue);
    drainOnRunner (queue);

    // Removing the probe from the source leaves the old audio copy as its holder. The removal is a
    // change records cannot express, so the tick posts a new copy.
    current.removeProperty ("probe", nullptr);
    snapshot.timerCallback();

    // Draining swaps the new copy in and releases the old one on the runner thread.
    kelvotest::AudioThreadRunner runner;
    runner.start ([&queue] { queue.drain(); });
    while (queue.getNumReady() > 0)
        std::this_thread::yield();
    const auto runnerThread = runner.getThreadId();
    runner.stop();

    // Releasing the copy on the runner did not delete it: the probe dies only once the collector
    // runs on the message loop.
    EXPECT_FALSE (probeDeleted.load());
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return probeDeleted.load(); }, tickWaitMs));
    EXPECT_EQ (probeThread, std::this_thread::get_id());
    EXPECT_NE (probeThread, runnerThread);
}

TEST (GarbageCollector, KeepsReferencedObjectsAndDeletesUnreferencedOnes)
{
    wmk::GarbageCollector collector;
    std::atomic<bool> keptDeleted { false }, droppedDeleted { false };

    Collected::Ptr kept (new Collected (collector, keptDeleted));
    // The object is registered with the collector but has no outside pointer, so the first
    // collectOnce may delete it.
    new Collected (collector, droppedDeleted);   // only the collector refers to it
    EXPECT_EQ (collector.size(), 2);

    collector.collectOnce();
    EXPECT_TRUE (droppedDeleted.load());
    EXPECT_FALSE (keptDeleted.load());
    EXPECT_EQ (collector.size(), 1);

    // Dropping the last outside reference leaves only the collector's reference, so deletion waits
    // for the next collectOnce.
    kept = nullptr;
    EXPECT_FALSE (keptDeleted.load());   // never on the releasing thread
    collector.collectOnce();
    EXPECT_TRUE (keptDeleted.load());
    EXPECT_EQ (collector.size(), 0);
}

TEST (GarbageCollector, ProcessCollectorDeletesOnItsTimer)
{
    std::atomic<bool> deleted { false };
    {
        Collected::Ptr object (new Collected (deleted));
    }
    EXPECT_FALSE (deleted.load());
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return deleted.load(); }, tickWaitMs));
}

TEST (GarbageCollector, ShutdownAbandonsObjectsStillHeldElsewhere)
{
    std::atomic<bool> heldDeleted { false }, freeDeleted { false };
    Collected::Ptr held;

    {
        auto collector = std::make_unique<wmk::GarbageCollector>();
        held = new Collected (*collector, heldDeleted);
        new Collected (*collector, freeDeleted);
    }   // returns after its bounded passes

    EXPECT_TRUE (freeDeleted.load());
    EXPECT_FALSE (heldDeleted.load());
    EXPECT_EQ (held->getReferenceCount(), 2);   // ours and the one the collector abandoned

    // After this manual release, clearing held drops the count to zero on this thread, outside any
    // collector.
    held->decReferenceCount();   // stands in for the abandoned reference
    held = nullptr;
    EXPECT_TRUE (heldDeleted.load());
}

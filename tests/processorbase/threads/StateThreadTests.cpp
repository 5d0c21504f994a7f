#include "TestProcessor.h"
#include "support/AudioThreadRunner.h"
#include "support/JuceTestEnvironment.h"
#include "wmk_core/objects/serializable.h"
#include "wmk_core/utils/xml_functions.h"

#include <functional>
#include <thread>
#include <vector>

namespace
{
    struct WembrikProcessorThreads : public ::testing::Test
    {
        pbtest::CleanSettings clean;
    };

    /** Runs one call on another thread and waits for it without dispatching messages,
        so nothing queued for the message thread has run when it returns.
    */
    void runOffTheMessageThread (std::function<void()> call)
    {
        std::thread t (std::move (call));
        t.join();
    }

    juce::String urlOf (const juce::ValueTree& current)
    {
        return current.getChildWithName ("other").getChildWithName ("url")["value"].toString();
    }

    /** Every Volume the host hears from the plug-in. */
    struct HostVolumes : public juce::AudioProcessorListener
    {
        explicit HostVolumes (juce::AudioProcessor& proc) : processor (proc)  { processor.addListener (this); }
        ~HostVolumes() override                                              { processor.removeListener (this); }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            if (index == 0)
                heard.push_back (value);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        juce::AudioProcessor& processor;
        std::vector<float> heard;
    };

    juce::String urlInBlob (const juce::MemoryBlock& blob)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        return xml == nullptr ? juce::String() : urlOf (juce::ValueTree::fromXml (*xml));
    }
}

TEST_F (WembrikProcessorThreads, SaveRightAfterRestoreReturnsTheRestoredState)
{
    pbtest::TestProcessor p;
    pbtest::RecordingPresetTarget target (p);
    const auto a = pbtest::blobOf (pbtest::sampleState ("http://127.0.0.1:8000/a", 0.5));
    const auto b = pbtest::blobOf (pbtest::sampleState ("http://127.0.0.1:8000/b", 1.5));

    runOffTheMessageThread ([&]
    {
        p.setStateInformation (a.getData(), (int) a.getSize());
        p.setStateInformation (b.getData(), (int) b.getSize());
    });

    EXPECT_EQ (urlInBlob (pbtest::stateOf (p)), "http://127.0.0.1:8000/b") << "a host saving at once gets what it restored";

    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return target.applied.size() == 2; }, 2000));
    EXPECT_EQ (urlOf (target.applied[0]), "http://127.0.0.1:8000/a");
    EXPECT_EQ (urlOf (target.applied[1]), "http://127.0.0.1:8000/b");
    EXPECT_TRUE (target.onMessageThread[0] && target.onMessageThread[1]);
    EXPECT_EQ (urlOf (p.current()), "http://127.0.0.1:8000/b");
    EXPECT_EQ (urlInBlob (pbtest::stateOf (p)), "http://127.0.0.1:8000/b");
}

TEST_F (WembrikProcessorThreads, TwoRestoresInARowNeverMoveAParameterBack)
{
    pbtest::TestProcessor p;
    pbtest::RecordingPresetTarget target (p);
    auto& db = p.getParameterDatabase();
    const auto a = pbtest::blobOf (pbtest::sampleState ("http://127.0.0.1:8000/a", 0.5));
    const auto b = pbtest::blobOf (pbtest::sampleState ("http://127.0.0.1:8000/b", 1.5));

    HostVolumes host (p);

    float readAtOnce = 0.0f;
    runOffTheMessageThread ([&]
    {
        p.setStateInformation (a.getData(), (int) a.getSize());
        p.setStateInformation (b.getData(), (int) b.getSize());
        readAtOnce = db.getPlainValue (0);
    });
    EXPECT_FLOAT_EQ (readAtOnce, 1.5f);

    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return target.applied.size() == 2; }, 2000));
    kelvotest::pumpFor (60);
    EXPECT_EQ (urlOf (target.applied[0]), "http://127.0.0.1:8000/a") << "the earlier tree is still applied";
    EXPECT_FLOAT_EQ (db.getPlainValue (0), 1.5f);

    const auto restored = db.getRepresentation (0).normalise (1.5f);
    for (auto v : host.heard)
        EXPECT_FLOAT_EQ (v, restored) << "the host heard an earlier Volume after reading the last one";
}

TEST_F (WembrikProcessorThreads, ObjectsInARestoredStateAreMadeOnTheMessageThread)
{
    static std::atomic<int> madeOnMessageThread { 0 }, madeElsewhere { 0 };
    wmk::SerializableFactory::registerType ("thread_probe", [] (const juce::ValueTree&) -> juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject>
    {
        (juce::MessageManager::existsAndIsCurrentThread() ? madeOnMessageThread : madeElsewhere)++;
        return new juce::DynamicObject();
    });

    pbtest::TestProcessor p;
    pbtest::RecordingPresetTarget target (p);
    auto state = pbtest::sampleState ("http://127.0.0.1:8000/o", 1.0);
    juce::ValueTree node ("serialized_object");
    node.setProperty ("object_type", "thread_probe", nullptr);
    node.setProperty ("object_version", 1, nullptr);
    node.setProperty ("object_property_name", "probe", nullptr);
    state.getChildWithName ("other").appendChild (node, nullptr);
    const auto blob = pbtest::blobOf (state);

    runOffTheMessageThread ([&] { p.setStateInformation (blob.getData(), (int) blob.getSize()); });
    EXPECT_EQ (madeOnMessageThread.load() + madeElsewhere.load(), 0) << "nothing is built in the host's call";

    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! target.applied.empty(); }, 2000));
    EXPECT_EQ (madeOnMessageThread.load(), 1);
    EXPECT_EQ (madeElsewhere.load(), 0);
    auto other = target.applied[0].getChildWithName ("other");
    EXPECT_NE (other["probe"].getObject(), nullptr);
    EXPECT_FALSE (other.getChildWithName ("serialized_object").isValid());
}

TEST_F (WembrikProcessorThreads, SavingOffTheMessageThreadWhileTimersWriteTheState)
{
    pbtest::TestProcessor p;
    auto url = p.current().getOrCreateChildWithName ("other", nullptr).getOrCreateChildWithName ("url", nullptr);

    struct Writer : public juce::Timer
    {
        explicit Writer (juce::ValueTree n) : node (n) { startTimer (1); }
        ~Writer() override { stopTimer(); }
        void timerCallback() override
        {
            node.setProperty ("value", "http://127.0.0.1:8000/" + juce::String (++count), nullptr);
            node.getParent().getOrCreateChildWithName ("scratch", nullptr).removeAllChildren (nullptr);
            node.getParent().getChildWithName ("scratch").appendChild (juce::ValueTree ("item"), nullptr);
        }
        juce::ValueTree node;
        std::atomic<int> count { 0 };
    } writer (url);

    kelvotest::AudioThreadRunner runner;
    std::atomic<int> saves { 0 }, parsed { 0 };
    // Saves never wait for the message thread: they go on until its timer has written
    // the state many times meanwhile.
    const auto enough = [&] { return saves.load() >= 200 && writer.count.load() >= 20; };
    runner.start ([&]
    {
        if (enough())
            return;

        juce::MemoryBlock block;
        p.getStateInformation (block);

        if (juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()) != nullptr)
            ++parsed;

        ++saves;
    });

    ASSERT_TRUE (kelvotest::pumpUntil (enough, 60000));
    runner.stop();
    EXPECT_EQ (parsed.load(), saves.load());
}

namespace
{
    float volumeInBlob (const juce::MemoryBlock& blob)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        if (xml == nullptr)
            return -1.0f;
        const auto current = juce::ValueTree::fromXml (*xml);
        return (float) (double) current.getChildWithName ("params").getChildWithName ("0").getChildWithName ("value")["value"];
    }
}

// A host saving on a worker while the message thread is busy (in JUCE's VST 2 wrapper it
// may be waiting for that very host): the save neither waits for it nor comes back
// empty, and it holds the value the host set a moment before.
TEST_F (WembrikProcessorThreads, SaveOffTheMessageThreadNeverWaitsForIt)
{
    pbtest::TestProcessor p;
    auto& db = p.getParameterDatabase();
    auto url = p.current().getOrCreateChildWithName ("other", nullptr).getOrCreateChildWithName ("url", nullptr);
    url.setProperty ("value", "http://127.0.0.1:8000/busy", nullptr);

    // Runs the host's calls on a worker; this thread dispatches nothing until the save
    // has returned, or 20 seconds went: a save takes milliseconds even on a loaded
    // machine, and one that waits for the message thread never returns on its own.
    const auto saveOnAWorker = [&] (std::function<void()> before, juce::MemoryBlock& blob)
    {
        juce::WaitableEvent saved;
        std::thread host ([&]
        {
            before();
            p.getStateInformation (blob);
            saved.signal();
        });

        const auto returned = saved.wait (20000);
        if (! returned)
            kelvotest::pumpUntil ([&] { return saved.wait (0); }, 30000);
        host.join();
        return returned;
    };

    for (const auto hostValue : { 0.3f, 0.8f })
    {
        SCOPED_TRACE (hostValue);
        juce::MemoryBlock blob;
        EXPECT_TRUE (saveOnAWorker ([&] { wmk::legacy::setParameter (p, 0, hostValue); }, blob)) << "the save waited for the message thread";
        ASSERT_GT (blob.getSize(), 8u) << "an empty state";
        EXPECT_FLOAT_EQ (volumeInBlob (blob), db.getRepresentation (0).denormalise (hostValue));
        EXPECT_EQ (urlInBlob (blob), "http://127.0.0.1:8000/busy");
    }

    // A preset replacing "/current" on the message thread: a save right after has it.
    p.getStore().replaceCurrentState (pbtest::sampleState ("http://127.0.0.1:8000/preset", 1.5));
    juce::MemoryBlock blob;
    EXPECT_TRUE (saveOnAWorker ([] {}, blob));
    EXPECT_EQ (urlInBlob (blob), "http://127.0.0.1:8000/preset");
    EXPECT_FLOAT_EQ (volumeInBlob (blob), 1.5f);
}

// A host change right after a restore is newer than the restored value: the deferred
// apply keeps it, and the host never hears the restored value after its own.
TEST_F (WembrikProcessorThreads, AHostChangeAfterARestoreWinsOverItsApply)
{
    pbtest::TestProcessor p;
    pbtest::RecordingPresetTarget target (p);
    auto& db = p.getParameterDatabase();
    const auto blob = pbtest::blobOf (pbtest::sampleState ("http://127.0.0.1:8000/r", 0.5));

    HostVolumes host (p);

    constexpr float set = 0.9f;
    runOffTheMessageThread ([&]
    {
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        wmk::legacy::setParameter (p, 0, set);
    });

    const auto setPlain = db.getRepresentation (0).denormalise (set);
    EXPECT_FLOAT_EQ (volumeInBlob (pbtest::stateOf (p)), setPlain) << "saved before the apply";

    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! target.applied.empty(); }, 2000));
    kelvotest::pumpFor (120);
    EXPECT_EQ (urlOf (p.current()), "http://127.0.0.1:8000/r") << "the rest of the state is restored";
    EXPECT_FLOAT_EQ (db.getPlainValue (0), setPlain);
    EXPECT_FLOAT_EQ (volumeInBlob (pbtest::stateOf (p)), setPlain);
    EXPECT_FLOAT_EQ ((float) (double) p.current().getChildWithName ("params").getChildWithName ("0").getChildWithName ("value")["value"], setPlain);

    for (auto v : host.heard)
        EXPECT_NEAR (v, set, 1.0e-6f) << "the host heard the restored Volume after its own";
}

namespace
{
    /** The "plugin_presets" target, with the host's calls made while the first tree is
        applied: they land between the apply's start and "/current" being replaced. */
    struct InterruptedPresetTarget : public pbtest::RecordingPresetTarget
    {
        using RecordingPresetTarget::RecordingPresetTarget;

        juce::Result setDataInPlugin (const juce::ValueTree& state) override
        {
            const auto first = applied.empty();

            if (first && duringFirstApply)
                runOffTheMessageThread (duringFirstApply);

            auto result = RecordingPresetTarget::setDataInPlugin (state);

            if (first && afterFirstApply)
                afterFirstApply();

            return result;
        }

        std::function<void()> duringFirstApply, afterFirstApply;
    };

    void restore (juce::AudioProcessor& p, const juce::MemoryBlock& blob)
    {
        p.setStateInformation (blob.getData(), (int) blob.getSize());
    }

    float volumeInCurrent (pbtest::TestProcessor& p)
    {
        return (float) (double) p.current().getChildWithName ("params").getChildWithName ("0").getChildWithName ("value")["value"];
    }
}

// A host restoring again (and setting) while the message thread applies its previous
// restore: the newer restore replaces it wholly, a set before it is dropped, a set after
// it holds, and the host never hears the earlier restore's value after the newer one.
TEST_F (WembrikProcessorThreads, ARestoreArrivingDuringAnApplyReplacesItWholly)
{
    const auto a = pbtest::blobOf (pbtest::sampleState ("http://127.0.0.1:8000/a", 0.5));
    const auto b = pbtest::blobOf (pbtest::sampleState ("http://127.0.0.1:8000/b", 1.5));

    struct Case
    {
        const char* name;
        float setBeforeB, setAfterB;   // normalised; negative: no set
        float expected;                // plain Volume
    };

    const Case cases[] = {
        { "restores again",                  -1.0f, -1.0f, 1.5f },
        { "sets, then restores again",        0.9f, -1.0f, 1.5f },
        { "restores again, then sets",       -1.0f,  0.3f, 2.0f * 0.3f * 0.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        pbtest::TestProcessor p;
        InterruptedPresetTarget target (p);
        auto& db = p.getParameterDatabase();
        HostVolumes host (p);

        target.duringFirstApply = [&]
        {
            if (c.setBeforeB >= 0.0f)
                wmk::legacy::setParameter (p, 0, c.setBeforeB);

            restore (p, b);

            if (c.setAfterB >= 0.0f)
                wmk::legacy::setParameter (p, 0, c.setAfterB);
        };

        float readAfterFirstApply = -1.0f;
        target.afterFirstApply = [&] { readAfterFirstApply = db.getPlainValue (0); };

        runOffTheMessageThread ([&] { restore (p, a); });
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return target.applied.size() == 2; }, 2000));
        kelvotest::pumpFor (120);
        EXPECT_FLOAT_EQ (readAfterFirstApply, c.expected) << "read as the first apply ends";
        EXPECT_EQ (urlOf (p.current()), "http://127.0.0.1:8000/b");
        EXPECT_FLOAT_EQ (db.getPlainValue (0), c.expected);
        EXPECT_FLOAT_EQ (volumeInCurrent (p), c.expected);
        EXPECT_FLOAT_EQ (volumeInBlob (pbtest::stateOf (p)), c.expected);
        EXPECT_TRUE (host.heard.empty()) << "the plug-in told the host " << host.heard.size() << " Volumes of its own, first "
                                         << db.getRepresentation (0).denormalise (host.heard.empty() ? 0.0f : host.heard.front());
    }
}

// A host that restores while the plug-in is telling it of a user's change (in its
// callback, on another thread) keeps what it restored: the change was made before it.
TEST_F (WembrikProcessorThreads, ARestoreWhileThePlugInTellsTheHostOfAChangeHolds)
{
    pbtest::TestProcessor p;
    pbtest::RecordingPresetTarget target (p);
    auto& db = p.getParameterDatabase();
    const auto blob = pbtest::blobOf (pbtest::sampleState ("http://127.0.0.1:8000/told", 0.5));

    // The host restores on another thread while its callback waits for that thread.
    struct RestoringHost : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            if (auto restoreNow = std::exchange (onFirstChange, nullptr))
                runOffTheMessageThread (restoreNow);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::function<void()> onFirstChange;
    } host;

    host.onFirstChange = [&] { restore (p, blob); };
    p.addListener (&host);

    // The user turns Volume to 1.8 through its control.
    p.current().getChildWithName ("params").getChildWithName ("0").getChildWithName ("value").setProperty ("value", 1.8, nullptr);
    EXPECT_FLOAT_EQ (db.getPlainValue (0), 0.5f) << "read as soon as the host was told";

    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! target.applied.empty(); }, 2000));
    kelvotest::pumpFor (120);
    p.removeListener (&host);
    EXPECT_FLOAT_EQ (db.getPlainValue (0), 0.5f);
    EXPECT_FLOAT_EQ (volumeInCurrent (p), 0.5f);
    EXPECT_FLOAT_EQ (volumeInBlob (pbtest::stateOf (p)), 0.5f);
}

// A host restoring faster than the message thread applies (a validator's rounds; a
// message thread the host drives only now and then): the last restore is what holds.
TEST_F (WembrikProcessorThreads, RestoresFasterThanTheMessageThreadEndOnTheLast)
{
    pbtest::TestProcessor p;
    pbtest::RecordingPresetTarget target (p);
    auto& db = p.getParameterDatabase();
    constexpr int restores = 40;
    const auto volumeOf = [] (int i) { return 0.05 * (i + 1); };
    const auto stationAt = [] (int i) { return "http://127.0.0.1:8000/" + juce::String (i); };

    runOffTheMessageThread ([&]
    {
        for (int i = 0; i < restores; ++i)
        {
            const auto blob = pbtest::blobOf (pbtest::sampleState (stationAt (i), volumeOf (i)));
            restore (p, blob);
            EXPECT_FLOAT_EQ (db.getPlainValue (0), (float) volumeOf (i)) << "read at once, restore " << i;
        }
    });

    EXPECT_EQ (urlInBlob (pbtest::stateOf (p)), stationAt (restores - 1)) << "saved before any apply";

    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return urlOf (p.current()) == stationAt (restores - 1); }, 2000))
        << target.applied.size() << " trees applied, the last " << urlOf (target.applied.empty() ? juce::ValueTree() : target.applied.back());
    kelvotest::pumpFor (120);
    EXPECT_FLOAT_EQ (db.getPlainValue (0), (float) volumeOf (restores - 1));
    EXPECT_FLOAT_EQ (volumeInCurrent (p), (float) volumeOf (restores - 1));
    EXPECT_EQ (urlInBlob (pbtest::stateOf (p)), stationAt (restores - 1));
    EXPECT_LT (target.applied.size(), (size_t) restores) << "the queue never filled up";
}

// Hosts restoring on several threads at once, some with blocks that carry no state, while
// the message thread applies: each restore is on its way until it is applied or dropped,
// and once all calls are done and applied none is left on its way.
TEST_F (WembrikProcessorThreads, RestoresOnSeveralHostThreadsLeaveNoneOnItsWay)
{
    pbtest::TestProcessor p;
    pbtest::RecordingPresetTarget target (p);
    const juce::String station ("http://127.0.0.1:8000/last");
    const auto valid = pbtest::blobOf (pbtest::sampleState (station, 0.5));
    juce::MemoryBlock wrongMagic (valid);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    const auto wrongRoot = pbtest::blobOf (juce::ValueTree ("station"));

    constexpr int hosts = 3, rounds = 24;
    std::atomic<int> finished { 0 };
    int expectedDiscards = 0;
    std::vector<std::thread> threads;

    for (int t = 0; t < hosts; ++t)
    {
        for (int r = 0; r < rounds; ++r)
            expectedDiscards += (r + t) % 3 == 0 ? 0 : 1;

        threads.emplace_back ([&, t]
        {
            for (int r = 0; r < rounds; ++r)
            {
                const auto& blob = (r + t) % 3 == 0 ? valid : ((r % 2) == 0 ? wrongMagic : wrongRoot);
                p.setStateInformation (blob.getData(), (int) blob.getSize());
            }
            ++finished;
        });
    }

    // The message thread applies while the hosts restore.
    const bool allReturned = kelvotest::pumpUntil ([&] { return finished.load() == hosts; }, 60000);
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE (allReturned);

    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! p.hasPendingRestore(); }, 20000)) << "a restore stayed on its way";
    EXPECT_EQ (p.discardedRestores.load(), expectedDiscards);
    EXPECT_EQ (urlOf (p.current()), station);
    EXPECT_FALSE (target.applied.empty());
}

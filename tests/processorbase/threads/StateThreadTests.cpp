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
    // has returned, or a second went.
    const auto saveOnAWorker = [&] (std::function<void()> before, juce::MemoryBlock& blob)
    {
        juce::WaitableEvent saved;
        std::thread host ([&]
        {
            before();
            p.getStateInformation (blob);
            saved.signal();
        });

        const auto returned = saved.wait (1000);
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

/*
 * Tests how the processor saves and restores its state through the host's calls. It covers the
 * blob layout getStateInformation writes and the blobs setStateInformation refuses without
 * touching anything. It also covers the deferred apply that reaches the "plugin_presets" target
 * later on the message thread. A restore is checked in three steps: straight after the host's call
 * (parameters read back at once, tree unchanged, a restore pending), then after messages are
 * dispatched until the target records the tree, then after a short further pump. Further tests
 * cover the legacy parameter calls, the crash submitter and look-and-feel every processor shares,
 * and what happens to queued messages when a processor is destroyed.
 */
#include "TestProcessor.h"
#include "support/JuceTestEnvironment.h"
#include "wmk_core/utils/xml_functions.h"

#include <array>
#include <cmath>

namespace
{
    // Fixture for these tests; each test holds its own pbtest::CleanSettings for its whole run.
    struct WembrikProcessor : public ::testing::Test
    {
        pbtest::CleanSettings clean;
    };

    // Reads four bytes at offset as a little-endian unsigned number; the bytes 0x10 0x00 0x00 0x00
    // give 16. The caller keeps offset + 4 within the block.
    juce::uint32 le32 (const juce::MemoryBlock& b, int offset)
    {
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + offset);
    }

    /** Counts how many of its kind are alive. */
    struct Counted : public juce::ReferenceCountedObject
    {
        // Constructor and destructor keep alive equal to the number of live instances, so a test
        // can see whether the payloads holding them were released.
        Counted()  { ++alive; }
        ~Counted() override { --alive; }
        // One counter shared by every instance for the whole process; the test that uses it
        // expects it back at zero when it ends.
        static inline int alive = 0;
    };

    // A message receiver that only counts deliveries, so a test can show that none happened.
    struct CountingHandler
    {
        void receive (const wmk::Msg&) { ++delivered; }
        int delivered = 0;
    };
}

TEST_F (WembrikProcessor, StateRoundTripsThroughTheHostOnTheMessageThread)
{
    pbtest::TestProcessor p;
    pbtest::RecordingPresetTarget target (p);
    ASSERT_TRUE (p.getStore().replaceCurrentState (pbtest::sampleState ("http://127.0.0.1:8000/a", 1.5)));
    kelvotest::pumpFor (60);
    // A deep copy, so replacing the state with /b later cannot change what the restored tree is
    // compared with.
    const auto original = p.current().createCopy();

    const auto blob = pbtest::stateOf (p);
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::String (static_cast<const char*> (blob.getData()), 4), "VC2!");
    // Layout example: a 100-byte text gives a 109-byte blob (4-byte marker, 4-byte length, text,
    // one zero byte) whose field at offset 4 reads 100.
    EXPECT_EQ (le32 (blob, 4), (juce::uint32) blob.getSize() - 9) << "the text's length without its terminator";
    EXPECT_EQ (blob[blob.getSize() - 1], 0);
    const juce::String text (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "one line";

    ASSERT_TRUE (p.getStore().replaceCurrentState (pbtest::sampleState ("http://127.0.0.1:8000/b", 0.5)));
    kelvotest::pumpFor (60);

    // The host restores the saved /a while /b is current; the checks below show that the call only
    // leaves a restore pending.
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (target.applied.empty()) << "never applied inside the host's call";
    EXPECT_TRUE (p.hasPendingRestore());
    EXPECT_EQ (p.discardedRestores.load(), 0);
    EXPECT_EQ (p.current().getChildWithName ("other").getChildWithName ("url")["value"].toString(), "http://127.0.0.1:8000/b");

    // Dispatches messages for up to 2000 ms until the target is handed the tree, then pumps a
    // little longer so that a second apply would show in the count.
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! target.applied.empty(); }, 2000));
    kelvotest::pumpFor (60);
    ASSERT_EQ (target.applied.size(), 1u);
    EXPECT_FALSE (p.hasPendingRestore()) << "applied";
    EXPECT_TRUE (target.onMessageThread[0]);
    EXPECT_TRUE (p.current().isEquivalentTo (original));
    // Parameter 0 was 1.5 in the saved /a and 0.5 in /b, so 1.5 shows the parameter database
    // followed the apply.
    EXPECT_FLOAT_EQ (p.getParameterDatabase().getPlainValue (0), 1.5f) << "the host parameters follow the restored state";
}

TEST_F (WembrikProcessor, BadBlobsChangeNothing)
{
    auto valid = pbtest::blobOf (pbtest::sampleState ("http://127.0.0.1:8000/x", 0.25));

    // Builds a blob around any text: a 4-byte marker, the text's UTF-8 byte count, the text and a
    // terminating zero, the layout the round-trip test checks. Only the text's content then
    // decides the outcome.
    auto withText = [] (const juce::String& text)
    {
        juce::MemoryBlock b;
        juce::MemoryOutputStream out (b, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        return b;
    };

    // Same bytes as valid except the first, so only the marker differs.
    juce::MemoryBlock wrongMagic (valid);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    juce::MemoryBlock hugeLength (valid);
    // Byte 7 is the most significant byte of the little-endian length at offsets 4 to 7, so the
    // field reads at least 0xff000000, above 2 GB.
    static_cast<juce::uint8*> (hugeLength.getData())[7] = 0xff;

    struct Case { const char* name; juce::MemoryBlock data; bool nullPointer; bool withTarget; };
    // Every case must be refused the same way: nothing queued, nothing pending, one discard
    // counted. The null case passes a null pointer with the valid size. The target-less case
    // passes a good blob with no "plugin_presets" target to apply it.
    const Case cases[] = {
        { "null pointer", valid, true, true },
        { "under 9 bytes", juce::MemoryBlock (valid.getData(), 8), false, true },
        { "wrong magic", wrongMagic, false, true },
        { "length beyond the data", juce::MemoryBlock (valid.getData(), valid.getSize() / 2), false, true },
        { "length field above 2 GB", hugeLength, false, true },
        { "not XML", withText ("this is not xml at all"), false, true },
        { "a document type", withText ("<?xml version=\"1.0\"?><!DOCTYPE current [<!ENTITY a \"b\">]><current v=\"&a;\"/>"), false, true },
        { "no plugin_presets target", valid, false, false },
        { "a root other than current", withText ("<station url=\"http://127.0.0.1:8000/x\"/>"), false, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh processor per case, so each case's discard count starts at zero.
        pbtest::TestProcessor p;
        std::unique_ptr<pbtest::RecordingPresetTarget> target;

        if (c.withTarget)
            target = std::make_unique<pbtest::RecordingPresetTarget> (p);

        // Values away from the defaults, already in the tree.
        for (int i = 0; i < 3; ++i)
            p.getParameterDatabase().setParameter (i, 0.3f);
        // Runs the parameter database's tick by hand, so the 0.3 values are in the tree before the
        // snapshot is taken.
        p.getParameterDatabase().timerCallback();

        const auto before = p.current().createCopy();
        const auto savedBefore = pbtest::stateOf (p);
        const std::array<float, 3> valuesBefore { p.getParameterDatabase().getPlainValue (0),
                                                  p.getParameterDatabase().getPlainValue (1),
                                                  p.getParameterDatabase().getPlainValue (2) };
        p.setStateInformation (c.nullPointer ? nullptr : c.data.getData(), (int) c.data.getSize());

        EXPECT_EQ (p.getAsyncJobQueue().getNumReady(), 0) << "nothing queued";
        EXPECT_FALSE (p.hasPendingRestore()) << "no restore left on its way";
        EXPECT_EQ (p.discardedRestores.load(), 1) << "told that the restore came to nothing";
        EXPECT_EQ (pbtest::stateOf (p), savedBefore) << "nothing pending";
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (p.getParameterDatabase().getPlainValue (i), valuesBefore[(size_t) i]) << "parameter " << i;

        // Dispatches messages for a while, so a deferred apply, had one been queued, would have
        // run before the tree is compared.
        kelvotest::pumpFor (30);
        EXPECT_TRUE (p.current().isEquivalentTo (before));

        if (target != nullptr)
        {
            EXPECT_TRUE (target->applied.empty());
        }
    }
}

namespace
{
    /** Counts what the host hears of parameter changes. */
    struct HostChanges : public juce::AudioProcessorListener
    {
        // Registers on construction and unregisters on destruction, so it must not outlive the
        // processor it watches.
        explicit HostChanges (juce::AudioProcessor& p) : processor (p)  { processor.addListener (this); }
        ~HostChanges() override                                         { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override  { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        juce::AudioProcessor& processor;
        int changes = 0;
    };

    // Path of a parameter's value node in a "/current" tree: params, then the index as text, then
    // value. If any step is missing, the result is an invalid tree.
    juce::ValueTree paramValueIn (juce::ValueTree current, int index)
    {
        return current.getChildWithName ("params").getChildWithName (juce::String (index)).getChildWithName ("value");
    }
}

TEST_F (WembrikProcessor, RestoredParametersReadBackAtOnceAndTheApplyKeepsThem)
{
    pbtest::TestProcessor p;
    pbtest::RecordingPresetTarget target (p);
    auto& db = p.getParameterDatabase();

    for (int i = 0; i < 3; ++i)
        db.setParameter (i, 0.9f);
    db.timerCallback();

    auto state = pbtest::sampleState ("http://127.0.0.1:8000/r", 0.5);
    // Parameters 1 and 2 get values of their own, so all three differ from the 0.9 set before.
    paramValueIn (state, 1).setProperty ("value", -0.25, nullptr);
    paramValueIn (state, 2).setProperty ("value", 10.0, nullptr);
    const float restored[] = { 0.5f, -0.25f, 10.0f };
    const auto blob = pbtest::blobOf (state);

    HostChanges host (p);
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    // Checks both sides of each parameter: the plain value, and the normalised value the host
    // reads, which must equal the plain value run through the parameter's representation.
    auto expectRestored = [&] (const char* when)
    {
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ (db.getPlainValue (i), restored[i]) << when << ", parameter " << i;
            EXPECT_FLOAT_EQ (db.getParameter (i), db.getRepresentation (i).normalise (restored[i])) << when << ", parameter " << i;
        }
    };

    ASSERT_TRUE (target.applied.empty());
    expectRestored ("straight after the host's call");
    // The listener counts no change, so the restore reached the host without change notifications.
    EXPECT_EQ (host.changes, 0) << "a restore is not echoed to the host as changes";

    // The 50 ms tick that runs before the apply copies the restored values into the
    // old tree; it never brings the old ones back.
    db.timerCallback();
    expectRestored ("after a tick before the apply");
    // The tick has written the restored 0.5 into the tree that the apply will replace.
    EXPECT_FLOAT_EQ ((float) paramValueIn (p.current(), 0)["value"], 0.5f);

    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! target.applied.empty(); }, 2000));
    kelvotest::pumpFor (60);
    expectRestored ("after the apply and the next tick");

    // Parses the saved blob back into a tree, so the values checked are those a host would store.
    const auto saved = juce::ValueTree::fromXml (*juce::AudioProcessor::getXmlFromBinary (pbtest::stateOf (p).getData(), (int) pbtest::stateOf (p).getSize()));
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ ((float) paramValueIn (saved, i)["value"], restored[i]) << "the saved state agrees, parameter " << i;
}

TEST_F (WembrikProcessor, RestoredParameterValuesAreClampedOrDefaultNeverNaN)
{
    // Volume: 0..2, default 1. What the host reads at once is what the apply gives.
    struct Case { const char* name; const char* value; bool hasNode; float expected; };
    // Expected values follow from the 0..2 range. Values above 2, +inf and 1e300 become 2. Values
    // below 0, -inf, "nan" and a non-numeric text become 0. A missing property or node gives the
    // default 1.
    const Case cases[] = {
        { "in range",          "1.5",    true,  1.5f },
        { "above the range",   "5",      true,  2.0f },
        { "below the range",   "-3",     true,  0.0f },
        { "beyond a float",    "1e300",  true,  2.0f },
        { "positive infinity", "inf",    true,  2.0f },
        { "negative infinity", "-inf",   true,  0.0f },
        { "not a number",      "nan",    true,  0.0f },
        { "a text",            "loud",   true,  0.0f },
        { "no value",          nullptr,  true,  1.0f },
        { "no node",           nullptr,  false, 1.0f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        pbtest::TestProcessor p;
        pbtest::RecordingPresetTarget target (p);
        auto& db = p.getParameterDatabase();
        // Volume is moved off its default first, so the "no value" cases show that the default is
        // written rather than left over.
        db.setParameter (0, 0.3f);
        db.timerCallback();

        auto state = pbtest::sampleState ("http://127.0.0.1:8000/c", 1.0);
        auto params = state.getChildWithName ("params");

        // Three ways to shape parameter 0: remove its whole node, drop only its value property, or
        // write the case's text as the value.
        if (! c.hasNode)
            params.removeChild (params.getChildWithName ("0"), nullptr);
        else if (c.value == nullptr)
            paramValueIn (state, 0).removeProperty ("value", nullptr);
        else
            paramValueIn (state, 0).setProperty ("value", c.value, nullptr);

        const auto blob = pbtest::blobOf (state);
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_FLOAT_EQ (db.getPlainValue (0), c.expected);
        // The normalised value the host reads must be finite as well.
        EXPECT_TRUE (std::isfinite (db.getParameter (0)));

        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! target.applied.empty(); }, 2000));
        kelvotest::pumpFor (60);
        EXPECT_FLOAT_EQ (db.getPlainValue (0), c.expected) << "after the apply";
    }
}

TEST_F (WembrikProcessor, LegacyHostParametersAnswerForAllThree)
{
    // One processor described with two parameters, one with none.
    pbtest::TestProcessor described (2), empty (0);

    // The legacy parameter calls are deprecated in JUCE, so their warnings are silenced around
    // this block.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    juce::AudioProcessor& host = described;
    // Three parameters are reported whatever the definition describes. Index 2 here, and all three
    // on the empty processor, answer as unused, and index 3 gives an empty text.
    EXPECT_EQ (host.getNumParameters(), 3);
    EXPECT_EQ (host.getParameterName (0), "Volume");
    EXPECT_EQ (host.getParameterName (2), "Unused Parameter");
    EXPECT_EQ (host.getParameterText (0), "1");
    // The second argument is the host's maximum text length.
    EXPECT_EQ (host.getParameterText (1, 8), "0");
    EXPECT_EQ (host.getParameterText (2), "0");
    EXPECT_EQ (host.getParameterText (3), "");

    juce::AudioProcessor& bare = empty;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (bare.getParameterName (i), "Unused Parameter");
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

TEST_F (WembrikProcessor, EveryProcessorHoldsTheOneCrashSubmitter)
{
    // Held by the test itself, so the submitter outlives both processors and its reference count
    // can be read afterwards.
    juce::SharedResourcePointer<wmk::CrashSubmitter> probe;
    {
        pbtest::TestProcessor a, b;
        EXPECT_EQ (&a.getCrashSubmitter(), &probe.get());
        EXPECT_EQ (&b.getCrashSubmitter(), &probe.get());
        // One reference for the probe and one for each processor.
        EXPECT_EQ (probe.getReferenceCount(), 3);
    }
    EXPECT_EQ (probe.getReferenceCount(), 1);
}

TEST_F (WembrikProcessor, SharedLookAndFeelIsTheDefaultFromTheFirstEditorWhileAProcessorLives)
{
    // Non-null only while the desktop's default look-and-feel is the shared type.
    const auto isShared = [] { return dynamic_cast<wmk::LookAndFeelWM*> (&juce::Desktop::getInstance().getDefaultLookAndFeel()); };
    {
        pbtest::TestProcessor a;
        // A processor alone leaves the desktop to the editors: a host scanning builds one.
        EXPECT_EQ (isShared(), nullptr);
        a.makeLookAndFeelTheDefault();   // as each editor does
        auto* laf = isShared();
        ASSERT_NE (laf, nullptr);

        {
            // Creating and destroying a second processor must not take the default away from the
            // first.
            pbtest::TestProcessor b;
        }

        EXPECT_EQ (isShared(), laf) << "still in use by the first";
    }

    // Once the last processor is gone, the default is no longer the shared one.
    EXPECT_EQ (isShared(), nullptr);
}

TEST_F (WembrikProcessor, ShutdownReleasesEveryPendingPayloadUndelivered)
{
    CountingHandler handler;

    {
        auto p = std::make_unique<pbtest::TestProcessor>();
        auto& q = p->getJobQueues();

        // Three messages on each of the three queues, nine in all, each carrying a Counted
        // payload.
        for (auto* queue : { &q.fromAudioThread(), &q.toAudioThread(), &q.audioThreadJobs() })
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE ((queue->pushMessage<&CountingHandler::receive> (handler, wmk::Msg { 1, juce::var (new Counted()) })));

        {
            // The target goes out of scope here, so the processor is destroyed with the restore
            // still queued and no target left.
            pbtest::RecordingPresetTarget target (*p);
            auto blob = pbtest::blobOf (pbtest::sampleState ("http://127.0.0.1:8000/s", 1.0));
            p->setStateInformation (blob.getData(), (int) blob.getSize());
            EXPECT_GT (p->getAsyncJobQueue().getNumReady(), 0);
            EXPECT_TRUE (target.applied.empty());
        }

        EXPECT_EQ (Counted::alive, 9);
    }

    // Destroying the processor released every payload without delivering any message.
    EXPECT_EQ (Counted::alive, 0);
    EXPECT_EQ (handler.delivered, 0);
    kelvotest::pumpFor (30);
}

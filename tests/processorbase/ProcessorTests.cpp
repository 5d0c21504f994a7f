#include "TestProcessor.h"
#include "support/JuceTestEnvironment.h"
#include "wmk_core/utils/xml_functions.h"

namespace
{
    struct WembrikProcessor : public ::testing::Test
    {
        pbtest::CleanSettings clean;
    };

    juce::uint32 le32 (const juce::MemoryBlock& b, int offset)
    {
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + offset);
    }

    /** Counts how many of its kind are alive. */
    struct Counted : public juce::ReferenceCountedObject
    {
        Counted()  { ++alive; }
        ~Counted() override { --alive; }
        static inline int alive = 0;
    };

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
    const auto original = p.current().createCopy();

    const auto blob = pbtest::stateOf (p);
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::String (static_cast<const char*> (blob.getData()), 4), "VC2!");
    EXPECT_EQ (le32 (blob, 4), (juce::uint32) blob.getSize() - 9) << "the text's length without its terminator";
    EXPECT_EQ (blob[blob.getSize() - 1], 0);
    const juce::String text (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "one line";

    ASSERT_TRUE (p.getStore().replaceCurrentState (pbtest::sampleState ("http://127.0.0.1:8000/b", 0.5)));
    kelvotest::pumpFor (60);

    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (target.applied.empty()) << "never applied inside the host's call";
    EXPECT_EQ (p.current().getChildWithName ("other").getChildWithName ("url")["value"].toString(), "http://127.0.0.1:8000/b");

    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! target.applied.empty(); }, 2000));
    kelvotest::pumpFor (60);
    ASSERT_EQ (target.applied.size(), 1u);
    EXPECT_TRUE (target.onMessageThread[0]);
    EXPECT_TRUE (p.current().isEquivalentTo (original));
    EXPECT_FLOAT_EQ (p.getParameterDatabase().getPlainValue (0), 1.5f) << "the host parameters follow the restored state";
}

TEST_F (WembrikProcessor, BadBlobsChangeNothing)
{
    auto valid = pbtest::blobOf (pbtest::sampleState ("http://127.0.0.1:8000/x", 0.25));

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

    juce::MemoryBlock wrongMagic (valid);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    juce::MemoryBlock hugeLength (valid);
    static_cast<juce::uint8*> (hugeLength.getData())[7] = 0xff;

    struct Case { const char* name; juce::MemoryBlock data; bool nullPointer; bool withTarget; };
    const Case cases[] = {
        { "null pointer", valid, true, true },
        { "under 9 bytes", juce::MemoryBlock (valid.getData(), 8), false, true },
        { "wrong magic", wrongMagic, false, true },
        { "length beyond the data", juce::MemoryBlock (valid.getData(), valid.getSize() / 2), false, true },
        { "length field above 2 GB", hugeLength, false, true },
        { "not XML", withText ("this is not xml at all"), false, true },
        { "a document type", withText ("<?xml version=\"1.0\"?><!DOCTYPE current [<!ENTITY a \"b\">]><current v=\"&a;\"/>"), false, true },
        { "no plugin_presets target", valid, false, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        pbtest::TestProcessor p;
        std::unique_ptr<pbtest::RecordingPresetTarget> target;

        if (c.withTarget)
            target = std::make_unique<pbtest::RecordingPresetTarget> (p);

        const auto before = p.current().createCopy();
        p.setStateInformation (c.nullPointer ? nullptr : c.data.getData(), (int) c.data.getSize());

        EXPECT_EQ (p.getAsyncJobQueue().getNumReady(), 0) << "nothing queued";
        kelvotest::pumpFor (30);
        EXPECT_TRUE (p.current().isEquivalentTo (before));

        if (target != nullptr)
            EXPECT_TRUE (target->applied.empty());
    }
}

TEST_F (WembrikProcessor, LegacyHostParametersAnswerForAllThree)
{
    pbtest::TestProcessor described (2), empty (0);

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    juce::AudioProcessor& host = described;
    EXPECT_EQ (host.getNumParameters(), 3);
    EXPECT_EQ (host.getParameterName (0), "Volume");
    EXPECT_EQ (host.getParameterName (2), "Unused Parameter");
    EXPECT_EQ (host.getParameterText (0), "1");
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
    juce::SharedResourcePointer<wmk::CrashSubmitter> probe;
    {
        pbtest::TestProcessor a, b;
        EXPECT_EQ (&a.getCrashSubmitter(), &probe.get());
        EXPECT_EQ (&b.getCrashSubmitter(), &probe.get());
        EXPECT_EQ (probe.getReferenceCount(), 3);
    }
    EXPECT_EQ (probe.getReferenceCount(), 1);
}

TEST_F (WembrikProcessor, SharedLookAndFeelIsTheDefaultWhileAProcessorLives)
{
    {
        pbtest::TestProcessor a;
        auto* laf = dynamic_cast<wmk::LookAndFeelWM*> (&juce::Desktop::getInstance().getDefaultLookAndFeel());
        ASSERT_NE (laf, nullptr);

        {
            pbtest::TestProcessor b;
        }

        EXPECT_EQ (&juce::Desktop::getInstance().getDefaultLookAndFeel(), laf) << "still in use by the first";
    }

    EXPECT_EQ (dynamic_cast<wmk::LookAndFeelWM*> (&juce::Desktop::getInstance().getDefaultLookAndFeel()), nullptr);
}

TEST_F (WembrikProcessor, ShutdownReleasesEveryPendingPayloadUndelivered)
{
    CountingHandler handler;

    {
        auto p = std::make_unique<pbtest::TestProcessor>();
        auto& q = p->getJobQueues();

        for (auto* queue : { &q.fromAudioThread(), &q.toAudioThread(), &q.audioThreadJobs() })
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE ((queue->pushMessage<&CountingHandler::receive> (handler, wmk::Msg { 1, juce::var (new Counted()) })));

        {
            pbtest::RecordingPresetTarget target (*p);
            auto blob = pbtest::blobOf (pbtest::sampleState ("http://127.0.0.1:8000/s", 1.0));
            p->setStateInformation (blob.getData(), (int) blob.getSize());
            EXPECT_GT (p->getAsyncJobQueue().getNumReady(), 0);
            EXPECT_TRUE (target.applied.empty());
        }

        EXPECT_EQ (Counted::alive, 9);
    }

    EXPECT_EQ (Counted::alive, 0);
    EXPECT_EQ (handler.delivered, 0);
    kelvotest::pumpFor (30);
}

/*
 * Checks how the application logic applies store settings at construction and on later changes.
 * The settings covered are buffer strategy calls reaching a fake audio library, the default
 * impulse response picked from an install folder, loading of the chosen file into an object in the
 * state tree, and a single load at start-up. Each test builds a queue, router, idle player and
 * store, and prepares state and environment before constructing the logic, because its constructor
 * is expected to apply the current settings. Temporary install folders are found through an
 * environment variable held for the test's scope and are deleted at the end.
 */
#include "KelvoApplicationLogic.h"
#include "KelvoDefinition.h"

#include "kelvo/BassBinding.h"
#include "support/FakeLibrary.h"
#include "support/ImpulseWav.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/StationDirectoryServer.h"
#include "wmk_plugin/interthread/CommandFifo.h"
#include "wmk_core/objects/audio_sample_file.h"
#include "wmk_plugin/store/configuration_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    // Player stub whose calls do nothing; isPaused always answers false, so the logic sees a
    // player that never pauses.
    struct IdlePlayer : public KelvoPlayerControl
    {
        void connect (const juce::String&) override {}
        void disconnect() override {}
        void setPaused (bool) override {}
        bool isPaused() const override  { return false; }
    };

    /** The buffer settings the library was given, in order. */
    juce::StringArray configCalls (const kelvotest::FakeLibrary& fake)
    {
        juce::StringArray result;
        for (auto& l : fake.calls ("BASS_SetConfig("))
            if (l.startsWith ("BASS_SetConfig(15,") || l.startsWith ("BASS_SetConfig(12,"))
                result.add (l.upToLastOccurrenceOf (" @", false, false));
        return result;
    }
}

TEST (LogicSettings, BufferStrategyReachesTheLibraryAtStartAndOnChange)
{
    kelvotest::FakeLibrary fake;
    ASSERT_EQ (fake.getProblem(), "");
    juce::SharedResourcePointer<BassLibraryHolder> holder;
    // The test stops here, printing the holder's error text, if the shared library holder did not
    // load.
    ASSERT_TRUE (holder->isOk()) << holder->getErrorText();

    kelvotest::StationDirectoryServer directory;
    wmk::CommandFifo queue { 16384 };
    wmk::MessageRouter router;
    IdlePlayer player;
    wmk::ConfigurationStore store (new KelvoDefinition(), queue);
    auto config = store.getConfig().getConfigNode();
    config.setProperty ("server", directory.getServerAddress(), nullptr);
    // Settings are written before the logic exists, so its constructor sees buffer strategy 2.
    config.setProperty ("buffer_strategy", 2, nullptr);

    // Calls made before construction are counted and later dropped, so only the logic's own calls
    // are compared.
    const auto before = configCalls (fake).size();
    KelvoApplicationLogic logic (store, router, player, {});
    auto calls = configCalls (fake);
    calls.removeRange (0, before);
    // Strategy 2 is expected to give the pair 50 and 2500, in this order.
    EXPECT_EQ (calls, juce::StringArray ({ "BASS_SetConfig(15,50)", "BASS_SetConfig(12,2500)" }));

    // Changing the property alone must send a new pair; strategy 0 gives 100 and 10000, and the
    // range removed also skips the two start-up calls.
    config.setProperty ("buffer_strategy", 0, nullptr);
    calls = configCalls (fake);
    calls.removeRange (0, before + 2);
    EXPECT_EQ (calls, juce::StringArray ({ "BASS_SetConfig(15,100)", "BASS_SetConfig(12,10000)" }));
}

TEST (LogicSettings, DefaultImpulseResponseIsTheFirstByName)
{
    // The temp path is only named here; the folder is created below as install/Library/Impulses.
    auto install = juce::File::createTempFile ("logic-factory");
    auto impulses = install.getChildFile ("Library").getChildFile ("Impulses");
    ASSERT_TRUE (impulses.createDirectory());
    kelvotest::ScopedEnvironmentVariable installDir ("KELVO_INSTALL_DIR", install.getFullPathName().toStdString());

    // Files are written out of name order, so only a pick by name yields "a.wav"; "notes.txt" is
    // not audio.
    for (auto* name : { "b.wav", "a.wav", "c.WAV", "notes.txt" })
        impulses.getChildFile (name).replaceWithText ("x");

    wmk::CommandFifo queue { 16384 };
    wmk::MessageRouter router;
    IdlePlayer player;

    {
        wmk::ConfigurationStore store (new KelvoDefinition(), queue);
        KelvoApplicationLogic logic (store, router, player, {});
        auto convolution = store.getStore().getChildWithName ("current").getChildWithName ("other")
                                .getChildWithName ("convolution");
        // With nothing chosen, construction fills file_name with the full path of "a.wav".
        EXPECT_EQ (convolution["file_name"].toString(), impulses.getChildFile ("a.wav").getFullPathName());
    }

    {
        // A chosen response is kept.
        wmk::ConfigurationStore store (new KelvoDefinition(), queue);
        // A file name set before the logic is built must survive construction unchanged.
        auto other = store.getStore().getChildWithName ("current").getOrCreateChildWithName ("other", nullptr);
        other.getOrCreateChildWithName ("convolution", nullptr).setProperty ("file_name", "/x/mine.wav", nullptr);
        KelvoApplicationLogic logic (store, router, player, {});
        EXPECT_EQ (other.getChildWithName ("convolution")["file_name"].toString(), "/x/mine.wav");
    }

    install.deleteRecursively();
}

TEST (LogicSettings, ImpulseResponseFileBecomesTheResponseObjectAndFailuresKeepTheOldOne)
{
    auto install = juce::File::createTempFile ("logic-responses");
    auto impulses = install.getChildFile ("Library").getChildFile ("Impulses");
    ASSERT_TRUE (impulses.createDirectory());
    kelvotest::ScopedEnvironmentVariable installDir ("KELVO_INSTALL_DIR", install.getFullPathName().toStdString());

    // The two valid files differ in their first sample, 0.5 and 0.25, which is how the checks tell
    // which one is loaded.
    ASSERT_TRUE (kelvotest::writeImpulseWav (impulses.getChildFile ("a.wav"), 0.5f, 8, 48000.0, 24));
    ASSERT_TRUE (kelvotest::writeImpulseWav (install.getChildFile ("other.wav"), 0.25f, 8, 48000.0, 24));
    install.getChildFile ("broken.wav").replaceWithText ("not audio");

    wmk::CommandFifo queue { 16384 };
    wmk::MessageRouter router;
    IdlePlayer player;
    wmk::ConfigurationStore store (new KelvoDefinition(), queue);
    KelvoApplicationLogic logic (store, router, player, {});
    auto convolution = store.getStore().getChildWithName ("current").getChildWithName ("other").getChildWithName ("convolution");

    // Reads sample 0 of channel 0 from the object in "ir", or -1 when there is no sample file or
    // buffer, so a missing load fails the comparison instead of crashing.
    const auto firstSample = [&]
    {
        auto* sample = dynamic_cast<wmk::AudioSampleFile*> (convolution["ir"].getObject());
        return sample != nullptr && sample->getBuffer() != nullptr ? sample->getBuffer()->getSample (0, 0) : -1.0f;
    };

    // The start-up default is loaded, not only named.
    EXPECT_NEAR (firstSample(), 0.5f, 1e-4f);

    struct Case { juce::String fileName; float expected; };
    // Cases run in order and each depends on the last: after other.wav loads, the broken, missing
    // and relative names leave 0.25 in place, and going back to a.wav gives 0.5 again.
    const Case cases[] = {
        { install.getChildFile ("other.wav").getFullPathName(),  0.25f },
        { install.getChildFile ("broken.wav").getFullPathName(), 0.25f },   // unreadable: the old one stays
        { install.getChildFile ("missing.wav").getFullPathName(), 0.25f },
        { "relative.wav",                                         0.25f },
        { impulses.getChildFile ("a.wav").getFullPathName(),     0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        // The sample is read straight after setProperty, so each load is expected to complete
        // within this call.
        convolution.setProperty ("file_name", c.fileName, nullptr);
        EXPECT_NEAR (firstSample(), c.expected, 1e-4f);
    }

    install.deleteRecursively();
}

TEST (LogicSettings, StartUpLoadsTheDefaultResponseOnce)
{
    auto install = juce::File::createTempFile ("logic-once");
    auto impulses = install.getChildFile ("Library").getChildFile ("Impulses");
    ASSERT_TRUE (impulses.createDirectory());
    ASSERT_TRUE (kelvotest::writeImpulseWav (impulses.getChildFile ("a.wav"), 0.5f, 8, 48000.0, 24));
    kelvotest::ScopedEnvironmentVariable installDir ("KELVO_INSTALL_DIR", install.getFullPathName().toStdString());

    // Each load decodes the file and makes the player build two convolvers.
    struct LoadCounter : juce::ValueTree::Listener
    {
        int loads = 0;
        void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& p) override
        {
            loads += p == juce::Identifier ("ir") && t[p].getObject() != nullptr;
        }
    } counter;

    wmk::CommandFifo queue { 16384 };
    wmk::MessageRouter router;
    IdlePlayer player;
    wmk::ConfigurationStore store (new KelvoDefinition(), queue);
    // The node is created before the logic so the listener is attached before construction can set
    // "ir".
    auto convolution = store.getStore().getChildWithName ("current").getOrCreateChildWithName ("other", nullptr)
                           .getOrCreateChildWithName ("convolution", nullptr);
    convolution.addListener (&counter);

    {
        // The logic lives in its own scope, so it is destroyed before the listener is removed and
        // the folder is deleted.
        KelvoApplicationLogic logic (store, router, player, {});
        EXPECT_EQ (counter.loads, 1);
    }

    // The listener is detached while both the counter and the tree still exist.
    convolution.removeListener (&counter);
    install.deleteRecursively();
}

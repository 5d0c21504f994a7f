/*
 * Exercises the station-directory preset target against a station cache in the app-data folder and
 * a user preset folder, both wiped at the start of each fixture test. The cache is written before
 * make builds the target, so the directory already holds the stations when a test first asks for
 * it. The store is seeded with a volume and an impulse response. Tests use them to tell whether a
 * load keeps the sound settings, as a station load does, or replaces them, as a user preset does.
 * The tests cover broken files, choosing a default, the timed refresh after a notification, seeded
 * random picks and a host state round trip through a full processor.
 */
#include "kelvo/KelvoPresetConfigurationTarget.h"
#include "support/JuceTestEnvironment.h"
#include "support/MinimalProcessor.h"
#include "support/StationDirectoryServer.h"

#include "wmk_plugin/interthread/CommandFifo.h"
#include "wmk_core/messages/MessageRouter.h"
#include "wmk_core/system_functions/folders.h"
#include "wmk_plugin/presets/config_library_file.h"
#include "wmk_plugin/processor/WembrikProcessor.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/store/value_tree_fixation.h"

#include <gtest/gtest.h>

using kelvotest::StationDirectoryServer;

namespace
{
    // Store definition that adds nothing, so the store holds only what make writes under /current.
    struct EmptyDefinition : wmk::StoreDefinitionInitalizer
    {
        void initialise (wmk::ConfigurationStore&) override {}
    };

    // Pads the given (name, category, url) rows into a full station list through the test server
    // helper, so short row sets still give a usable list.
    juce::String listWith (const std::vector<std::array<juce::String, 3>>& rows)
    {
        return StationDirectoryServer::makePaddedStationList (rows);
    }

    // Cached station list in the shared app-data folder; tests write it here before building the
    // target.
    juce::File cacheFile()      { return wmk::getAppDataFolder().getChildFile ("cache.dat"); }
    // User preset folder; default.preset and other files written here are what the target finds as
    // user presets.
    juce::File userPresets()    { return wmk::LibraryPath ("$USER_LIBRARY_DIR/Presets/main").getFile(); }

    struct PresetTargetTest : ::testing::Test
    {
        PresetTargetTest()
        {
            // Both locations outlive a test, so each test starts with no user presets and no
            // cached list.
            userPresets().deleteRecursively();
            cacheFile().deleteFile();
        }

        /** Builds the target over a cache holding the given list (none when empty). */
        void make (const juce::String& listText)
        {
            // An empty text writes nothing, which leaves the cache deleted and the directory
            // without stations.
            if (listText.isNotEmpty())
                kelvotest::writeStationCache (cacheFile(), listText);

            store = std::make_unique<wmk::ConfigurationStore> (new EmptyDefinition(), queue);
            // Seeds /current with params/volume 0.25 and other/impulse_response, the values the
            // first test checks after each kind of load.
            auto current = wmk::ValueTreePath ("/current", store->getStore()).resolveCreating();
            current.getOrCreateChildWithName ("params", nullptr).setProperty ("volume", 0.25, nullptr);
            current.getOrCreateChildWithName ("other", nullptr).setProperty ("impulse_response", "Valve Radio", nullptr);
            // Built last, over the seeded store; the processor argument is nullptr here, unlike in
            // StationProcessor.
            target = std::make_unique<KelvoPresetConfigurationTarget> (router, nullptr, registry, *store);
        }

        juce::ValueTree current() const { return store->getStore().getChildWithName ("current"); }

        juce::String currentUrl() const
        {
            // The playing station's url from other/url's value property; an absent child gives an
            // empty string.
            return current().getChildWithName ("other").getChildWithName ("url")["value"].toString();
        }

        // Destruction runs in reverse of this order: the target goes before the store it was
        // given, and the store before the queue.
        wmk::MessageRouter router;
        wmk::ConfigurationTargetRegistry registry;
        wmk::CommandFifo queue { 16384 };
        std::unique_ptr<wmk::ConfigurationStore> store;
        std::unique_ptr<KelvoPresetConfigurationTarget> target;
    };
}

TEST_F (PresetTargetTest, AStationChangesOnlyWhatPlaysAndAUserPresetReplacesEverything)
{
    make (listWith ({ { "Alpha", "Rock", "http://h/alpha" } }));
    // Stations are reached by category folder first, then by station name.
    const auto alpha = target->getDirectoryRoot()->getChild ("Rock")->getChild ("Alpha");

    // A station load sets the url and the metadata name, but the volume and the impulse response
    // must stay as seeded.
    ASSERT_TRUE (target->loadPreset (alpha).wasOk());
    EXPECT_EQ (currentUrl(), "http://h/alpha");
    EXPECT_EQ (current().getChildWithName ("__metadata")["name"].toString(), "Alpha");
    EXPECT_EQ ((double) current().getChildWithName ("params")["volume"], 0.25);
    EXPECT_EQ (current().getChildWithName ("other")["impulse_response"].toString(), "Valve Radio");

    // A user preset replaces the whole state, sound settings included.
    juce::ValueTree preset ("current");
    preset.getOrCreateChildWithName ("params", nullptr).setProperty ("volume", 0.75, nullptr);
    preset.getOrCreateChildWithName ("__metadata", nullptr).setProperty ("name", "Mine", nullptr);
    auto userFile = wmk::LibraryFile::Ptr (new wmk::LibraryDiskFile (userPresets().getChildFile ("Mine.preset"), nullptr));
    userPresets().createDirectory();
    // toPresetText writes the tree in the format loadPreset reads, so the file round-trips through
    // the target's own format.
    userPresets().getChildFile ("Mine.preset").replaceWithText (target->toPresetText (preset));
    ASSERT_TRUE (target->loadPreset (userFile).wasOk());
    EXPECT_EQ ((double) current().getChildWithName ("params")["volume"], 0.75);
    // The written preset has no other child, so after the load the impulse response is gone along
    // with the old volume.
    EXPECT_FALSE (current().getChildWithName ("other")["impulse_response"].toString().isNotEmpty());

    // Broken or foreign files change nothing.
    const auto before = current().createCopy();
    struct Case { juce::String text; juce::String error; };
    // Text that is not XML fails in decoding; well-formed XML whose root is not a preset gets the
    // generic refusal.
    const std::vector<Case> cases {
        { "this is not xml", "Could not decode data (deserializeValueTree)." },
        { "<?xml version=\"1.0\"?>\n<config volume=\"1\"/>", "Not a valid preset file" },
    };
    for (const auto& c : cases)
    {
        userPresets().getChildFile ("Broken.preset").replaceWithText (c.text);
        auto broken = wmk::LibraryFile::Ptr (new wmk::LibraryDiskFile (userPresets().getChildFile ("Broken.preset"), nullptr));
        EXPECT_EQ (target->loadPreset (broken).getErrorMessage(), c.error);
        EXPECT_TRUE (current().isEquivalentTo (before));
    }

    // An empty tree handed straight to setDataInPlugin gets the same refusal and changes nothing.
    EXPECT_EQ (target->setDataInPlugin ({}).getErrorMessage(), "Not a valid preset file");
    EXPECT_TRUE (current().isEquivalentTo (before));
}

TEST_F (PresetTargetTest, DefaultIsTheUsersOwnElseTheFirstDefaultStation)
{
    make (listWith ({ { "Default 1", "B", "http://h/b1" }, { "Default 2", "A", "http://h/a2" },
                      { "Zulu", "A", "http://h/az" }, { "Other", "A", "http://h/ao" } }));

    auto def = target->getDefaultPreset();
    ASSERT_NE (def, nullptr);
    // A station entry's name is its url.
    EXPECT_EQ (def->getName(), "http://h/a2");
    // The parent is the category, so "next" stays in it.
    EXPECT_EQ (def->getParent()->getDisplayName(), "A");

    target->loadDefaultPreset();
    EXPECT_EQ (currentUrl(), "http://h/a2");
    target->loadNextPreset();
    EXPECT_EQ (currentUrl(), "http://h/ao");

    userPresets().createDirectory();
    // Saving the current state as default.preset makes the user's own file win over every station.
    userPresets().getChildFile ("default.preset").replaceWithText (target->toPresetText (current()));
    def = target->getDefaultPreset();
    ASSERT_NE (def, nullptr);
    // The default is now a disk file rather than a station entry.
    EXPECT_TRUE (dynamic_cast<wmk::LibraryDiskFile*> (def.get()) != nullptr);
}

TEST_F (PresetTargetTest, NoListAndNoUserPresetMeansNoDefault)
{
    make ({});
    // With the cache deleted there is no default and the root has no category folders.
    EXPECT_EQ (target->getDefaultPreset(), nullptr);
    wmk::LibraryFile::Array folders;
    target->getDirectoryRoot()->getSubFolders (folders);
    EXPECT_TRUE (folders.isEmpty());

    // Nothing to choose from: nothing loads.
    const auto before = current().createCopy();
    juce::Random seeded (42);
    // A random pick with nothing to choose from leaves the state untouched.
    target->randomByCategory (seeded);
    EXPECT_TRUE (current().isEquivalentTo (before));
}

// Building the target starts a refresh that checks the list on each timer tick. With no change it
// stops after five ticks without telling listeners. The refresh notification restarts it, and the
// first tick that finds a changed cache reports once and stops.
TEST_F (PresetTargetTest, RefreshTicksStopAfterFiveOrAtTheFirstChange)
{
    make (listWith ({ { "Alpha", "Rock", "http://h/alpha" } }));

    struct Counter : wmk::ConfigurationTarget::Listener
    {
        int changes = 0;
        void presetsChanged() override { ++changes; }
    } counter;
    target->addListener (&counter);

    ASSERT_TRUE (target->isRefreshing());
    int ticks = 0;
    // The ten-tick cap keeps a refresh that never stops from hanging the test.
    while (target->isRefreshing() && ticks < 10)
    {
        target->timerCallback();
        ++ticks;
    }
    EXPECT_EQ (ticks, 5);
    EXPECT_EQ (counter.changes, 0);

    router.sendMessage ("notify/refresh_presets");
    ASSERT_TRUE (target->isRefreshing());
    // Adding Beta makes the cache differ from what was loaded, so the next tick sees a change.
    kelvotest::writeStationCache (cacheFile(), listWith ({ { "Alpha", "Rock", "http://h/alpha" }, { "Beta", "Rock", "http://h/beta" } }));
    target->timerCallback();
    EXPECT_EQ (counter.changes, 1);
    EXPECT_FALSE (target->isRefreshing());

    // Unregisters before counter goes out of scope at the end of the test.
    target->removeListener (&counter);
}

// An identically seeded Random mirrors the target's two draws, a category index first and then a
// station index within that folder. The expected station therefore follows from each seed alone.
TEST_F (PresetTargetTest, RandomStationFollowsTheGivenRandomSource)
{
    make (listWith ({ { "A1", "A", "http://h/a1" }, { "A2", "A", "http://h/a2" }, { "B1", "B", "http://h/b1" } }));

    wmk::LibraryFile::Array folders;
    target->getDirectoryRoot()->getSubFolders (folders);

    for (const juce::int64 seed : { 1, 2, 3, 4, 5 })
    {
        juce::Random expected (seed), used (seed);
        // The draw order matters: swapping the category and station draws would predict a
        // different station for the same seed.
        const auto folder = folders[expected.nextInt (folders.size())];
        wmk::LibraryFile::Array stations;
        folder->getFiles (stations, "preset");
        const auto station = stations[expected.nextInt (stations.size())];

        target->randomByCategory (used);
        EXPECT_EQ (currentUrl(), station->getName()) << seed;
    }
}

//==============================================================================
namespace
{
    /** A product on the framework base whose "plugin_presets" target is the station library's. */
    struct StationProcessor : public kelvotest::MinimalProcessor
    {
        // Members are initialised after the base, so the target can take the processor's router,
        // registry and store, with this passed as its processor.
        StationProcessor()
            : MinimalProcessor (kelvotest::SilentSubProcessor::factory(), new EmptyDefinition()),
              target (getRouter(), this, getTargetRegistry(), getStore())
        {
        }

        KelvoPresetConfigurationTarget target;
    };
}

// Saves host state with Alpha playing, switches to Beta, restores the blob and checks that the
// state returns to the Alpha snapshot, url included.
TEST (KelvoPresetConfigurationTarget, HostStateRoundTripsThroughTheStationTarget)
{
    cacheFile().deleteFile();
    kelvotest::writeStationCache (cacheFile(), listWith ({ { "Alpha", "Rock", "http://h/alpha" }, { "Beta", "Rock", "http://h/beta" } }));

    StationProcessor p;
    auto root = p.target.getDirectoryRoot();
    ASSERT_TRUE (p.target.loadPreset (root->getChild ("Rock")->getChild ("Alpha")).wasOk());
    // Lets the message loop run so the load settles before the snapshot is taken.
    kelvotest::pumpFor (60);
    const auto saved = p.current().createCopy();

    juce::MemoryBlock blob;
    p.getStateInformation (blob);

    ASSERT_TRUE (p.target.loadPreset (root->getChild ("Rock")->getChild ("Beta")).wasOk());
    kelvotest::pumpFor (60);
    ASSERT_FALSE (p.current().isEquivalentTo (saved));

    p.setStateInformation (blob.getData(), (int) blob.getSize());
    // The restore completes through the message loop, so the test polls, with a bound, until the
    // state matches.
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return p.current().isEquivalentTo (saved); }, 2000));
    EXPECT_EQ (p.current().getChildWithName ("other").getChildWithName ("url")["value"].toString(), "http://h/alpha");
}

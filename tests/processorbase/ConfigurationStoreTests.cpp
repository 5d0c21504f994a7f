/*
 * Tests the configuration store built from a definition. Construction runs the definition's
 * initialise once, deletes the definition, and lays out five children in a fixed order. The
 * store's global config stays registered only while the store lives. Defaults from bound
 * parameters do not overwrite values already in the settings file. replaceCurrentState refuses an
 * invalid tree, copies in a tree that still has another parent, and rebinds fixations that point
 * into the current state. Each test starts and ends without a settings file.
 */
#include "Fixtures.h"
#include "support/JuceTestEnvironment.h"

namespace
{
    struct ConfigurationStore : public ::testing::Test
    {
        pbtest::CleanSettings clean;
        wmk::CommandFifo queue { 16384 };
    };
}

TEST_F (ConfigurationStore, ConstructionBuildsTheStoreAndDeletesTheDefinition)
{
    // The counters are static and shared across tests, so the test compares differences rather
    // than absolute values.
    const auto destroyedBefore = pbtest::FakeDefinition::destroyed.load();
    const auto initialisedBefore = pbtest::FakeDefinition::initialised.load();
    // The store takes the definition as a raw pointer, and the definition is destroyed during
    // construction, as the destroyed count below shows.
    auto store = std::make_unique<wmk::ConfigurationStore> (new pbtest::FakeDefinition (0), queue);

    EXPECT_EQ (pbtest::FakeDefinition::destroyed.load() - destroyedBefore, 1);
    EXPECT_EQ (pbtest::FakeDefinition::initialised.load() - initialisedBefore, 1);

    juce::StringArray names;
    for (int i = 0; i < store->getStore().getNumChildren(); ++i)
        names.add (store->getStore().getChild (i).getType().toString());

    // The children must appear in exactly this order.
    EXPECT_EQ (names, juce::StringArray ({ "current", "config", "definition", "status", "alternate" }));
    EXPECT_EQ (store->getDefinition().getParent(), store->getStore());
    EXPECT_EQ (store->getCurrent().getNode().getParent(), store->getStore());
    EXPECT_EQ (store->getConfig().getConfigNode(), store->getStore().getChildWithName ("config"));
    EXPECT_FALSE (store->getConfig().hasUnsavedChanges());

    juce::SharedResourcePointer<wmk::GlobalConfigList> list;
    // The store registers one config in the process-wide list while it exists, and none after it
    // is destroyed.
    EXPECT_EQ (list->size(), 1);
    store.reset();
    EXPECT_EQ (list->size(), 0);
}

TEST_F (ConfigurationStore, DefinitionDefaultsSpareTheSettings)
{
    // The file holds 42 before the store exists, so the binding's default of 10 must not replace
    // it.
    pbtest::settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<config recording_length=\"42.0\"/>");

    struct WithSettingBinding : public pbtest::FakeDefinition
    {
        void initialise (wmk::ConfigurationStore& store) override
        {
            FakeDefinition::initialise (store);
            wmk::UiDefinition prefs (wmk::UiDefinition::getDefinition (store), "prefs", "panel");
            prefs.bindParameter ("length", "/config[recording_length]", 10.0);
            prefs.setBinding ("url", "/current/other/url[value]");
        }
    };

    wmk::ConfigurationStore store (new WithSettingBinding(), queue);
    EXPECT_EQ ((double) store.getConfig().getConfigNode()["recording_length"], 42.0);
    EXPECT_FALSE (store.getConfig().hasUnsavedChanges()) << "nothing to save over the user's file";
    // Index 0 is Volume with default 1 and index 2 is Mix with default 50, as listed in
    // makeParameter.
    EXPECT_EQ ((double) pbtest::paramValueNode (store.getStore(), 0)["value"], 1.0);
    EXPECT_EQ ((double) pbtest::paramValueNode (store.getStore(), 2)["value"], 50.0);
    auto url = store.getStore().getChildWithName ("current").getChildWithName ("other").getChildWithName ("url");
    // Binding a path that did not exist creates the node and its value property.
    EXPECT_TRUE (url.hasProperty ("value"));
}

TEST_F (ConfigurationStore, ReplaceCurrentStateKeepsBindingsAndRefusesInvalidTrees)
{
    wmk::ConfigurationStore store (new pbtest::FakeDefinition (1), queue);
    int completions = 0;
    store.setReplaceCompletionCallback ([&] { ++completions; });

    wmk::ValueTreeFixation url ("/current/other/url[value]", store.getStore());
    int rebinds = 0;
    url.addReboundListener ([&] { ++rebinds; });

    // An invalid tree returns false and does not run the completion callback.
    EXPECT_FALSE (store.replaceCurrentState (juce::ValueTree()));
    EXPECT_EQ (completions, 0);

    juce::ValueTree holder ("preset_file"), preset ("current");
    holder.appendChild (preset, nullptr);
    preset.getOrCreateChildWithName ("other", nullptr).getOrCreateChildWithName ("url", nullptr)
          .setProperty ("value", "http://127.0.0.1:8000/a", nullptr);

    // The preset still has holder as its parent afterwards, so the store takes a copy and keeps
    // its own current node.
    ASSERT_TRUE (store.replaceCurrentState (preset)) << "a tree inside another is copied in";
    EXPECT_EQ (completions, 1);
    EXPECT_EQ (preset.getParent(), holder);
    // Rebinding happens asynchronously, so messages are pumped for up to 2000 ms until it arrives.
    kelvotest::pumpUntil ([&] { return rebinds > 0; }, 2000);
    EXPECT_EQ (rebinds, 1);
    EXPECT_EQ (url.findProperty ("value").toString(), "http://127.0.0.1:8000/a");
    EXPECT_EQ (store.getCurrent().getNode().getParent(), store.getStore());
}

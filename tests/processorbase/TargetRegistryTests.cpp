/*
 * Tests the registry that configuration targets join on construction: lookup by exact tag,
 * duplicate and near-miss tags, removal when a target is destroyed, and that applyState hands the
 * tree to the target.
 */
#include "wmk_plugin/presets/configuration_target.h"

#include <gtest/gtest.h>

namespace
{
    // Records each tree passed to setDataInPlugin. The failing result lets the test show that the
    // tree is recorded even when the plug-in side reports failure.
    struct RecordingTarget : public wmk::ConfigurationTarget
    {
        RecordingTarget (wmk::ConfigurationTargetRegistry& registryToUse, const juce::String& tag)
            : ConfigurationTarget (router, nullptr, "Test", "T_" + tag, tag, "preset", registryToUse)
        {
            // Creates "current" so that the state path "/current" resolves to a node.
            store.getOrCreateChildWithName ("current", nullptr);
        }

        void refresh() override {}
        juce::Result getDataFromPlugin (juce::ValueTree&) override   { return juce::Result::ok(); }
        wmk::ValueTreePath getStatePath() const override            { return { "/current", store }; }

        juce::Result setDataInPlugin (const juce::ValueTree& state) override
        {
            applied.add (state);
            return juce::Result::fail ("ignored by applyState");
        }

        juce::Array<juce::ValueTree> applied;
        juce::ValueTree store { "store" };
        // Static, so it already exists when the base constructor receives it in the initialiser
        // list.
        static inline wmk::MessageRouter router;
    };
}

TEST (ConfigurationTargetRegistry, FindsByExactTagAndForgetsDestroyedTargets)
{
    wmk::ConfigurationTargetRegistry registry;
    auto first = std::make_unique<RecordingTarget> (registry, "plugin_presets");
    RecordingTarget other (registry, "station_presets");
    RecordingTarget second (registry, "plugin_presets");

    EXPECT_EQ (registry.size(), 3);
    EXPECT_EQ (registry.find ("plugin_presets"), first.get()) << "the first of equal tags";
    EXPECT_EQ (registry.find ("station_presets"), &other);

    // Tags must match exactly: a case change, a trailing space, a prefix or an empty tag all miss.
    for (auto* tag : { "Plugin_Presets", "plugin_presets ", "plugin", "" })
        EXPECT_EQ (registry.find (tag), nullptr) << tag;

    // Destroying the first match unregisters it, so the later "plugin_presets" target is found.
    first.reset();
    EXPECT_EQ (registry.size(), 2);
    EXPECT_EQ (registry.find ("plugin_presets"), &second);

    juce::ValueTree state ("current");
    second.applyState (state);
    ASSERT_EQ (second.applied.size(), 1);
    EXPECT_EQ (second.applied[0], state);
}

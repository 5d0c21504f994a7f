/*
 * Shared helpers for the processor-base tests. FakeDefinition adds a background "plugin"
 * definition with one slider per parameter, and counts its initialise calls and destructions in
 * static atomics. makeParameter and describeParameters describe up to three parameters in the
 * product's layout. The settings-file helpers locate the shared file and delete it around a test.
 */
#pragma once

#include "wmk_plugin/store/global_config.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/store/value_tree_fixation.h"
#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/interthread/CommandFifo.h"
#include "wmk_plugin/interthread/parameters.h"
#include "wmk_core/system_functions/folders.h"

#include <gtest/gtest.h>

#include <atomic>

namespace pbtest
{

/** The product-like parameters: Volume (0..2, default 1, skew 0.5), Gain (-1..1,
    default 0) and Mix (0..100, default 50, skew 2), the first numParameters of them.
*/
inline wmk::ParameterRepresentation::Ptr makeParameter (int index)
{
    // Index 0 is Volume and 1 is Gain; any other index yields Mix with id 2.
    switch (index)
    {
        case 0:  return new wmk::ParameterRepresentation (0, "Volume", {}, 0.0f, 2.0f, 1.0f, 0.5f);
        case 1:  return new wmk::ParameterRepresentation (1, "Gain", {}, -1.0f, 1.0f, 0.0f, 1.0f);
        default: return new wmk::ParameterRepresentation (2, "Mix", {}, 0.0f, 100.0f, 50.0f, 2.0f);
    }
}

/** Describes the parameters under a store root as a product definition does. */
inline void describeParameters (juce::ValueTree storeRoot, int numParameters)
{
    for (int i = 0; i < numParameters; ++i)
    {
        auto r = makeParameter (i);
        // Each representation is stored as an object under parameter_info/<index>/info before its
        // state is written under the same root.
        storeRoot.getOrCreateChildWithName ("parameter_info", nullptr).getOrCreateChildWithName (juce::String (i), nullptr)
                 .setProperty ("info", juce::var (r.get()), nullptr);
        wmk::writeParameterState (storeRoot, *r);
    }
}

/** A product definition: a background "plugin" holding a slider per parameter. */
struct FakeDefinition : public wmk::StoreDefinitionInitalizer
{
    explicit FakeDefinition (int numParams = 3) : numParameters (numParams) {}
    ~FakeDefinition() override { ++destroyed; }

    void initialise (wmk::ConfigurationStore& store) override
    {
        ++initialised;
        wmk::UiDefinition plugin (wmk::UiDefinition::getDefinition (store), "plugin", "background");
        // Slider names in parameter index order.
        const char* names[] = { "VOLUME", "GAIN", "MIX" };

        for (int i = 0; i < numParameters; ++i)
        {
            auto r = makeParameter (i);
            wmk::UiDefinition (plugin.getChildren(), names[i], "slider")
                .addParameter (i, "value", r->name, r->start, r->end, r->defaultValue, r->skew);
        }
    }

    int numParameters;
    // The counters are static inline atomics shared by every instance and every test, so tests
    // compare values taken before and after.
    static inline std::atomic<int> destroyed { 0 }, initialised { 0 };
};

inline juce::File settingsFile()
{
    return wmk::getAppDataFolder().getChildFile ("settings.dat");
}

/** Removes the shared settings file before and after a test. */
struct CleanSettings
{
    // Deleting on both construction and destruction means a test neither sees an earlier file nor
    // leaves one behind.
    CleanSettings()  { settingsFile().deleteFile(); }
    ~CleanSettings() { settingsFile().deleteFile(); }
};

// Reads current/params/<index>/value; the result is an invalid tree when any step is missing.
inline juce::ValueTree paramValueNode (const juce::ValueTree& storeRoot, int index)
{
    return storeRoot.getChildWithName ("current").getChildWithName ("params")
                    .getChildWithName (juce::String (index)).getChildWithName ("value");
}

} // namespace pbtest

#pragma once

#include "Fixtures.h"
#include "support/MinimalProcessor.h"

#include <atomic>
#include <thread>
#include <vector>

namespace pbtest
{

/** A product on the base: the fake definition, a silent sub-processor and nothing else
    but a count of the restores that turned out to carry no state. */
struct TestProcessor : public kelvotest::MinimalProcessor
{
    explicit TestProcessor (int numParams = 3)
        : MinimalProcessor (kelvotest::SilentSubProcessor::factory(), new FakeDefinition (numParams))
    {
    }

    void restoreDiscarded() override   { ++discardedRestores; }

    std::atomic<int> discardedRestores { 0 };
};

/** The "plugin_presets" target: records each applied tree and whether it came on the
    message thread, then replaces "/current" with it as the product's target does.
*/
struct RecordingPresetTarget : public wmk::ConfigurationTarget
{
    explicit RecordingPresetTarget (wmk::WembrikProcessor& p)
        : ConfigurationTarget (p.getRouter(), &p, "Plugin Presets", "Kelvo_plugin_presets",
                               "plugin_presets", "preset", p.getTargetRegistry()),
          processor (p)
    {
    }

    void refresh() override {}
    juce::Result getDataFromPlugin (juce::ValueTree& state) override
    {
        state = processor.getStore().getCurrent().getNodeCopy();
        return juce::Result::ok();
    }
    wmk::ValueTreePath getStatePath() const override   { return wmk::ValueTreePath ("/current", processor.getStore().getStore()); }

    juce::Result setDataInPlugin (const juce::ValueTree& state) override
    {
        applied.push_back (state);
        onMessageThread.push_back (juce::MessageManager::existsAndIsCurrentThread());
        processor.getStore().replaceCurrentState (state);
        return juce::Result::ok();
    }

    wmk::WembrikProcessor& processor;
    std::vector<juce::ValueTree> applied;
    std::vector<bool> onMessageThread;
};

inline juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** A "/current" that differs from the defaults in a text, a number and a nested node. */
inline juce::ValueTree sampleState (const juce::String& url, double volume)
{
    juce::ValueTree current ("current");
    auto params = current.getOrCreateChildWithName ("params", nullptr);

    for (int i = 0; i < 3; ++i)
    {
        auto r = makeParameter (i);
        auto node = params.getOrCreateChildWithName (juce::String (i), nullptr);
        auto metadata = node.getOrCreateChildWithName ("metadata", nullptr);
        metadata.setProperty ("max", (double) r->end, nullptr);
        metadata.setProperty ("min", (double) r->start, nullptr);
        metadata.setProperty ("skew", (double) r->skew, nullptr);
        metadata.setProperty ("name", r->name, nullptr);
        node.getOrCreateChildWithName ("value", nullptr).setProperty ("value", i == 0 ? volume : (double) r->defaultValue, nullptr);
    }

    current.getOrCreateChildWithName ("other", nullptr).getOrCreateChildWithName ("url", nullptr).setProperty ("value", url, nullptr);
    current.getOrCreateChildWithName ("__metadata", nullptr).setProperty ("name", "Station " + url, nullptr);
    return current;
}

inline juce::MemoryBlock blobOf (const juce::ValueTree& state)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*state.createXml(), block);
    return block;
}

} // namespace pbtest

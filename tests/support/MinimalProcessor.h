#pragma once

#include "wmk_plugin/processor/WembrikProcessor.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/store/value_tree_fixation.h"

namespace kelvotest
{

/** Clears every block it is given. */
struct SilentSubProcessor : public wmk::WembrikSubProcessor
{
    void process (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override          { b.clear(); }
    void processBypassed (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override  { b.clear(); }

    /** A factory for the framework base that makes one. */
    static wmk::WembrikProcessor::SubProcessorFactory factory()
    {
        return [] (wmk::WembrikProcessorInit&) -> wmk::WembrikSubProcessor* { return new SilentSubProcessor(); };
    }
};

/** The smallest processor on the framework base: the definition (owned by the base;
    null describes nothing) and the sub-processor come from the caller. No editor, no
    tail, MIDI in but not out.
*/
struct MinimalProcessor : public wmk::WembrikProcessor
{
    explicit MinimalProcessor (SubProcessorFactory makeSubProcessor, wmk::StoreDefinitionInitalizer* definition = nullptr)
        : wmk::WembrikProcessor (definition, std::move (makeSubProcessor))
    {
    }

    void releaseResources() override                     {}
    double getTailLengthSeconds() const override         { return 0.0; }
    bool acceptsMidi() const override                    { return true; }
    bool producesMidi() const override                   { return false; }
    juce::AudioProcessorEditor* createEditor() override  { return nullptr; }
    bool hasEditor() const override                      { return false; }

    /** The store's "/current" node. */
    juce::ValueTree current()   { return getStore().getCurrent().getNode(); }
};

} // namespace kelvotest

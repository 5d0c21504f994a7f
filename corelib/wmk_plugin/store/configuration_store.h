#pragma once

#include "wmk_plugin/store/global_config.h"

#include <functional>
#include <memory>

namespace wmk
{

class CommandFifo;
class CriticalThreadValueTree;
class StoreDefinitionInitalizer;
class ValueTreeFixation;

//==============================================================================
/** Everything one processor keeps: the tree "store" with "current" (the preset state),
    "config" (the global settings), "definition", "status" and "alternate", and the
    audio thread's copy of "/current" fed through the audio-bound queue. A preset
    or a restored host state replaces "/current" through replaceCurrentState, so every
    binding follows it. Message thread.
*/
class ConfigurationStore
{
public:
    /** Builds the store; takes ownership of the initialiser and deletes it after it has
        filled the definition. The audio-bound queue feeds the snapshot.
    */
    ConfigurationStore (StoreDefinitionInitalizer* initialiser, CommandFifo& audioBoundQueue);
    ~ConfigurationStore();

    juce::ValueTree getStore() const noexcept        { return store; }
    juce::ValueTree getDefinition() const noexcept   { return definition; }
    juce::ValueTree getStatus() const noexcept       { return status; }
    juce::ValueTree getAlternate() const noexcept    { return alternate; }
    ValueTreeFixation& getCurrent() noexcept         { return *current; }
    /** The audio thread's copy of "/current". */
    CriticalThreadValueTree& getSnapshot() noexcept  { return *snapshot; }
    GlobalConfig& getConfig() noexcept               { return *config; }

    /** Replaces "/current" with the tree (a preset or a restored host state). An
        invalid tree is refused (false, nothing changes). The completion callback runs
        inside the replacement, before any timer can see the new state.
    */
    bool replaceCurrentState (const juce::ValueTree& newState);

    /** Called inside every replaceCurrentState (the processor re-synchronises its host
        parameters there).
    */
    void setReplaceCompletionCallback (std::function<void()> callback)  { replaceCompletion = std::move (callback); }

private:
    juce::ValueTree store { "store" };
    juce::ValueTree definition, status, alternate;
    std::unique_ptr<CriticalThreadValueTree> snapshot;
    std::unique_ptr<ValueTreeFixation> current;
    std::unique_ptr<GlobalConfig> config;
    juce::SharedResourcePointer<GlobalConfigList> configList;
    std::function<void()> replaceCompletion;

    JUCE_DECLARE_NON_COPYABLE (ConfigurationStore)
};

} // namespace wmk

/*
 * Builds one processor's "store" tree. It makes the "/current" fixation and the global config and
 * registers that config in the process-wide list. It creates the definition, status and alternate
 * children, lets the initialiser fill the definition, and applies default values to each
 * definition node. Only then does it attach the audio thread's snapshot of "/current" to the
 * audio-bound queue. replaceCurrentState hands a new tree to the fixation and passes the
 * completion callback through it.
 */
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/store/value_tree_fixation.h"
#include "wmk_plugin/interthread/CommandFifo.h"
#include "wmk_plugin/interthread/critical_thread_value_tree.h"

namespace wmk
{

//==============================================================================
ConfigurationStore::ConfigurationStore (StoreDefinitionInitalizer* initialiser, CommandFifo& audioBoundQueue)
{
    // The unique_ptr deletes the initialiser when the constructor returns, and does so once the
    // definition has been filled.
    std::unique_ptr<StoreDefinitionInitalizer> owned (initialiser);

    current = std::make_unique<ValueTreeFixation> ("/current", store);
    config = std::make_unique<GlobalConfig> (store);
    configList->add (config.get());

    definition = store.getOrCreateChildWithName ("definition", nullptr);
    status = store.getOrCreateChildWithName ("status", nullptr);
    alternate = store.getOrCreateChildWithName ("alternate", nullptr);

    if (owned != nullptr)
        owned->initialise (*this);

    UiDefinition::forEachNode (definition,
                               [] (const juce::String&, juce::ValueTree node) { UiDefinition::applyDefaultValues (node); },
                               [] (const juce::String&, juce::ValueTree) {});

    // Made last, after the initialiser and the defaults have run.
    snapshot = std::make_unique<CriticalThreadValueTree> (ValueTreePath ("/current", store), audioBoundQueue);
}

ConfigurationStore::~ConfigurationStore()
{
    // The config member is still alive here, because members are destroyed only after the
    // destructor body.
    configList->remove (config.get());
}

bool ConfigurationStore::replaceCurrentState (const juce::ValueTree& newState)
{
    if (! newState.isValid())
        return false;

    // A tree that still sits in another tree cannot be added to the store.
    auto tree = newState.getParent().isValid() ? newState.createCopy() : newState;

    // replaceCompletion is read when the lambda runs, so a callback set after this call still
    // takes effect.
    return current->replaceNode (tree, [this]
    {
        if (replaceCompletion)
            replaceCompletion();
    });
}

} // namespace wmk

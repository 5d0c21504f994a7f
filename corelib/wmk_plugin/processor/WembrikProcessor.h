#pragma once

#include "wmk_core/messages/MessageRouter.h"
#include "wmk_core/messages/MessageThreadAccess.h"
#include "wmk_core/system_functions/CrashSubmitter.h"
#include "wmk_plugin/interthread/CommandFifo.h"
#include "wmk_plugin/interthread/CriticalThreadMessageHandler.h"
#include "wmk_plugin/interthread/CriticalThreadMessageRouter.h"
#include "wmk_plugin/interthread/NamedStreamRegistry.h"
#include "wmk_plugin/interthread/PluginJobQueues.h"
#include "wmk_plugin/interthread/parameters.h"
#include "wmk_plugin/presets/configuration_target.h"
#include "wmk_plugin/processor/WembrikProcessorInit.h"
#include "wmk_plugin/processor/WembrikSubProcessor.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/xci/LookAndFeelWM.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>

namespace wmk
{

class StoreDefinitionInitalizer;

namespace detail
{
    /** The processor's first base: destroyed last, so the access it holds covers the
        destruction of every member and base. */
    struct TeardownAccess
    {
        std::unique_ptr<ScopedMessageThreadAccess> teardownAccess;
    };
}

/** The framework's audio processor: the one object a plug-in wrapper or the standalone
    host talks to.

    It owns the instance's message router, job queues, critical-thread router, target
    registry, configuration store, host parameters and the product's sub-processor
    (made last, by the factory the product passes in). Every audio block first drains
    queue 2, then queue 1, so messages queued by the message thread before the block
    are seen by the sub-processor in that block.

    The host's state is the "/current" tree as JUCE binary XML. A restore is parsed on
    the host's thread and applied on the message thread through the "plugin_presets"
    target; until then a save returns the restored state. Otherwise a save returns a
    copy of "/current" that the message thread refreshes whenever it changes, so no
    thread ever waits for the message thread; the parameter values in it are always
    those the host last set.

    Construction and destruction happen on the message thread or on a thread holding
    the message-manager lock (a host may use its own thread while the wrapper's message
    thread runs the plug-in's timers): createPluginFilter takes the lock for the
    construction, and beginTeardown for the whole destruction. Destruction expects the
    host to have stopped calling the audio callbacks. Pending queue records are then
    released without running, so nothing reaches a half-destroyed instance.

    The buses are a stereo "Input" and a stereo "Output", as JUCE's defaults, but active
    from the start: JUCE 7 starts its defaults inactive, and a VST3 host that follows the
    buses' default flags would then give the plug-in no channels at all.
*/
class WembrikProcessor : private detail::TeardownAccess,
                         public LegacyParameterProcessor,
                         public CriticalThreadMessageHandler,
                         public WmkMessageHandler,
                         public juce::AsyncUpdater
{
public:
    using SubProcessorFactory = std::function<WembrikSubProcessor* (WembrikProcessorInit&)>;

    /** An object of the state and the object node saved for it. */
    using ObjectNodes = std::map<const juce::ReferenceCountedObject*, std::pair<juce::var, juce::ValueTree>>;

    /** The instance tag of the target that applies a state restored by the host. */
    static constexpr const char* pluginPresetsTag = "plugin_presets";
    static constexpr int asyncQueueCapacity = 1024;

    /** Takes ownership of the definition (the store deletes it once it has filled the
        definition tree; null describes nothing).
    */
    WembrikProcessor (StoreDefinitionInitalizer* definition, SubProcessorFactory factory);
    ~WembrikProcessor() override;

    //==============================================================================
    MessageRouter& getRouter() noexcept                          { return router; }
    CrashSubmitter& getCrashSubmitter() noexcept                 { return crashSubmitter.get(); }

    /** Makes the shared look-and-feel the process's default; called by each editor as it
        is made. Not done at construction: the first use of JUCE's desktop starts a child
        process (its dark-mode query), which stalls the audio threads of instances already
        playing, and hosts make instances without editors to scan. Message thread. */
    void makeLookAndFeelTheDefault();
    PluginJobQueues& getJobQueues() noexcept                     { return jobQueues; }
    CriticalThreadMessageRouter& getCriticalRouter() noexcept    { return criticalRouter; }
    ConfigurationTargetRegistry& getTargetRegistry() noexcept    { return targetRegistry; }
    ConfigurationStore& getStore() noexcept                      { return *store; }
    HostParameterNotifier& getParameterNotifier() noexcept       { return notifier; }
    PluginParameterDatabase& getParameterDatabase() override     { return *parameterDatabase; }
    NamedStreamRegistry& getStreamRegistry() noexcept            { return streamRegistry; }
    WembrikSubProcessor& getSubProcessor() noexcept              { return *subProcessor; }
    const CommandFifo& getAsyncJobQueue() const noexcept         { return asyncQueue; }

    /** The rate stored by the last prepareToPlay (44,100 before the first). */
    double getCurrentSampleRate() const noexcept                 { return currentSampleRate; }
    int getMidiTriggerId() const noexcept                        { return midiTriggerId; }
    int getMidiNoteId() const noexcept                           { return midiNoteId; }

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    int getNumPrograms() override                                { return 1; }
    int getCurrentProgram() override                             { return 0; }
    void setCurrentProgram (int) override                        {}
    const juce::String getProgramName (int) override             { return {}; }
    void changeProgramName (int, const juce::String&) override   {}

    /** "/current" as JUCE binary XML, with the parameters' current values; any thread,
        never waiting for the message thread.
    */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Parses the block and queues its application on the message thread; any thread.
        The host parameters take the restored values before this returns, so a host
        reading them at once agrees with getStateInformation, and they keep them until
        the host or the user changes them. Blocks that are not JUCE binary XML, carry a
        document type or find no "plugin_presets" target are ignored and change nothing.
    */
    void setStateInformation (const void* data, int sizeInBytes) override;

    void handleMessage (const Msg&) override                     {}

    /** Runs the queued state-apply jobs (message thread). */
    void handleAsyncUpdate() override;

    /** Whether a state the host restores is on its way: a setStateInformation call is
        still running (counted from its start, since a large state takes a while to
        parse) or its state is still waiting to be applied. Any thread. */
    bool hasPendingRestore() const;

    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

protected:
    /** Gives this thread message-thread access until the processor is gone. A product's
        destructor calls it first, so its own members go under the same access.
    */
    void beginTeardown();

    /** Copies "/current" for saves on other threads when it changed since the last copy
        (message thread; also run by the processor itself on every change).
    */
    void refreshSavedState();

    /** Called on the message thread after each restored state has been applied. */
    virtual void restoredStateApplied() {}

    /** Called at the end of a setStateInformation call that carried no state to apply
        (not JUCE binary XML, not a saved "/current", or no target), on the host's thread:
        it counted as a restore on its way while it ran and now no longer does. */
    virtual void restoreDiscarded() {}

private:
    struct CurrentStateWatcher;

    juce::ValueTree getCurrentNode() const;
    std::unique_ptr<juce::XmlElement> createStateXml();
    bool queueRestoredState (const void* data, int sizeInBytes);
    void applyRestoredState (juce::ValueTree& state);

    // The process-wide submitter; its thread starts only when a report is sent.
    juce::SharedResourcePointer<CrashSubmitter> crashSubmitter;

    // Object types must be known before the store reads the settings file.
    const bool typesRegistered;

    MessageRouter router;
    PluginJobQueues jobQueues;
    CriticalThreadMessageRouter criticalRouter { router, jobQueues.toAudioThread(), jobQueues.fromAudioThread() };
    ConfigurationTargetRegistry targetRegistry;
    std::unique_ptr<ConfigurationStore> store;
    HostParameterNotifier notifier { *this };
    std::unique_ptr<PluginParameterDatabase> parameterDatabase;
    NamedStreamRegistry streamRegistry;
    juce::SharedResourcePointer<LookAndFeelWM> lookAndFeel;
    int midiTriggerId = 0, midiNoteId = 0;
    std::unique_ptr<WembrikSubProcessor> subProcessor;
    double currentSampleRate = 44100.0;
    SubProcessorFactory factory;
    CommandFifo asyncQueue { asyncQueueCapacity };

    // The newest restored state not yet applied; a save in between returns it. Not
    // queued when it found the queue full: handleAsyncUpdate then applies it itself.
    mutable juce::CriticalSection pendingStateLock;
    juce::ValueTree pendingState;
    bool pendingStateQueued = false;

    // setStateInformation calls not yet done: each becomes pendingState, under the same
    // lock, or is dropped.
    int restoresInProgress = 0;

    // "/current" with its objects as nodes, never changed once made, so any thread may
    // read it; replaced (under the spin lock) by the message thread when stale.
    juce::SpinLock savedStateLock;
    juce::ValueTree savedState;
    std::atomic<bool> savedStateStale { true };
    ObjectNodes savedObjectNodes;
    std::unique_ptr<CurrentStateWatcher> currentWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WembrikProcessor)
};

} // namespace wmk

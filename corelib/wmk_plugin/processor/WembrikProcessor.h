#pragma once

#include "wmk_core/messages/MessageRouter.h"
#include "wmk_plugin/interthread/CriticalThreadMessageHandler.h"
#include "wmk_plugin/interthread/CriticalThreadMessageRouter.h"
#include "wmk_plugin/interthread/NamedStreamRegistry.h"
#include "wmk_plugin/interthread/PluginJobQueues.h"
#include "wmk_plugin/processor/WembrikProcessorInit.h"
#include "wmk_plugin/processor/WembrikSubProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace wmk
{

/** The framework's audio processor: the one object a plug-in wrapper or the standalone
    host talks to.

    It owns the instance's message router, job queues, critical-thread router, the
    registry of the named audio streams and the product's sub-processor (made last, by the factory the product passes in). Every
    audio block first drains queue 2, then queue 1, so messages queued by the message
    thread before the block are seen by the sub-processor in that block.

    Construction and destruction happen on the message thread; destruction expects the
    host to have stopped calling the audio callbacks. Pending queue records are then
    released without running, so nothing reaches a half-destroyed instance.

    The buses are JUCE's defaults, a stereo "Input" and a stereo "Output"; JUCE 7 starts
    them inactive, so hosts of this class call enableAllBuses() before prepareToPlay.
*/
class WembrikProcessor : public juce::AudioProcessor,
                         public CriticalThreadMessageHandler,
                         public WmkMessageHandler,
                         public juce::AsyncUpdater
{
public:
    using SubProcessorFactory = std::function<WembrikSubProcessor* (WembrikProcessorInit&)>;

    explicit WembrikProcessor (SubProcessorFactory factory);
    ~WembrikProcessor() override;

    //==============================================================================
    MessageRouter& getRouter() noexcept                          { return router; }
    PluginJobQueues& getJobQueues() noexcept                     { return jobQueues; }
    CriticalThreadMessageRouter& getCriticalRouter() noexcept    { return criticalRouter; }
    NamedStreamRegistry& getStreamRegistry() noexcept            { return streamRegistry; }
    WembrikSubProcessor& getSubProcessor() noexcept              { return *subProcessor; }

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

    void getStateInformation (juce::MemoryBlock&) override       {}
    void setStateInformation (const void*, int) override         {}

    void handleMessage (const Msg&) override                     {}
    void handleAsyncUpdate() override                            {}

    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

private:
    MessageRouter router;
    PluginJobQueues jobQueues;
    CriticalThreadMessageRouter criticalRouter { router, jobQueues.toAudioThread(), jobQueues.fromAudioThread() };
    NamedStreamRegistry streamRegistry;
    int midiTriggerId = 0, midiNoteId = 0;
    std::unique_ptr<WembrikSubProcessor> subProcessor;
    double currentSampleRate = 44100.0;
    SubProcessorFactory factory;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WembrikProcessor)
};

} // namespace wmk

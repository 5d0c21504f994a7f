#include "wmk_plugin/processor/WembrikProcessor.h"

#include "wmk_core/utils/ProductInfo.h"

namespace wmk
{

WembrikProcessor::WembrikProcessor (SubProcessorFactory subProcessorFactory)
    : factory (std::move (subProcessorFactory))
{
    midiTriggerId = router.getIdFor ("system/miditrigger");
    midiNoteId = router.getIdFor ("system/midi_note");

    WembrikProcessorInit init;
    init.sampleRate = &currentSampleRate;
    init.processor = this;
    subProcessor.reset (factory (init));
    jassert (subProcessor != nullptr);
}

WembrikProcessor::~WembrikProcessor()
{
    jobQueues.invalidateAll();
    router.removeAllHandlers();

    // Released without running: the sub-processor and the handlers are going away, so no
    // record may reach them now.
    jobQueues.discardAllPending();

    factory = nullptr;
    subProcessor.reset();

    // The streams belonged to the sub-processor.
    streamRegistry.clear();
    cancelPendingUpdate();
}

const juce::String WembrikProcessor::getName() const
{
    return ProductInfo::getName();
}

void WembrikProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;
    subProcessor->prepare (samplesPerBlock);
}

void WembrikProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    jobQueues.drainAudioThreadQueues();
    subProcessor->process (buffer, midi);
}

void WembrikProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    jobQueues.drainAudioThreadQueues();
    subProcessor->processBypassed (buffer, midi);
}

bool WembrikProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && (in == juce::AudioChannelSet::stereo() || in.isDisabled());
}

} // namespace wmk

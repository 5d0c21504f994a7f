#include "wmk_plugin/processor/WembrikProcessor.h"

#include "wmk_core/objects/serializable.h"
#include "wmk_core/utils/ProductInfo.h"
#include "wmk_core/utils/debug_log.h"
#include "wmk_core/utils/xml_functions.h"
#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/store/value_tree_fixation.h"

namespace wmk
{

namespace
{
    // JUCE's binary XML: "VC2!", a 32-bit length of the text, the text and a zero byte.
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;

    // The root of a saved "/current"; the target would refuse any other on the message
    // thread, after the host had already read the parameters and state of this one.
    const juce::Identifier currentStateType ("current");
    const juce::Identifier paramsId ("params");

    bool registerTypesOnce()
    {
        registerSerializableTypes();
        return true;
    }
}

WembrikProcessor::WembrikProcessor (StoreDefinitionInitalizer* definition, SubProcessorFactory subProcessorFactory)
    : LegacyParameterProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                                 .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      typesRegistered (registerTypesOnce()),
      store (std::make_unique<ConfigurationStore> (definition, jobQueues.toAudioThread())),
      parameterDatabase (std::make_unique<PluginParameterDatabase> (notifier, store->getStore(), *this)),
      factory (std::move (subProcessorFactory))
{
    // A preset or a restored state replaces "/current": the host must hear the new
    // values before the next parameter tick could write the old ones back.
    store->setReplaceCompletionCallback ([this] { parameterDatabase->currentStateReplaced(); });

    midiTriggerId = router.getIdFor ("system/miditrigger");
    midiNoteId = router.getIdFor ("system/midi_note");

    WembrikProcessorInit init;
    init.parameterEntries = parameterDatabase->getEntries();
    init.sampleRate = &currentSampleRate;
    init.processor = this;
    subProcessor.reset (factory (init));
    jassert (subProcessor != nullptr);

    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel.get());
    juce::Typeface::clearTypefaceCache();
}

WembrikProcessor::~WembrikProcessor()
{
    jobQueues.invalidateAll();
    asyncQueue.setValid (false);
    router.removeAllHandlers();

    // Released without running: the sub-processor, the handlers and the targets are
    // going away, so no record and no restored state may reach them now.
    jobQueues.discardAllPending();
    asyncQueue.discardPending();

    {
        const juce::ScopedLock sl (pendingStateLock);
        pendingState = {};
    }

    factory = nullptr;
    subProcessor.reset();

    auto& desktop = juce::Desktop::getInstance();

    if (lookAndFeel.getReferenceCount() == 1 && &desktop.getDefaultLookAndFeel() == &lookAndFeel.get())
        desktop.setDefaultLookAndFeel (nullptr);

    streamRegistry.clear();
    parameterDatabase.reset();
    store.reset();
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

//==============================================================================
std::unique_ptr<juce::XmlElement> WembrikProcessor::createCurrentStateXml() const
{
    return withObjectNodes (store->getCurrent().getNode()).createXml();
}

void WembrikProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    std::unique_ptr<juce::XmlElement> xml;

    {
        const juce::ScopedLock sl (pendingStateLock);

        if (pendingState.isValid())
            xml = pendingState.createXml();
    }

    if (xml == nullptr)
    {
        if (juce::MessageManager::existsAndIsLockedByCurrentThread())
        {
            xml = createCurrentStateXml();
        }
        else
        {
            // Timers on the message thread write "/current" at any moment.
            const juce::MessageManagerLock lock;

            if (! lock.lockWasGained())
                return;

            xml = createCurrentStateXml();
        }
    }

    if (xml != nullptr)
        copyXmlToBinary (*xml, destData);
}

void WembrikProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    WMK_TRACE ("** Host called setStateInformation()");

    if (data == nullptr || sizeInBytes < 9)
        return;

    auto* bytes = static_cast<const juce::uint8*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return;

    // As JUCE reads it: a signed length, cut to the bytes that are really there.
    const auto claimed = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (claimed <= 0)
        return;

    const auto length = juce::jmin (sizeInBytes - 8, claimed);

    auto xml = parseXmlSafely (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), length));

    if (xml == nullptr || targetRegistry.find (pluginPresetsTag) == nullptr)
        return;

    // Objects are rebuilt on the message thread, inside the job: a sample made here
    // would race the garbage collector's pass.
    auto state = juce::ValueTree::fromXml (*xml);

    if (! state.hasType (currentStateType))
        return;

    {
        const juce::ScopedLock sl (pendingStateLock);

        if (! asyncQueue.pushStateApply<&WembrikProcessor::applyRestoredState> (*this, state))
            return;

        pendingState = state;

        // A host reads its parameters straight after this call, long before the message
        // thread applies the tree; the apply then writes these same values.
        parameterDatabase->setValuesFromRestoredState (state);
    }

    triggerAsyncUpdate();
}

void WembrikProcessor::handleAsyncUpdate()
{
    asyncQueue.drain();
}

void WembrikProcessor::applyRestoredState (juce::ValueTree& state)
{
    juce::ValueTree later;

    {
        const juce::ScopedLock sl (pendingStateLock);

        if (pendingState == state)
            pendingState = {};
        else
            later = pendingState;
    }

    // The host already holds the parameters of a restore queued after this one: applying
    // this tree's own would move them back until that one runs.
    if (later.isValid())
    {
        state.removeChild (state.getChildWithName (paramsId), nullptr);

        if (auto params = later.getChildWithName (paramsId); params.isValid())
            state.appendChild (params.createCopy(), nullptr);
    }

    restoreObjects (state);
    stripObjectNodes (state);

    if (auto* target = targetRegistry.find (pluginPresetsTag))
        target->applyState (state);
}

} // namespace wmk

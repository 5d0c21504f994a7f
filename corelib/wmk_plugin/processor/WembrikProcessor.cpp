#include "wmk_plugin/processor/WembrikProcessor.h"

#include "wmk_core/objects/serializable.h"
#include "wmk_core/utils/ProductInfo.h"
#include "wmk_core/utils/debug_log.h"
#include "wmk_core/utils/xml_functions.h"
#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/store/value_tree_fixation.h"

#include <utility>

namespace wmk
{

namespace
{
    // Whether an editor of this binary made the shared look-and-feel the desktop's
    // default (message thread): each plug-in binary has a desktop of its own.
    bool lookAndFeelIsDefault = false;

    // JUCE's binary XML: "VC2!", a 32-bit length of the text, the text and a zero byte.
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;

    // The root of a saved "/current"; the target would refuse any other on the message
    // thread, after the host had already read the parameters and state of this one.
    const juce::Identifier currentStateType ("current");
    const juce::Identifier paramsNodeId ("params");

    bool registerTypesOnce()
    {
        registerSerializableTypes();
        return true;
    }

    /** As withObjectNodes, but an object saved before reuses the node made for it then:
        objects do not change once made, and writing one (a sample as WAV) is costly.
        used receives the nodes of the objects met this time. */
    void convertObjects (juce::ValueTree node, const WembrikProcessor::ObjectNodes& previous, WembrikProcessor::ObjectNodes& used)
    {
        for (int i = 0; i < node.getNumChildren(); ++i)
            convertObjects (node.getChild (i), previous, used);

        juce::Array<juce::Identifier> names;

        for (int i = 0; i < node.getNumProperties(); ++i)
            names.add (node.getPropertyName (i));

        for (auto& name : names)
        {
            const auto value = node.getProperty (name);
            auto* object = value.getObject();

            if (object == nullptr)
                continue;

            juce::ValueTree objectNode;

            if (auto known = previous.find (object); known != previous.end())
                objectNode = known->second.second;
            else if (auto made = used.find (object); made != used.end())
                objectNode = made->second.second;
            else
                objectNode = makeObjectNode (value);

            // The object itself is held, so that its address names no other object later.
            used[object] = { value, objectNode };

            if (objectNode.isValid())
            {
                auto placed = objectNode.createCopy();
                placed.setProperty (ObjectNodeIds::objectPropertyName, name.toString(), nullptr);
                node.appendChild (placed, nullptr);
            }

            node.removeProperty (name, nullptr);
        }
    }

    bool isParameterValue (const juce::ValueTree& tree, const juce::Identifier& property)
    {
        return property == juce::Identifier ("value") && tree.hasType ("value")
            && tree.getParent().getParent().hasType (paramsNodeId);
    }
}

/** Refreshes the saved copy on every change of "/current" and on its replacement.
    Parameter values are left out: a save writes the parameters' own values, so a drag
    does not copy the state at every step.
*/
struct WembrikProcessor::CurrentStateWatcher : private juce::ValueTree::Listener
{
    CurrentStateWatcher (WembrikProcessor& p, juce::ValueTree storeRoot) : owner (p), root (storeRoot)
    {
        root.addListener (this);
    }

    ~CurrentStateWatcher() override   { root.removeListener (this); }

    void changed (const juce::ValueTree& tree)
    {
        const auto current = owner.getCurrentNode();

        if (tree == root || tree == current || tree.isAChildOf (current))
        {
            owner.savedStateStale = true;
            owner.refreshSavedState();
        }
    }

    void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property) override
    {
        if (! isParameterValue (t, property))
            changed (t);
    }

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override         { changed (parent); }
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override  { changed (parent); }
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override          { changed (parent); }

    WembrikProcessor& owner;
    juce::ValueTree root;
};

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

    // A host may save before the message loop has run once.
    currentWatcher = std::make_unique<CurrentStateWatcher> (*this, store->getStore());
    refreshSavedState();
}

void WembrikProcessor::makeLookAndFeelTheDefault()
{
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel.get());
    if (! std::exchange (lookAndFeelIsDefault, true))
        juce::Typeface::clearTypefaceCache();
}

WembrikProcessor::~WembrikProcessor()
{
    beginTeardown();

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

    // The desktop is only asked when an editor made it the default: merely looking would
    // create it, and its child process, in an instance the host only scanned.
    if (lookAndFeelIsDefault && lookAndFeel.getReferenceCount() == 1)
    {
        auto& desktop = juce::Desktop::getInstance();
        if (&desktop.getDefaultLookAndFeel() == &lookAndFeel.get())
            desktop.setDefaultLookAndFeel (nullptr);
        lookAndFeelIsDefault = false;
    }

    streamRegistry.clear();
    currentWatcher.reset();
    parameterDatabase.reset();
    store.reset();
    cancelPendingUpdate();
}

void WembrikProcessor::beginTeardown()
{
    if (teardownAccess == nullptr)
        teardownAccess = std::make_unique<ScopedMessageThreadAccess>();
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
juce::ValueTree WembrikProcessor::getCurrentNode() const
{
    // Not the binding's node: while "/current" is replaced, the binding follows the new
    // node only after the store's listeners have run.
    return store->getStore().getChildWithName (currentStateType);
}

void WembrikProcessor::refreshSavedState()
{
    if (! savedStateStale.exchange (false))
        return;

    auto copy = getCurrentNode().createCopy();
    ObjectNodes used;

    if (copy.isValid())
        convertObjects (copy, savedObjectNodes, used);

    savedObjectNodes = std::move (used);

    {
        const juce::SpinLock::ScopedLockType sl (savedStateLock);
        std::swap (savedState, copy);
    }
}

std::unique_ptr<juce::XmlElement> WembrikProcessor::createStateXml()
{
    std::unique_ptr<juce::XmlElement> xml;
    juce::ValueTree pending;

    {
        // The restored tree itself never changes: its apply works on a copy.
        const juce::ScopedLock sl (pendingStateLock);
        pending = pendingState;
    }

    if (pending.isValid())
    {
        xml = pending.createXml();
    }
    else
    {
        // Only the message thread (or one holding its lock) can see "/current" as it is.
        if (juce::MessageManager::existsAndIsLockedByCurrentThread())
            refreshSavedState();

        juce::ValueTree saved;

        {
            const juce::SpinLock::ScopedLockType sl (savedStateLock);
            saved = savedState;
        }

        xml = saved.createXml();
    }

    if (xml != nullptr)
        parameterDatabase->writeCurrentValuesInto (*xml);

    return xml;
}

void WembrikProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = createStateXml())
        copyXmlToBinary (*xml, destData);
}

void WembrikProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Counted as coming before the parse, which a large state (an impulse response) makes
    // long: the message thread may meanwhile decide whether a restore is on its way.
    {
        const juce::ScopedLock sl (pendingStateLock);
        ++restoresInProgress;
    }

    WMK_TRACE ("** Host called setStateInformation()");

    if (! queueRestoredState (data, sizeInBytes))
    {
        {
            const juce::ScopedLock sl (pendingStateLock);
            --restoresInProgress;
        }

        restoreDiscarded();
    }
}

bool WembrikProcessor::queueRestoredState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return false;

    auto* bytes = static_cast<const juce::uint8*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return false;

    // As JUCE reads it: a signed length, cut to the bytes that are really there.
    const auto claimed = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (claimed <= 0)
        return false;

    const auto length = juce::jmin (sizeInBytes - 8, claimed);

    auto xml = parseXmlSafely (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), length));

    if (xml == nullptr || targetRegistry.find (pluginPresetsTag) == nullptr)
        return false;

    // Objects are rebuilt on the message thread, inside the job: a sample made here
    // would race the garbage collector's pass.
    auto state = juce::ValueTree::fromXml (*xml);

    if (! state.hasType (currentStateType))
        return false;

    if (! asyncQueue.isValid())
        return false;

    {
        const juce::ScopedLock sl (pendingStateLock);

        // Restores may come faster than the message thread applies them. With the queue
        // full the newest is still applied, after those queued before it.
        pendingStateQueued = asyncQueue.pushStateApply<&WembrikProcessor::applyRestoredState> (*this, state);
        pendingState = state;
        --restoresInProgress;

        // A host reads its parameters straight after this call, long before the message
        // thread applies the tree; the apply then writes these same values.
        parameterDatabase->setValuesFromRestoredState (state);
    }

    triggerAsyncUpdate();
    return true;
}

void WembrikProcessor::handleAsyncUpdate()
{
    asyncQueue.drain();

    juce::ValueTree unqueued;

    {
        const juce::ScopedLock sl (pendingStateLock);

        if (pendingState.isValid() && ! pendingStateQueued)
            unqueued = pendingState;
    }

    if (unqueued.isValid())
        applyRestoredState (unqueued);

    refreshSavedState();
}

void WembrikProcessor::applyRestoredState (juce::ValueTree& restored)
{
    // Worked on as a copy: until it is in place and copied for saving, a save on another
    // thread still reads the restored tree itself.
    auto state = restored.createCopy();

    // The host holds this restore's parameters, or a newer one's, or its own changes
    // since: the tree takes those, and the apply tells the host nothing. A restore that
    // arrives meanwhile is applied after this one, whole; until then the 50 ms tick
    // brings the tree to its values, and the host reads them at once.
    parameterDatabase->writeCurrentValuesInto (state);

    restoreObjects (state);
    stripObjectNodes (state);

    if (auto* target = targetRegistry.find (pluginPresetsTag))
    {
        parameterDatabase->setApplyingRestore (true);
        target->applyState (state);
        parameterDatabase->setApplyingRestore (false);
    }

    savedStateStale = true;
    refreshSavedState();

    {
        const juce::ScopedLock sl (pendingStateLock);

        if (pendingState == restored)
            pendingState = {};
    }

    restoredStateApplied();
}

bool WembrikProcessor::hasPendingRestore() const
{
    const juce::ScopedLock sl (pendingStateLock);
    return restoresInProgress > 0 || pendingState.isValid();
}

} // namespace wmk

#pragma once

#include "wmk_plugin/interthread/legacy_host_parameters.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <bitset>
#include <memory>

namespace wmk
{

/** The skew itself when it is a positive finite number, else 1. */
float usableSkew (float skew) noexcept;

/** One host parameter's description: range, default and skew in plain units.
    Made by the product definition; immutable afterwards, so any thread may read it.
*/
class ParameterRepresentation : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterRepresentation>;

    ParameterRepresentation (int index, const juce::String& name, const juce::String& units,
                             float start, float end, float defaultValue, float skew);
    ~ParameterRepresentation() override = default;

    /** The value's decimal text followed by the units. */
    virtual juce::String getText (float value) const;

    /** Plain value to the host's 0..1: ((v - start) / range) ^ skew, 0 at or below start.
        A zero range gives 0 (never NaN).
    */
    float normalise (float plainValue) const noexcept;

    /** The host's 0..1 to a plain value: start + range * n ^ (1 / skew). */
    float denormalise (float normalisedValue) const noexcept;

    /** The plain value limited to [start, end]; non-finite values give start. */
    float clamp (float plainValue) const noexcept;

    const int index;
    const juce::String name, units;
    const float start, end, defaultValue, skew, range;
};

/** The representation held by "parameter_info/<index>[info]" under root, or null.
    Creates the "parameter_info" and index nodes (empty) when they are missing.
*/
ParameterRepresentation::Ptr getRepresentation (juce::ValueTree root, int index);

/** Creates "current/params/<index>/metadata" and ".../value" under root as needed and
    fills "max", "min", "skew", "name" and "value" where they do not exist yet.
*/
void writeParameterState (juce::ValueTree root, const ParameterRepresentation& representation);

//==============================================================================
/** What the processor's host-parameter notifier holds: the processor and the touches
    in progress per parameter. A control pressed on a parameter begins and ends a touch
    here (touches may nest: a slider's double-click return runs inside its press). The
    host hears a begin only when the first change of the touch reaches it, and the end
    only for a touch that began, so a press that changes nothing sends nothing.
    Message thread.
*/
class HostParameterNotifier
{
public:
    static constexpr int maxParameters = 32;

    explicit HostParameterNotifier (juce::AudioProcessor& p) noexcept : processor (p) {}

    void beginGesture (int index);
    void endGesture (int index);
    bool isGestureActive (int index) const noexcept;

    /** Before a change of a touched parameter goes to the host: opens the host's gesture
        on the touch's first change. */
    void changeStarting (int index);

    juce::AudioProcessor& getProcessor() const noexcept   { return processor; }

private:
    static bool isValidIndex (int index) noexcept   { return index >= 0 && index < maxParameters; }

    juce::AudioProcessor& processor;
    std::array<int, maxParameters> touches {};
    std::bitset<maxParameters> hostGestures;

    JUCE_DECLARE_NON_COPYABLE (HostParameterNotifier)
};

//==============================================================================
/** One entry of the parameter value array that the sub-processor receives. */
struct ParameterEntry
{
    ParameterRepresentation::Ptr representation;
    std::atomic<float>* target = nullptr;   // the plain value the audio code follows
    float smoothed = 0.0f;                  // owned by the sub-processor's smoothing
    float current = 0.0f;
};

/** Keeps the three host parameters, their plain values and the state tree
    ("/current/params/<index>/value[value]") in step.

    Host calls (setParameter, getParameter, names, defaults, texts) may come on any
    thread and only touch atomics and immutable representations: no lock, no allocation
    in setParameter. Host changes reach the tree from a 50 ms timer without being echoed
    back; tree changes reach the host as a gesture unless a control holds one. Indices
    outside 0..2 are ignored. Everything else runs on the message thread.
*/
class PluginParameterDatabase : private juce::Timer,
                                private juce::ValueTree::Listener
{
public:
    static constexpr int numParameters = 3;

    /** Builds the three parameters from the representations under storeRoot's
        "parameter_info" and the values under its "current/params".
    */
    PluginParameterDatabase (HostParameterNotifier& notifier, juce::ValueTree storeRoot, juce::AudioProcessor& processor);
    ~PluginParameterDatabase() override;

    //==============================================================================
    int getNumParameters() const noexcept   { return numParameters; }
    juce::String getParameterName (int index) const;
    float getParameter (int index) const noexcept;
    void setParameter (int index, float normalisedValue) noexcept;
    float getParameterDefaultValue (int index) const noexcept;
    juce::String getParameterText (int index, int maximumStringLength) const;

    //==============================================================================
    /** Sends every parameter's tree value (clamped) to the host. */
    void syncFromTree();

    /** Called inside a replacement of "/current" (a preset, a restored host state):
        recreates missing parameter nodes with their defaults and sends the new values
        to the host before the next tick could write the old host values over them.
    */
    void currentStateReplaced();

    /** Sets the plain values at once to those that applying the restored "/current" tree
        will give later on the message thread: each parameter's tree value clamped to its
        range, or its default where the tree has none. Touches only the atomics and the
        host is not notified, so it may run on any host thread; the 50 ms tick then
        writes these values into the old tree, so it cannot move them back.
    */
    void setValuesFromRestoredState (const juce::ValueTree& current);

    /** Writes every parameter's current plain value into a restored "/current" about to
        be applied (message thread). The host read the restored values when it restored,
        or those of a newer restore, and a change it made since is newer still: what it
        holds now is what the tree takes. Parameters without a definition are written
        only where the tree has their node.
    */
    void writeCurrentValuesInto (juce::ValueTree& restoredCurrent) const;

    /** While a restored state is applied nothing is sent to the host: it already holds
        every value the apply gives the tree, and anything else would be older than a
        restore or a change of its own (message thread). */
    void setApplyingRestore (bool isApplying) noexcept;

    /** Writes every parameter's current plain value into a saved "/current" (its
        "params/<index>/value" elements), so that a save carries what the host last set
        even before the tick has copied it into the tree. Any thread.
    */
    void writeCurrentValuesInto (juce::XmlElement& savedCurrent) const;

    /** Copies host changes into the tree; normally run by the 50 ms timer. */
    void timerCallback() override;

    /** The array handed to the sub-processor. */
    ParameterEntry* getEntries() noexcept   { return entries.data(); }

    const ParameterRepresentation& getRepresentation (int index) const noexcept;

    /** The current plain value (for tests and the audio code's entries). */
    float getPlainValue (int index) const noexcept;

private:
    static bool isValidIndex (int index) noexcept   { return index >= 0 && index < numParameters; }

    juce::ValueTree getParamsNode() const;
    juce::ValueTree getValueNode (int index) const;
    float readTreeValue (int index) const;
    void treeValueChanged (juce::ValueTree& tree, const juce::Identifier& property);

    // The whole store is watched, so "/current" being replaced needs no re-binding.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override  { treeValueChanged (tree, property); }
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override;
    void sendToHost (int index, float plainValue, bool asGesture);

    HostParameterNotifier& notifier;
    const juce::Identifier valueId { "value" };
    bool hostSyncEnabled = true;
    bool applyingRestore = false;
    juce::CriticalSection lock;
    juce::ValueTree storeRoot;
    juce::AudioProcessor& processor;
    std::array<ParameterEntry, numParameters> entries;
    std::array<ParameterRepresentation::Ptr, numParameters> representations;
    std::array<bool, numParameters> defined {};   // false: "Unused Parameter"
    std::array<std::atomic<float>, numParameters> values {};
    std::array<std::atomic<float>, numParameters> hostValues {};

    // The thread on which the plug-in is telling the host of a change: JUCE calls
    // setParameter back on it, and that echo is no change made by the host.
    std::atomic<juce::Thread::ThreadID> threadTellingHost { nullptr };

    JUCE_DECLARE_NON_COPYABLE (PluginParameterDatabase)
};

} // namespace wmk

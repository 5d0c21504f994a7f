#pragma once

#include "wmk_core/objects/garbage_collector.h"
#include "wmk_plugin/interthread/CommandFifo.h"
#include "wmk_plugin/store/value_tree_fixation.h"

#include <vector>

namespace wmk
{

/** One deep copy of a value tree, deleted only on the message thread. */
class ValueTreeCopy : public GarbageCollectedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ValueTreeCopy>;

    explicit ValueTreeCopy (const juce::ValueTree& source) : tree (source.createCopy()) {}

    juce::ValueTree tree;
};

//==============================================================================
/** The audio thread's own copy of "/current", kept current through the audio-bound
    queue (queue 1).

    A change of a number or bool property that the copy already holds travels as a
    property record and is applied to the copy in place. Anything else (a node
    added, removed or reordered, a new property, a text or object value, the state
    replaced by a preset, a record the full queue refused) makes the next 25 ms tick
    build a complete copy and hand it over in a swap record; a refused swap is
    retried at the next tick. The audio thread never allocates, copies or deletes a
    tree: released copies go to the garbage collector.

    Everything but getAudioTree(), getAudioCopy() and the record actions runs on the
    message thread; the message thread never reads a copy once it has been posted.
    Queued records name this object, so the owner drains or discards the queue
    before destroying it.
*/
class CriticalThreadValueTree : private juce::Timer
{
public:
    static constexpr int tickIntervalMs = 25;

    /** Binds "/current" through the path, posts a first full copy at once and starts
        the tick. The queue is not owned and must outlive this object. */
    CriticalThreadValueTree (const ValueTreePath& currentPath, CommandFifo& audioBoundQueue);
    ~CriticalThreadValueTree() override;

    /** Audio thread only: the copy in use (an empty "null" tree before the first
        copy arrives). Valid until the audio thread next drains the queue. */
    const juce::ValueTree& getAudioTree() const noexcept   { return current->tree; }

    /** Audio thread only: the copy object in use. */
    ValueTreeCopy* getAudioCopy() const noexcept            { return current.get(); }

    /** Whether a full copy waits for the next tick. */
    bool isFullCopyPending() const noexcept                 { return needsFullCopy; }

    /** Posts a full copy when one is needed; the 25 ms timer calls this. */
    void timerCallback() override;

private:
    struct MirroredNode
    {
        juce::ValueTree source, copy;
        juce::Array<juce::Identifier> numericProperties;   // number or bool when copied
    };

    static bool isMirrorable (const juce::var& value) noexcept;
    static void pairNodes (const juce::ValueTree& source, const juce::ValueTree& copy, std::vector<MirroredNode>& map);

    void mirrorPropertyChange (juce::ValueTree& tree, const juce::Identifier& property);
    bool postFullCopy();

    // Audio thread: the actions of the two record kinds.
    void applyPropertyChange (juce::ValueTree& copyNode, const juce::Identifier& name, const juce::var& value) noexcept;
    void applySwap (ValueTreeCopy::Ptr& newCopy) noexcept;

    ValueTreeCopy::Ptr current;
    std::vector<MirroredNode> nodeMap;
    CommandFifo& queue;
    ValueTreeFixation source;
    bool needsFullCopy = false;

    JUCE_DECLARE_NON_COPYABLE (CriticalThreadValueTree)
};

} // namespace wmk

#include "wmk_plugin/interthread/critical_thread_value_tree.h"

namespace wmk
{

CriticalThreadValueTree::CriticalThreadValueTree (const ValueTreePath& currentPath, CommandFifo& audioBoundQueue)
    : current (new ValueTreeCopy (juce::ValueTree ("null"))),
      queue (audioBoundQueue),
      source (currentPath)
{
    source.addPropertyListener ([this] (juce::ValueTree& tree, const juce::Identifier& property)
                                { mirrorPropertyChange (tree, property); });
    source.addChildAddedListener ([this] (juce::ValueTree&, juce::ValueTree&) { needsFullCopy = true; });
    source.addChildRemovedListener ([this] (juce::ValueTree&, juce::ValueTree&) { needsFullCopy = true; });
    source.addOrderListener ([this] (juce::ValueTree&) { needsFullCopy = true; });
    source.addReboundListener ([this] { needsFullCopy = true; });

    needsFullCopy = ! postFullCopy();
    startTimer (tickIntervalMs);
}

CriticalThreadValueTree::~CriticalThreadValueTree()
{
    stopTimer();
}

void CriticalThreadValueTree::timerCallback()
{
    if (needsFullCopy && postFullCopy())
        needsFullCopy = false;
}

bool CriticalThreadValueTree::isMirrorable (const juce::var& value) noexcept
{
    // Numbers and bools live inside the var: nothing the audio thread drops can free memory.
    return value.isInt() || value.isInt64() || value.isDouble() || value.isBool();
}

void CriticalThreadValueTree::pairNodes (const juce::ValueTree& sourceNode, const juce::ValueTree& copyNode,
                                         std::vector<MirroredNode>& map)
{
    for (int i = 0; i < sourceNode.getNumChildren(); ++i)
        pairNodes (sourceNode.getChild (i), copyNode.getChild (i), map);

    MirroredNode entry { sourceNode, copyNode, {} };

    for (int i = 0; i < sourceNode.getNumProperties(); ++i)
    {
        const auto name = sourceNode.getPropertyName (i);

        if (isMirrorable (sourceNode.getProperty (name)))
            entry.numericProperties.add (name);
    }

    map.push_back (std::move (entry));
}

void CriticalThreadValueTree::mirrorPropertyChange (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (needsFullCopy)
        return;

    // Decided from what was recorded at copy time, never by reading the copy, which
    // the audio thread may be writing.
    const auto entry = std::find_if (nodeMap.begin(), nodeMap.end(),
                                     [&tree] (const MirroredNode& n) { return n.source == tree; });
    const auto& value = tree.getProperty (property);

    if (entry == nodeMap.end() || ! entry->numericProperties.contains (property) || ! isMirrorable (value))
    {
        needsFullCopy = true;
        return;
    }

    if (! queue.pushPropertyChange<&CriticalThreadValueTree::applyPropertyChange> (*this, entry->copy, property, value))
        needsFullCopy = true;   // the copy would stay wrong until the next structural change
}

bool CriticalThreadValueTree::postFullCopy()
{
    const auto& sourceNode = source.getNode();
    ValueTreeCopy::Ptr copy (new ValueTreeCopy (sourceNode.isValid() ? sourceNode : juce::ValueTree ("null")));

    std::vector<MirroredNode> newMap;
    if (sourceNode.isValid())
        pairNodes (sourceNode, copy->tree, newMap);

    // Property records must name nodes of a copy the audio thread will actually get,
    // so the map is only adopted once the swap is queued.
    if (! queue.pushSwap<&CriticalThreadValueTree::applySwap> (*this, copy))
        return false;

    nodeMap = std::move (newMap);
    return true;
}

void CriticalThreadValueTree::applyPropertyChange (juce::ValueTree& copyNode, const juce::Identifier& name,
                                                   const juce::var& value) noexcept
{
    // The copy has no listeners and the property exists, so this neither notifies
    // anyone nor allocates.
    copyNode.setProperty (name, value, nullptr);
}

void CriticalThreadValueTree::applySwap (ValueTreeCopy::Ptr& newCopy) noexcept
{
    // The collector still holds the old copy, so this release cannot delete it here.
    current = newCopy;
}

} // namespace wmk

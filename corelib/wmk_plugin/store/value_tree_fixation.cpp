/*
 * ActionsQueue collects calls and runs them when the process-wide SharedFlag broadcasts that it is
 * enabled again. replaceNode disables the flag around a node swap, so queued calls wait until the
 * swap and its callback are done. ValueTreeFixation holds the node a ValueTreePath names, creating
 * it when missing. It forwards that node's tree events to callback lists, with property changes
 * filtered to the bound property, and resolves the path again when the node's parent changes.
 */
#include "wmk_plugin/store/value_tree_fixation.h"

namespace wmk
{

//==============================================================================
ActionsQueue::SharedFlag& ActionsQueue::SharedFlag::getInstance()
{
    // Created on first use and shared by every queue.
    static SharedFlag flag;
    return flag;
}

void ActionsQueue::SharedFlag::enable()
{
    jassert (disabledCount > 0);

    // Disables nest by count and only the last enable broadcasts; an enable that is not matched
    // asserts and is otherwise ignored.
    if (disabledCount > 0 && --disabledCount == 0)
        sendChangeMessage();
}

//==============================================================================
ActionsQueue::ActionsQueue()
{
    SharedFlag::getInstance().addChangeListener (this);
}

ActionsQueue::~ActionsQueue()
{
    SharedFlag::getInstance().removeChangeListener (this);
    // Clearing the master reference nulls every WeakReference to this queue, which runPending
    // checks after each call.
    masterReference.clear();
}

void ActionsQueue::add (std::function<void()> call)
{
    pending.push_back ({ std::move (call) });
}

void ActionsQueue::runPending()
{
    // The calls run from a local list: a call may queue more (they wait for the next
    // broadcast) or destroy this queue together with its owner.
    auto items = std::move (pending);
    // The moved-from vector is cleared so later adds start from an empty list.
    pending.clear();
    const juce::WeakReference<ActionsQueue> self (this);

    for (auto& item : items)
    {
        // A previous call destroyed this queue; the remaining calls are dropped.
        if (self == nullptr)
            return;

        item.call();
    }
}

void ActionsQueue::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The broadcast arrives asynchronously, so a new disable may have come in between; in that
    // case the calls wait for the next broadcast.
    if (SharedFlag::getInstance().isEnabled())
        runPending();
}

//==============================================================================
ValueTreeFixation::ValueTreeFixation (const juce::String& pathText, const juce::ValueTree& root)
    : ValueTreeFixation (ValueTreePath (pathText, root))
{
}

ValueTreeFixation::ValueTreeFixation (const ValueTreePath& p)
    : path (p)
{
    reattach();
}

ValueTreeFixation::~ValueTreeFixation()
{
    node.removeListener (this);
}

void ValueTreeFixation::reattach()
{
    // Assigning moves this listener's registration to the new node.
    node = path.resolveCreating();

    // resolveCreating may still give an invalid node, which then has no listener.
    if (node.isValid())
        node.addListener (this);
}

bool ValueTreeFixation::attach()
{
    // Unlike reattach this never creates, so a missing node returns false.
    node = path.resolveExisting();

    if (node.isValid())
        node.addListener (this);

    return node.isValid();
}

void ValueTreeFixation::setValue (const juce::var& value)
{
    const auto property = path.getPropertyName();

    if (node.isValid() && ! property.isNull())
        node.setProperty (property, value, nullptr);
}

juce::var ValueTreeFixation::findProperty (const juce::Identifier& name) const
{
    return node.isValid() && ! name.isNull() ? node.getProperty (name) : juce::var();
}

bool ValueTreeFixation::replaceNode (juce::ValueTree newTree, std::function<void()> callback)
{
    auto parent = node.getParent();

    // Refuses a node with no parent, an invalid replacement, one already inside a tree, or the
    // same node.
    if (! parent.isValid() || ! newTree.isValid() || newTree.getParent().isValid() || newTree == node)
        return false;

    auto& flag = ActionsQueue::SharedFlag::getInstance();
    flag.disable();

    // Deferral must be switched on again even if the callback throws.
    struct Reenable
    {
        ActionsQueue::SharedFlag& f;
        ~Reenable() { f.enable(); }
    } reenable { flag };

    const auto oldNode = node;
    // The new tree goes in before the old one leaves and ends up last among the parent's children.
    // Removing the old node reaches this fixation through valueTreeParentChanged, which resolves
    // the path again.
    parent.appendChild (newTree, nullptr);
    parent.removeChild (oldNode, nullptr);

    if (callback)
        callback();

    return true;
}

//==============================================================================
void ValueTreeFixation::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    const auto bound = path.getPropertyName();

    // A path with no property name forwards every property change of the node.
    if (bound.isNull() || bound == property)
        propertyChanged.call (tree, property);
}

void ValueTreeFixation::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    childAdded.call (parent, child);
}

void ValueTreeFixation::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    childRemoved.call (parent, child);
}

void ValueTreeFixation::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    orderChanged.call (parent);
}

void ValueTreeFixation::valueTreeParentChanged (juce::ValueTree&)
{
    // The node is resolved again before rebound runs, so its listeners see the new node.
    reattach();
    rebound.call();
}

} // namespace wmk

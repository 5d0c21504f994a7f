#pragma once

#include "wmk_plugin/store/value_tree_path.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <memory>
#include <tuple>

namespace wmk
{

/** Calls held back while a node of the state is being replaced, run later in order.

    All queues listen to one process-wide deferral switch (SharedFlag). While the
    switch is off, callback lists put their calls here instead of making them; when
    it is switched on again, the switch's asynchronous change message makes every
    queue run what it holds. Message thread only.
*/
class ActionsQueue : private juce::ChangeListener
{
public:
    /** The process-wide deferral switch. It counts nested disable() calls, so a
        replacement made inside another replacement's callback does not switch
        deferral off early; the change message goes out when the count returns to 0.
    */
    class SharedFlag : public juce::ChangeBroadcaster
    {
    public:
        static SharedFlag& getInstance();

        bool isEnabled() const noexcept   { return disabledCount == 0; }
        void disable() noexcept           { ++disabledCount; }
        void enable();

    private:
        SharedFlag() = default;
        int disabledCount = 0;
    };

    /** One held-back call: a callback list and copies of its arguments. */
    struct QueueItem
    {
        std::function<void()> call;
    };

    ActionsQueue();
    ~ActionsQueue() override;

    void add (std::function<void()> call);

    /** Runs and removes the queued calls; used when the switch broadcasts. */
    void runPending();

    int getNumPending() const noexcept   { return (int) pending.size(); }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    std::deque<QueueItem> pending;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ActionsQueue)
    JUCE_DECLARE_NON_COPYABLE (ActionsQueue)
};

//==============================================================================
/** A list of callbacks of one signature, called in registration order, or held back
    in its queue while the deferral switch is off. Message thread only.
*/
template <typename... Args>
class Actions
{
public:
    using Callback = std::function<void (Args...)>;

    Actions() = default;
    ~Actions()   { *alive = false; }

    void add (Callback callback)   { callbacks.push_back (std::move (callback)); }
    int size() const noexcept      { return (int) callbacks.size(); }

    void call (Args... args)
    {
        if (! ActionsQueue::SharedFlag::getInstance().isEnabled())
        {
            queue.add ([this, saved = std::make_tuple (std::decay_t<Args> (args)...)]() mutable
                       {
                           std::apply ([this] (auto&... a) { call (a...); }, saved);
                       });
            return;
        }

        // A callback may destroy the object owning this list; stop calling then.
        const auto token = alive;

        for (size_t i = 0; i < callbacks.size(); ++i)
        {
            auto callback = callbacks[i];
            callback (args...);

            if (! *token)
                return;
        }
    }

private:
    std::vector<Callback> callbacks;
    ActionsQueue queue;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (Actions)
};

//==============================================================================
/** Binds a value-tree path and follows it.

    Resolves the path (creating what is missing), listens to the node it found and
    to everything below it, and when that node leaves the tree (a preset replacing
    "/current") resolves the path again and carries on with the new node, then calls
    its re-bound callbacks. A fixation whose path names a property passes on only
    changes of that property; one without passes on every property change below it.
    Message thread only.
*/
class ValueTreeFixation : private juce::ValueTree::Listener
{
public:
    using TreePairCallback = std::function<void (juce::ValueTree&, juce::ValueTree&)>;
    using TreeCallback = std::function<void (juce::ValueTree&)>;
    using PropertyCallback = std::function<void (juce::ValueTree&, const juce::Identifier&)>;
    using ReboundCallback = std::function<void()>;

    ValueTreeFixation (const juce::String& pathText, const juce::ValueTree& root);
    explicit ValueTreeFixation (const ValueTreePath& path);
    ~ValueTreeFixation() override;

    /** Binds to the path's node, creating it when missing. */
    void reattach();

    /** Binds to the path's node only when it exists; returns whether it does. */
    bool attach();

    /** Sets the path's property on the bound node, without undo; nothing when unbound. */
    void setValue (const juce::var& value);

    /** A property of the bound node; void when unbound or missing. */
    juce::var findProperty (const juce::Identifier& name) const;

    ValueTreePath getPath() const                   { return path; }
    const juce::ValueTree& getNode() const noexcept { return node; }
    juce::ValueTree getNodeCopy() const             { return node.createCopy(); }

    void addPropertyListener (PropertyCallback callback)     { propertyChanged.add (std::move (callback)); }
    void addChildAddedListener (TreePairCallback callback)   { childAdded.add (std::move (callback)); }
    void addChildRemovedListener (TreePairCallback callback) { childRemoved.add (std::move (callback)); }
    void addOrderListener (TreeCallback callback)            { orderChanged.add (std::move (callback)); }
    void addReboundListener (ReboundCallback callback)       { rebound.add (std::move (callback)); }

    /** Puts newTree in the bound node's place in its parent.

        Callbacks of every fixation are held back until the whole replacement is done
        and the callback has run; they then run once, asynchronously. Returns false,
        dropping the callback uncalled and changing nothing, when the bound node has
        no parent, or newTree is invalid or already part of a tree.
    */
    bool replaceNode (juce::ValueTree newTree, std::function<void()> callback);

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override;

    ValueTreePath path;
    juce::ValueTree node;
    Actions<juce::ValueTree&, juce::ValueTree&> childAdded;
    Actions<juce::ValueTree&, juce::ValueTree&> childRemoved;
    Actions<juce::ValueTree&> orderChanged;
    Actions<juce::ValueTree&, const juce::Identifier&> propertyChanged;
    Actions<> rebound;

    JUCE_DECLARE_NON_COPYABLE (ValueTreeFixation)
};

} // namespace wmk

#pragma once

#include "wmk_plugin/store/value_tree_fixation.h"

namespace wmk
{

/** The state watchers of one component: callbacks bound to paths that keep
    following their node when a preset replaces the state. Message thread only.
*/
class ValueWatchers
{
public:
    using ValueCallback = std::function<void (const juce::var&)>;
    using TreeCallback = std::function<void()>;

    ValueWatchers() = default;

    /** Calls the callback with the property's value whenever that property of the
        bound node changes, and after re-binding. Other properties and other nodes
        below it are ignored. Returns false, keeping nothing, when the path resolves
        to no node.
    */
    bool watchValue (const ValueTreePath& path, ValueCallback callback);

    /** Calls the callback on any change in the bound subtree (children added,
        removed or reordered, property changes) and after re-binding. Returns false,
        keeping nothing, when the path resolves to no node.
    */
    bool watchTree (const ValueTreePath& path, TreeCallback callback);

    /** Calls every tree watcher once, then every value watcher once with its current
        value, each in creation order; components do this after attaching so that
        they show the stored state.
    */
    void refreshAll();

    int getNumValueWatchers() const noexcept   { return values.size(); }
    int getNumTreeWatchers() const noexcept    { return trees.size(); }

private:
    struct ValueWatcher
    {
        ValueCallback callback;
        juce::Identifier property;
        std::unique_ptr<ValueTreeFixation> fixation;

        void notify() const   { callback (fixation->findProperty (property)); }
    };

    struct TreeWatcher
    {
        TreeCallback callback;
        std::unique_ptr<ValueTreeFixation> fixation;
    };

    static std::unique_ptr<ValueTreeFixation> makeFixation (const ValueTreePath& path);

    juce::OwnedArray<ValueWatcher> values;
    juce::OwnedArray<TreeWatcher> trees;

    JUCE_DECLARE_NON_COPYABLE (ValueWatchers)
};

} // namespace wmk

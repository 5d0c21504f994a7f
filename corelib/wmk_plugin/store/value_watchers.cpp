/*
 * Builds the watchers held by ValueWatchers: each wraps a ValueTreeFixation for its path, and its
 * callbacks are registered on that fixation's lists, so they keep firing after the fixation
 * re-binds. The arrays own the watchers and each watcher owns its fixation, which holds the
 * lambdas capturing the watcher pointer, so those lambdas go with the watcher.
 */
#include "wmk_plugin/store/value_watchers.h"

namespace wmk
{

std::unique_ptr<ValueTreeFixation> ValueWatchers::makeFixation (const ValueTreePath& path)
{
    auto fixation = std::make_unique<ValueTreeFixation> (path);

    // A fixation that comes out unbound gets one attach() attempt; without a node the caller
    // stores nothing.
    if (! fixation->getNode().isValid() && ! fixation->attach())
        return {};

    return fixation;
}

bool ValueWatchers::watchValue (const ValueTreePath& path, ValueCallback callback)
{
    auto fixation = makeFixation (path);

    if (fixation == nullptr || ! callback)
        return false;

    auto* watcher = values.add (new ValueWatcher { std::move (callback), path.getPropertyName(), std::move (fixation) });

    watcher->fixation->addPropertyListener ([watcher] (juce::ValueTree& tree, const juce::Identifier& property)
    {
        // The fixation reports property changes from anywhere below its node; this keeps only the
        // watched property of the node itself.
        if (tree == watcher->fixation->getNode() && property == watcher->property)
            watcher->notify();
    });

    watcher->fixation->addReboundListener ([watcher] { watcher->notify(); });
    return true;
}

bool ValueWatchers::watchTree (const ValueTreePath& path, TreeCallback callback)
{
    auto fixation = makeFixation (path);

    if (fixation == nullptr || ! callback)
        return false;

    auto* watcher = trees.add (new TreeWatcher { std::move (callback), std::move (fixation) });
    auto& f = *watcher->fixation;

    f.addChildAddedListener ([watcher] (juce::ValueTree&, juce::ValueTree&) { watcher->callback(); });
    f.addChildRemovedListener ([watcher] (juce::ValueTree&, juce::ValueTree&) { watcher->callback(); });
    f.addOrderListener ([watcher] (juce::ValueTree&) { watcher->callback(); });
    f.addPropertyListener ([watcher] (juce::ValueTree&, const juce::Identifier&) { watcher->callback(); });
    f.addReboundListener ([watcher] { watcher->callback(); });
    return true;
}

void ValueWatchers::refreshAll()
{
    for (int i = 0; i < trees.size(); ++i)
        trees.getUnchecked (i)->callback();

    for (int i = 0; i < values.size(); ++i)
        values.getUnchecked (i)->notify();
}

} // namespace wmk

/*
 * Maps a component's attribute to a property in the store. The binding text comes from the
 * definition node's "attributes/<attribute>[binding]". It is parsed as a ValueTreePath against the
 * store root and turned into a node by a ValueTreeFixation, which creates missing nodes. Each
 * read, write or notification resolves the path again through resolveNode. subscribe instead hands
 * the path to the shared watchers.
 */
#include "wmk_plugin/store/value_binding.h"

namespace wmk
{

ValueBinding::ValueBinding (const juce::ValueTree& definitionNode, const juce::ValueTree& storeRoot, ValueWatchers& w)
    : definition (definitionNode), root (storeRoot), watchers (w)
{
}

juce::String ValueBinding::getBinding (const juce::String& attribute) const
{
    if (attribute.isEmpty())
        return {};

    // A missing "attributes" child or attribute gives invalid trees whose property is void, which
    // turns into an empty string.
    return definition.getChildWithName ("attributes")
                     .getChildWithName (attribute)
                     .getProperty ("binding")
                     .toString();
}

bool ValueBinding::resolveNode (const juce::String& attribute, juce::ValueTree& node, juce::Identifier& property) const
{
    const ValueTreePath path (getBinding (attribute), root);
    property = path.getPropertyName();

    // On an invalid path or a path naming no property, false is returned before any node is
    // created, and node is left unchanged.
    if (! path.valid || property.isNull())
        return false;

    // The fixation is local, so only the node it resolved outlives this call.
    ValueTreeFixation fixation (path);
    node = fixation.getNode();
    return node.isValid();
}

bool ValueBinding::resolve (juce::Value& value, const juce::String& attribute) const
{
    juce::ValueTree node;
    juce::Identifier property;

    if (! resolveNode (attribute, node, property))
        return false;

    value.referTo (node.getPropertyAsValue (property, nullptr));
    return true;
}

juce::var ValueBinding::getValue (const juce::String& attribute) const
{
    juce::ValueTree node;
    juce::Identifier property;
    return resolveNode (attribute, node, property) ? node.getProperty (property) : juce::var();
}

bool ValueBinding::isBound (const juce::String& attribute) const
{
    juce::ValueTree node;
    juce::Identifier property;
    return resolveNode (attribute, node, property);
}

void ValueBinding::setValue (const juce::String& attribute, const juce::var& value)
{
    juce::ValueTree node;
    juce::Identifier property;

    if (resolveNode (attribute, node, property))
        node.setProperty (property, value, nullptr);
}

void ValueBinding::notifyListeners (const juce::String& attribute)
{
    juce::ValueTree node;
    juce::Identifier property;

    // Fires even when the stored value did not change.
    if (resolveNode (attribute, node, property))
        node.sendPropertyChangeMessage (property);
}

bool ValueBinding::subscribe (const juce::String& attribute, ValueWatchers::ValueCallback callback)
{
    const auto binding = getBinding (attribute);

    if (binding.isEmpty())
        return false;

    // The result is whatever watchValue reports for the path.
    return watchers.watchValue (ValueTreePath (binding, root), std::move (callback));
}

} // namespace wmk

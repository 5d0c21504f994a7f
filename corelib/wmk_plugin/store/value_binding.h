#pragma once

#include "wmk_plugin/store/value_watchers.h"

namespace wmk
{

/** The binding operations of one definition-created component.

    An attribute of the component is bound to state when its definition node has
    "attributes/<attribute>[binding]" holding a path such as
    "/current/other/url[value]"; the path must begin with "/" and name a property.

    Reads resolve through a creating fixation: getValue() and isBound() create the
    bound node and a void property when they are missing, as setValue() does. Callers
    rely on a bound attribute existing in the store once it has been read.
    Message thread only.
*/
class ValueBinding
{
public:
    ValueBinding (const juce::ValueTree& definitionNode, const juce::ValueTree& storeRoot, ValueWatchers& watchers);

    /** The binding text of the attribute; empty when it has none. */
    juce::String getBinding (const juce::String& attribute) const;

    /** Points value at the bound property; returns false, leaving value alone, when
        the attribute is not bound to a valid path naming a property. */
    bool resolve (juce::Value& value, const juce::String& attribute) const;

    /** The bound value, or void when unbound. */
    juce::var getValue (const juce::String& attribute) const;

    bool isBound (const juce::String& attribute) const;

    /** Writes through the binding; nothing when unbound. */
    void setValue (const juce::String& attribute, const juce::var& value);

    /** Tells the bound property's listeners it changed, even when its value did not
        (JUCE ignores writes of an equal value); nothing when unbound. */
    void notifyListeners (const juce::String& attribute);

    /** Watches the bound property on the component's watchers; false when the
        attribute has no binding text or its path finds no node. */
    bool subscribe (const juce::String& attribute, ValueWatchers::ValueCallback callback);

private:
    /** The node and property the attribute is bound to, created when missing. */
    bool resolveNode (const juce::String& attribute, juce::ValueTree& node, juce::Identifier& property) const;

    juce::ValueTree definition, root;
    ValueWatchers& watchers;

    JUCE_DECLARE_NON_COPYABLE (ValueBinding)
};

} // namespace wmk

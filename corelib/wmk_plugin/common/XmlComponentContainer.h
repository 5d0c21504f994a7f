#pragma once

#include "wmk_plugin/common/XmlComponentInterface.h"

#include <memory>
#include <vector>

namespace wmk
{

class ConfigurationStore;

/** Builds the component tree of an editor from the store's definition and owns the
    items; they are deleted in reverse order of creation. An object whose type has no
    creator is skipped together with its nested objects (and logged). Message thread.
*/
class XmlComponentContainer
{
public:
    XmlComponentContainer() = default;
    ~XmlComponentContainer();

    void createChildren (ConfigurationStore& store, const ObjConfig& master, juce::Component& parent);

    const std::vector<std::unique_ptr<XmlComponentInterface>>& getItems() const noexcept  { return items; }

private:
    /** Builds one item under the component on top of parents and pushes it there;
        false for an unknown type.
    */
    bool createChild (const ObjConfig& master, const juce::String& path, juce::ValueTree node,
                      std::vector<juce::Component*>& parents);

    std::vector<std::unique_ptr<XmlComponentInterface>> items;

    JUCE_DECLARE_NON_COPYABLE (XmlComponentContainer)
};

} // namespace wmk

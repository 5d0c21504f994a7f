/*
 * Builds the component tree from the store's UI definition and owns every item it creates.
 * createChildren walks the definition with one callback on entering a node and one on leaving it,
 * keeping a stack of parent components. On entry, createChild asks the factory for an item,
 * attaches it under the top of that stack and pushes its component; on leave, the stack is popped.
 * A node whose type has no creator is logged and skipped with all of its nested nodes by counting
 * depth instead of pushing.
 */
#include "wmk_plugin/common/XmlComponentContainer.h"

#include "wmk_core/utils/error_reporter.h"
#include "wmk_plugin/common/XmlComponentFactory.h"
#include "wmk_plugin/store/ui_definition.h"

namespace wmk
{

XmlComponentContainer::~XmlComponentContainer()
{
    // Popping from the back destroys items newest first, so nested items go before the items that
    // hold them.
    while (! items.empty())
        items.pop_back();
}

void XmlComponentContainer::createChildren (ConfigurationStore& store, const ObjConfig& master, juce::Component& parent)
{
    std::vector<juce::Component*> parents { &parent };
    int skipDepth = 0;

    UiDefinition::forEachNode (UiDefinition::getDefinition (store),
        [&] (const juce::String& path, juce::ValueTree node)
        {
            // Inside a skipped object only the depth is counted, so that the pops on
            // leaving stay matched with the pushes.
            if (skipDepth > 0)
                ++skipDepth;
            else if (! createChild (master, path, node, parents))
                skipDepth = 1;
        },
        [&] (const juce::String&, juce::ValueTree)
        {
            // Leaving the skipped node itself brings the count back to zero without a pop, because
            // it never pushed. Example: skip gives 1, its child 2, the child leaves 1, the node
            // leaves 0.
            if (skipDepth > 0)
                --skipDepth;
            else if (! parents.empty())
                parents.pop_back();
        });
}

bool XmlComponentContainer::createChild (const ObjConfig& master, const juce::String& path, juce::ValueTree node,
                                         std::vector<juce::Component*>& parents)
{
    // Each item gets its own copy carrying its node and path; master stays unchanged for the next
    // node.
    auto config = master;
    config.definition = node;
    config.path = path;

    const auto type = node["type"].toString();
    std::unique_ptr<XmlComponentInterface> item (XmlComponentFactory::create (type, config));

    if (item == nullptr)
    {
        reportError (0, "1", "corelib/wmk_plugin/common/XmlComponentContainer", "Unknown component type: %s", type);
        return false;
    }

    // Read before the move, since item is empty afterwards.
    auto* component = item->getComponent();
    items.push_back (std::move (item));

    if (! parents.empty())
        items.back()->addToParent (parents.back());

    // A null component is pushed as well; addToParent then ignores the null parent, so that node's
    // children are created but left unattached.
    parents.push_back (component);
    return true;
}

} // namespace wmk

/*
 * Builds and reads the component nodes of the definition tree. Each UiDefinition either appends a
 * new "object" node with "attributes", "children" and "gui" children under a parent, or wraps an
 * existing node. Setters write placement, bindings and parameter links into those children, and
 * getters read them back, falling back to the declared-attribute catalogue for gui properties.
 * Binding operations go to a ValueBinding made over the node and the root of its tree, using
 * watchers the handle owns. Changes under "gui" run keyed callbacks, and static helpers walk the
 * tree, apply attribute defaults outside "/config" and find the root.
 */
#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/store/value_binding.h"
#include "wmk_plugin/store/value_watchers.h"
#include "wmk_plugin/interthread/parameters.h"

namespace wmk
{

namespace
{
    const juce::Identifier objectId ("object"), nodeNameId ("name"), typeId ("type");
    const juce::Identifier attributesId ("attributes"), childrenId ("children"), guiId ("gui");
    const juce::Identifier componentIdId ("component_id"), boundsId ("bounds"), visibleId ("visible");
    const juce::Identifier xId ("x"), yId ("y"), wId ("w"), hId ("h"), tooltipId ("tooltip"), textId ("text");
    const juce::Identifier bindingId ("binding"), defaultValueId ("defaultvalue");
    const juce::Identifier skewId ("skew"), maxId ("max"), minId ("min"), paramIdId ("param_id");
    const juce::Identifier parameterInfoId ("parameter_info"), infoId ("info"), nameDebugId ("name_debug");
    const juce::Identifier definitionId ("definition"), tourId ("tour");

    /** Whether a binding text names the global settings. */
    bool isConfigBinding (const juce::String& path)
    {
        // Leading spaces and any number of leading slashes are dropped, then the first segment is
        // cut at "/" or "[" and trimmed. For example, " //config/theme[value]" gives "config", and
        // so does "/config[x]", so both are true; "/configs/a" gives "configs" and is false.
        auto first = path.trimStart();

        while (first.startsWithChar ('/'))
            first = first.substring (1);

        return first.upToFirstOccurrenceOf ("/", false, false)
                    .upToFirstOccurrenceOf ("[", false, false).trim() == "config";
    }
}

//==============================================================================
UiDefinition::UiDefinition (juce::ValueTree parentTree, const juce::String& name, const juce::String& type)
    : parent (parentTree), node (objectId)
{
    // On an invalid parent this append does nothing and the node stays parentless; the root lookup
    // below covers that case.
    parent.appendChild (node, nullptr);
    node.setProperty (nodeNameId, name, nullptr);

    attributes = juce::ValueTree (attributesId);
    children = juce::ValueTree (childrenId);
    gui = juce::ValueTree (guiId);
    node.appendChild (attributes, nullptr);
    node.appendChild (children, nullptr);
    node.appendChild (gui, nullptr);
    gui.addListener (this);

    gui.setProperty (nodeNameId, name, nullptr);
    node.setProperty (typeId, type, nullptr);
    // The component id starts equal to the name; a later setComponentId overwrites it.
    setComponentId (name);

    // With no valid parent the search starts at the node itself, which is then its own store root.
    storeRoot = findRoot (parent.isValid() ? parent : node);
    watchers = std::make_unique<ValueWatchers>();
    // The binding keeps a reference to the watchers. Because watchers is declared before binding,
    // the binding is destroyed first.
    binding = std::make_unique<ValueBinding> (node, storeRoot, *watchers);
}

UiDefinition::UiDefinition (juce::ValueTree componentNode)
    : parent (componentNode.getParent()), node (componentNode)
{
    // Any missing child gives an invalid tree, and reads through it return void.
    gui = node.getChildWithName (guiId);
    children = node.getChildWithName (childrenId);
    attributes = node.getChildWithName (attributesId);
    gui.addListener (this);

    // Starts from the node rather than its parent, since a top-level node's parent may be the
    // definition root or nothing.
    storeRoot = findRoot (node);
    watchers = std::make_unique<ValueWatchers>();
    binding = std::make_unique<ValueBinding> (node, storeRoot, *watchers);
}

UiDefinition::~UiDefinition()
{
    gui.removeListener (this);
}

std::unique_ptr<UiDefinition> UiDefinition::addComponent (juce::ValueTree parentTree, const juce::String& name,
                                                          const juce::String& type, const juce::RelativeRectangle& bounds)
{
    auto d = std::make_unique<UiDefinition> (parentTree, name, type);
    d->setBounds (bounds);
    return d;
}

//==============================================================================
void UiDefinition::setBounds (const juce::RelativeRectangle& bounds)
{
    // Removing x, y, w and h leaves bounds as the only placement, so hasPosition turns false and
    // getRectangle reads zeros.
    for (auto* id : { &xId, &yId, &wId, &hId })
        gui.removeProperty (*id, nullptr);

    gui.setProperty (boundsId, bounds.toString(), nullptr);
}

juce::ValueTree UiDefinition::getOrCreateAttribute (const juce::String& attribute)
{
    // The attribute child's type is the attribute text itself, created on first use.
    return attributes.getOrCreateChildWithName (attribute, nullptr);
}

void UiDefinition::setBinding (const juce::String& attribute, const juce::String& path)
{
    getOrCreateAttribute (attribute).setProperty (bindingId, path, nullptr);
}

void UiDefinition::bindParameter (const juce::String& attribute, const juce::String& path, const juce::var& defaultValue)
{
    auto a = getOrCreateAttribute (attribute);
    a.setProperty (bindingId, path, nullptr);
    a.setProperty (defaultValueId, defaultValue, nullptr);
}

void UiDefinition::addParameter (int index, const juce::String& attribute, const juce::String& displayName,
                                 float start, float end, float defaultValue, float skew)
{
    // Storing the pointer in a var takes a reference of its own, so the representation outlives r
    // once it is kept in the info node.
    ParameterRepresentation::Ptr r (new ParameterRepresentation (index, displayName, {}, start, end, defaultValue, skew));

    // Keyed by the index as text: index 3 goes to "parameter_info/3". Calling again with the same
    // index replaces the stored info.
    auto info = storeRoot.getOrCreateChildWithName (parameterInfoId, nullptr)
                         .getOrCreateChildWithName (juce::String (index), nullptr);
    info.setProperty (infoId, juce::var (r.get()), nullptr);
    info.setProperty (nameDebugId, displayName, nullptr);

    bindToParameter (index, attribute);
    writeParameterState (storeRoot, *r);
}

void UiDefinition::bindToParameter (int index, const juce::String& attribute)
{
    auto a = getOrCreateAttribute (attribute);
    // Index 3 binds to "/current/params/3/value[value]".
    a.setProperty (bindingId, "/current/params/" + juce::String (index) + "/value[value]", nullptr);

    // Range and default are copied only when a representation is found; otherwise the attribute
    // gets just the binding and the param_id.
    if (auto r = getRepresentation (storeRoot, index))
    {
        a.setProperty (defaultValueId, (double) r->defaultValue, nullptr);
        a.setProperty (skewId, (double) r->skew, nullptr);
        a.setProperty (maxId, (double) r->end, nullptr);
        a.setProperty (minId, (double) r->start, nullptr);
    }

    // getParamIndex reads this later.
    a.setProperty (paramIdId, index, nullptr);
}

void UiDefinition::setComponentId (const juce::String& componentId)
{
    gui.setProperty (componentIdId, componentId, nullptr);
}

void UiDefinition::hide()
{
    const auto v = gui[visibleId];

    // Only an existing bool false is left alone. Void, true, or a non-bool value such as 0 is
    // replaced with bool false.
    if (! (v.isBool() && ! (bool) v))
        gui.setProperty (visibleId, false, nullptr);
}

void UiDefinition::declareAttribute (const juce::String& name, const juce::var& defaultValue, const juce::String& description)
{
    // Keyed by name, so declaring the same name again replaces the earlier entry. getProperty
    // falls back to these defaults.
    catalogue[name] = { name, defaultValue, description };
}

void UiDefinition::addBuiltInWindows (juce::ValueTree definitionRoot, const juce::String& aboutText)
{
    // The returned handle is dropped at once; the node stays in the definition tree that holds it.
    addComponent (definitionRoot, "Preset Save Dialog", "preset_saver", juce::RelativeRectangle ("0, 0, 0, 0"));

    auto manager = addComponent (definitionRoot, "Main Preset Manager", "configuration_manager_view",
                                 juce::RelativeRectangle ("0, 0, parent.width, parent.height"));
    manager->hide();

    auto about = addComponent (definitionRoot, "About Window", "about_window",
                               juce::RelativeRectangle ("0, 0, parent.width, parent.height"));
    about->gui.setProperty (textId, aboutText, nullptr);
    about->hide();
}

//==============================================================================
juce::String UiDefinition::getName() const          { return node[nodeNameId].toString(); }
juce::String UiDefinition::getTooltip() const       { return gui[tooltipId].toString(); }
juce::String UiDefinition::getComponentId() const   { return gui[componentIdId].toString(); }
juce::String UiDefinition::getType() const          { return node[typeId].toString(); }
// Only "x" is checked, as setBounds removes all four together.
bool UiDefinition::hasPosition() const              { return gui.hasProperty (xId); }
bool UiDefinition::hasBounds() const                { return gui.hasProperty (boundsId); }

juce::Rectangle<int> UiDefinition::getRectangle() const
{
    // A missing coordinate is void and converts to 0.
    return { (int) gui[xId], (int) gui[yId], (int) gui[wId], (int) gui[hId] };
}

juce::RelativeRectangle UiDefinition::getBounds() const
{
    // A missing bounds property parses from an empty string.
    return juce::RelativeRectangle (gui[boundsId].toString());
}

juce::ValueTree UiDefinition::getAttribute (const juce::String& attribute) const
{
    return attributes.getChildWithName (attribute);
}

int UiDefinition::getParamIndex (const juce::String& attribute) const
{
    auto a = getAttribute (attribute);
    // Also -1 when the attribute child does not exist, since the invalid tree has no properties.
    return a.hasProperty (paramIdId) ? (int) a[paramIdId] : -1;
}

juce::var UiDefinition::getProperty (const juce::String& name) const
{
    // A gui property wins whenever present, even if it holds void. Otherwise the declared default
    // is used, and void when nothing was declared.
    if (gui.hasProperty (name))
        return gui[name];

    auto it = catalogue.find (name);
    return it != catalogue.end() ? it->second.defaultValue : juce::var();
}

// Slot 2 gives "mod_2_amount".
juce::String UiDefinition::modAmountName (int slot)       { return "mod_" + juce::String (slot) + "_amount"; }
juce::String UiDefinition::modDestinationName (int slot)  { return "mod_" + juce::String (slot) + "_destination"; }
juce::String UiDefinition::modSourceName (int slot)       { return "mod_" + juce::String (slot) + "_source"; }

void UiDefinition::storeModDestination (int slot)
{
    const auto name = modDestinationName (slot);

    // isBound resolves through a creating fixation, so the bound node exists before the write. The
    // value written comes from gui or from the declared default.
    if (isBound (name))
        setValue (name, getProperty (name));
}

//==============================================================================
juce::String UiDefinition::getBinding (const juce::String& attribute) const   { return binding->getBinding (attribute); }
bool UiDefinition::resolve (juce::Value& value, const juce::String& attribute)  { return binding->resolve (value, attribute); }
juce::var UiDefinition::getValue (const juce::String& attribute)               { return binding->getValue (attribute); }
bool UiDefinition::isBound (const juce::String& attribute)                     { return binding->isBound (attribute); }
void UiDefinition::setValue (const juce::String& attribute, const juce::var& v) { binding->setValue (attribute, v); }
void UiDefinition::notifyListeners (const juce::String& attribute)              { binding->notifyListeners (attribute); }

bool UiDefinition::subscribe (const juce::String& attribute, std::function<void (const juce::var&)> callback)
{
    return binding->subscribe (attribute, std::move (callback));
}

//==============================================================================
void UiDefinition::addGuiChangeCallback (const juce::String& key, std::function<void()> callback)
{
    // Keys are not unique: adding a key twice calls both entries, and removal drops both.
    guiCallbacks.emplace_back (key, std::move (callback));
}

void UiDefinition::removeGuiChangeCallback (const juce::String& key)
{
    guiCallbacks.erase (std::remove_if (guiCallbacks.begin(), guiCallbacks.end(),
                                        [&] (auto& c) { return c.first == key; }),
                        guiCallbacks.end());
}

void UiDefinition::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // A listener on gui also hears changes in its descendants; only properties set on gui itself
    // run the callbacks.
    if (tree != gui)
        return;

    // A callback may register or remove others; call the ones present now.
    auto callbacks = guiCallbacks;

    for (auto& c : callbacks)
        if (c.second)
            c.second();
}

//==============================================================================
namespace
{
    void visit (juce::ValueTree component, const juce::String& parentPath,
                const UiDefinition::NodeVisitor& enter, const UiDefinition::NodeVisitor& leave)
    {
        const auto name = component[nodeNameId].toString();
        // The path grows by name, for example "Main" then "Main/Panel/Knob".
        const auto path = parentPath.isEmpty() ? name : parentPath + "/" + name;

        if (enter)
            enter (path, component);

        auto children = component.getChildWithName (childrenId);

        // A node without a "children" child yields an invalid tree with no children, ending the
        // descent. Only "object" nodes are visited.
        for (int i = 0; i < children.getNumChildren(); ++i)
            if (children.getChild (i).hasType (objectId))
                visit (children.getChild (i), path, enter, leave);

        if (leave)
            leave (path, component);
    }
}

void UiDefinition::forEachNode (juce::ValueTree root, const NodeVisitor& enter, const NodeVisitor& leave)
{
    // Only the root's direct "object" children start paths, so their paths are just their names.
    for (int i = 0; i < root.getNumChildren(); ++i)
        if (root.getChild (i).hasType (objectId))
            visit (root.getChild (i), {}, enter, leave);
}

void UiDefinition::applyDefaultValues (juce::ValueTree componentNode)
{
    auto attrs = componentNode.getChildWithName (attributesId);

    if (! attrs.isValid())
        return;

    // The writer only sets values, so its watchers live just for this call.
    ValueWatchers scratchWatchers;
    ValueBinding writer (componentNode, findRoot (componentNode), scratchWatchers);

    for (int i = 0; i < attrs.getNumChildren(); ++i)
    {
        auto attribute = attrs.getChild (i);
        const auto path = attribute[bindingId].toString();

        // Attributes without binding text are skipped.
        if (path.isEmpty())
            continue;

        if (isConfigBinding (path))
        {
            // A default here would overwrite, and then save, the user's setting.
            jassertfalse;
            continue;
        }

        // With no "defaultvalue", void is written, which clears the bound property. The writer
        // looks the binding up again by the attribute's name in componentNode.
        writer.setValue (attribute.getType().toString(),
                         attribute.hasProperty (defaultValueId) ? attribute[defaultValueId] : juce::var());
    }
}

juce::ValueTree UiDefinition::findRoot (juce::ValueTree tree)
{
    // An invalid tree has no valid parent and is returned unchanged.
    while (tree.getParent().isValid())
        tree = tree.getParent();

    return tree;
}

juce::ValueTree UiDefinition::getDefinition (ConfigurationStore& store)
{
    return store.getDefinition();
}

juce::ValueTree UiDefinition::getTourDefinition (ConfigurationStore& store)
{
    // The tour node is created under the store root the first time it is asked for.
    return store.getStore().getOrCreateChildWithName (tourId, nullptr);
}

} // namespace wmk

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace wmk
{

class ConfigurationStore;
class ValueBinding;
class ValueWatchers;

/** What a product implements to describe itself: initialise() fills the store's
    definition tree (components, parameters, tour) once, at processor construction;
    the store deletes the object afterwards.
*/
class StoreDefinitionInitalizer
{
public:
    virtual ~StoreDefinitionInitalizer() = default;
    virtual void initialise (ConfigurationStore& store) = 0;
};

//==============================================================================
/** A handle on one component node of the definition tree: type "object" with "name",
    "type" and the children "attributes", "children" and "gui".

    Product definitions build nodes through it; definition-created components read
    their placement and look through it, and reach the state their attributes are bound
    to through its binding operations. Listens to its "gui" node and calls the
    registered callbacks on every change there. Message thread.
*/
class UiDefinition : private juce::ValueTree::Listener
{
public:
    /** Appends a new component node under parent (a "children" node or the definition
        root) and fills its name, type, empty children, gui name and component id.
    */
    UiDefinition (juce::ValueTree parent, const juce::String& name, const juce::String& type);

    /** Wraps an existing component node. */
    explicit UiDefinition (juce::ValueTree componentNode);

    ~UiDefinition() override;

    /** The first constructor followed by setBounds. */
    static std::unique_ptr<UiDefinition> addComponent (juce::ValueTree parent, const juce::String& name,
                                                       const juce::String& type, const juce::RelativeRectangle& bounds);

    //==============================================================================
    void setBounds (const juce::RelativeRectangle& bounds);
    void setBinding (const juce::String& attribute, const juce::String& path);
    void bindParameter (const juce::String& attribute, const juce::String& path, const juce::var& defaultValue);
    void addParameter (int index, const juce::String& attribute, const juce::String& displayName,
                       float start, float end, float defaultValue, float skew);
    void bindToParameter (int index, const juce::String& attribute);
    void setComponentId (const juce::String& componentId);
    void hide();
    void declareAttribute (const juce::String& name, const juce::var& defaultValue, const juce::String& description);

    /** Adds the preset saver, the preset manager and the about window as top-level
        components of the definition root.
    */
    static void addBuiltInWindows (juce::ValueTree definitionRoot, const juce::String& aboutText);

    //==============================================================================
    juce::String getName() const;
    juce::String getTooltip() const;
    juce::String getComponentId() const;
    juce::String getType() const;
    juce::Rectangle<int> getRectangle() const;
    juce::ValueTree getAttribute (const juce::String& attribute) const;
    int getParamIndex (const juce::String& attribute) const;
    juce::var getProperty (const juce::String& name) const;
    bool hasPosition() const;
    bool hasBounds() const;
    juce::RelativeRectangle getBounds() const;

    static juce::String modAmountName (int slot);
    static juce::String modDestinationName (int slot);
    static juce::String modSourceName (int slot);
    void storeModDestination (int slot);

    juce::ValueTree getNode() const noexcept       { return node; }
    juce::ValueTree getGui() const noexcept        { return gui; }
    juce::ValueTree getChildren() const noexcept   { return children; }
    juce::ValueTree getAttributes() const noexcept { return attributes; }
    juce::ValueTree getStoreRoot() const noexcept  { return storeRoot; }

    //==============================================================================
    /** Binding operations on the state named by an attribute's "binding". */
    juce::String getBinding (const juce::String& attribute) const;
    bool resolve (juce::Value& value, const juce::String& attribute);
    juce::var getValue (const juce::String& attribute);
    bool isBound (const juce::String& attribute);
    void setValue (const juce::String& attribute, const juce::var& value);
    void notifyListeners (const juce::String& attribute);
    bool subscribe (const juce::String& attribute, std::function<void (const juce::var&)> callback);
    ValueWatchers& getWatchers() noexcept           { return *watchers; }

    //==============================================================================
    /** Registers a callback for any change of the "gui" node (keyed, in order). */
    void addGuiChangeCallback (const juce::String& key, std::function<void()> callback);
    void removeGuiChangeCallback (const juce::String& key);

    //==============================================================================
    using NodeVisitor = std::function<void (const juce::String& path, juce::ValueTree node)>;

    /** Visits every component node below root depth first: enter, the node's children,
        leave. The path joins the names from the top-level component down with "/".
    */
    static void forEachNode (juce::ValueTree root, const NodeVisitor& enter, const NodeVisitor& leave);

    /** Writes each bound attribute's "defaultvalue" (void when it has none) through its
        binding. Bindings into "/config" are never written: the settings are read
        before the definition and belong to the user.
    */
    static void applyDefaultValues (juce::ValueTree componentNode);

    static juce::ValueTree findRoot (juce::ValueTree tree);
    static juce::ValueTree getDefinition (ConfigurationStore& store);
    static juce::ValueTree getTourDefinition (ConfigurationStore& store);

private:
    struct DeclaredAttribute
    {
        juce::String name;
        juce::var defaultValue;
        juce::String description;
    };

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    juce::ValueTree getOrCreateAttribute (const juce::String& attribute);

    std::vector<std::pair<juce::String, std::function<void()>>> guiCallbacks;
    juce::ValueTree gui, children, attributes, parent, node, storeRoot;
    std::map<juce::String, DeclaredAttribute> catalogue;
    std::unique_ptr<ValueWatchers> watchers;
    std::unique_ptr<ValueBinding> binding;

    JUCE_DECLARE_NON_COPYABLE (UiDefinition)
};

} // namespace wmk

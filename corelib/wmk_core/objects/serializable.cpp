/*
 * Converts between value trees whose properties hold live objects and trees that can be written
 * out, in which each such property becomes a child "serialized_object" node carrying the object's
 * data, type name, version and property name. A mutex-guarded registry maps type names to
 * creators, and restoreObjects() uses it to rebuild objects and set them back on the parent node.
 * Writing works on a copy, so the objects in the source tree stay in place.
 */
#include "wmk_core/objects/serializable.h"
#include "wmk_core/objects/audio_sample_file.h"

#include <cxxabi.h>
#include <cstdlib>
#include <map>
#include <mutex>
#include <typeinfo>

namespace wmk
{

namespace ObjectNodeIds
{
    const juce::Identifier serializedObject ("serialized_object");
    const juce::Identifier objectType ("object_type");
    const juce::Identifier objectVersion ("object_version");
    const juce::Identifier objectPropertyName ("object_property_name");
}

juce::String Serializable::toString() const
{
    const char* mangled = typeid (*this).name();
    int status = 0;
    // The readable name is allocated with malloc, hence std::free. When demangling fails, status
    // is non-zero and the mangled name is shown instead.
    char* demangled = abi::__cxa_demangle (mangled, nullptr, nullptr, &status);
    juce::String name (status == 0 && demangled != nullptr ? demangled : mangled);
    std::free (demangled);
    return "{" + name + "}";
}

//==============================================================================
namespace
{
    struct Registry
    {
        std::mutex lock;
        std::map<juce::String, SerializableFactory::Creator> creators;
    };

    // Lives until the process ends: registrations are made once per process and must
    // survive JUCE's shutdown and re-initialisation in tests.
    Registry& registry()
    {
        static Registry* r = new Registry();
        return *r;
    }
}

void SerializableFactory::registerType (const juce::String& typeName, Creator creator)
{
    auto& r = registry();
    std::lock_guard<std::mutex> sl (r.lock);
    r.creators[typeName] = std::move (creator);
}

bool SerializableFactory::isRegistered (const juce::String& typeName)
{
    auto& r = registry();
    std::lock_guard<std::mutex> sl (r.lock);
    return r.creators.find (typeName) != r.creators.end();
}

juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> SerializableFactory::create (const juce::String& typeName, const juce::ValueTree& objectNode)
{
    Creator creator;

    {
        auto& r = registry();
        std::lock_guard<std::mutex> sl (r.lock);
        auto it = r.creators.find (typeName);

        if (it == r.creators.end())
            return nullptr;

        // The creator is copied out so it runs after the mutex is released; a creator that creates
        // or registers further types would otherwise block on this non-recursive mutex.
        creator = it->second;
    }

    // A name registered with an empty function yields null instead of throwing.
    return creator ? creator (objectNode) : nullptr;
}

void registerSerializableTypes()
{
    static std::once_flag once;
    std::call_once (once, []
    {
        SerializableFactory::registerType (AudioSampleFile::typeName, &AudioSampleFile::createFromObjectNode);
    });
}

//==============================================================================
juce::ValueTree makeObjectNode (const juce::var& value)
{
    // Any var without an object, or whose object is not Serializable, gives an invalid tree that
    // callers test with isValid().
    auto* serializable = dynamic_cast<Serializable*> (value.getObject());

    if (serializable == nullptr)
        return {};

    juce::ValueTree node (ObjectNodeIds::serializedObject);
    int version = 0;
    juce::String typeName;
    serializable->serialise (node, version, typeName);
    // Set after serialise(), so these values override any same-named property the object wrote.
    node.setProperty (ObjectNodeIds::objectType, typeName, nullptr);
    node.setProperty (ObjectNodeIds::objectVersion, version, nullptr);
    return node;
}

namespace
{
    void convertObjectProperties (juce::ValueTree node)
    {
        // Existing children are converted first, so the object nodes appended below are not walked
        // again.
        for (int i = 0; i < node.getNumChildren(); ++i)
            convertObjectProperties (node.getChild (i));

        // Names are gathered before any removal, because removing properties while indexing them
        // would shift the later indices.
        juce::Array<juce::Identifier> names;

        for (int i = 0; i < node.getNumProperties(); ++i)
            names.add (node.getPropertyName (i));

        for (auto& name : names)
        {
            auto value = node.getProperty (name);

            if (value.getObject() == nullptr)
                continue;

            auto objectNode = makeObjectNode (value);

            if (objectNode.isValid())
            {
                objectNode.setProperty (ObjectNodeIds::objectPropertyName, name.toString(), nullptr);
                node.appendChild (objectNode, nullptr);
            }

            // The property is removed even when no node could be made, which is how
            // non-Serializable objects are left out of the copy.
            node.removeProperty (name, nullptr);
        }
    }
}

juce::ValueTree withObjectNodes (const juce::ValueTree& tree)
{
    auto copy = tree.createCopy();

    if (copy.isValid())
        convertObjectProperties (copy);

    return copy;
}

bool restoreObjects (juce::ValueTree& tree)
{
    // Every child is restored before this node is examined. A child's false result is ignored,
    // which is how nested nodes of unknown type are skipped.
    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        auto child = tree.getChild (i);
        restoreObjects (child);
    }

    if (! tree.hasType (ObjectNodeIds::serializedObject))
        return true;

    const auto typeName = tree[ObjectNodeIds::objectType].toString();
    auto parent = tree.getParent();

    // An object node without a parent has nowhere to put its property, and an unknown type cannot
    // be created; these are the only cases that return false.
    if (! parent.isValid() || ! SerializableFactory::isRegistered (typeName))
        return false;

    const auto propertyName = tree[ObjectNodeIds::objectPropertyName].toString();

    // A node without a property name, or a creator that refuses the data, leaves the
    // property absent rather than holding a var with a null object.
    if (propertyName.isEmpty())
        return true;

    // The object node itself stays in the tree; stripObjectNodes() removes such nodes.
    auto object = SerializableFactory::create (typeName, tree);

    if (object != nullptr)
        parent.setProperty (juce::Identifier (propertyName), juce::var (object.get()), nullptr);

    return true;
}

void stripObjectNodes (juce::ValueTree& tree)
{
    juce::Array<juce::ValueTree> objectNodes;

    // Object nodes are collected and removed after the loop, because removing a child while
    // indexing would skip the child after it.
    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        auto child = tree.getChild (i);

        if (child.hasType (ObjectNodeIds::serializedObject))
            objectNodes.add (child);
        else
            stripObjectNodes (child);
    }

    for (auto& node : objectNodes)
        tree.removeChild (node, nullptr);
}

} // namespace wmk

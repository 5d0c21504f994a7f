#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace wmk
{

/** A live object that can sit in a value-tree property and still be written as XML.

    When a tree is written (settings file, preset files, plug-in state) each such
    property becomes a child node of type "serialized_object" holding the object's
    data; reading turns those nodes back into objects through SerializableFactory.
    Implementations are also juce::ReferenceCountedObjects, so a juce::var can hold them.
*/
class Serializable
{
public:
    virtual ~Serializable() = default;

    /** Writes the object's data as properties of node and names its registered type
        and the version of its data.
    */
    virtual void serialise (juce::ValueTree& node, int& version, juce::String& typeName) = 0;

    /** A short description for logs; by default the class name in braces. */
    virtual juce::String toString() const;
};

//==============================================================================
/** The process-wide registry of object creators, keyed by the type name that the
    object writes into "object_type".

    Filled by start-up code before any processor exists (registerSerializableTypes);
    a creator returns null when the node's data cannot make an object.
*/
class SerializableFactory
{
public:
    using Creator = std::function<juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> (const juce::ValueTree& objectNode)>;

    /** Registers a creator; registering a name again replaces its creator. */
    static void registerType (const juce::String& typeName, Creator creator);

    /** Whether a creator is registered for the name (compared exactly). */
    static bool isRegistered (const juce::String& typeName);

    /** Calls the creator registered for the name; null when there is none or it fails. */
    static juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> create (const juce::String& typeName, const juce::ValueTree& objectNode);
};

/** Registers the framework's object types ("audiosamplefile") once per process.
    Called by the processor base's constructor and by tests; a plug-in has no main().
*/
void registerSerializableTypes();

//==============================================================================
/** Type and property names of object nodes. */
namespace ObjectNodeIds
{
    extern const juce::Identifier serializedObject;   // "serialized_object"
    extern const juce::Identifier objectType;         // "object_type"
    extern const juce::Identifier objectVersion;      // "object_version"
    extern const juce::Identifier objectPropertyName; // "object_property_name"
}

/** An object node for a value holding a Serializable; an invalid tree for any other value. */
juce::ValueTree makeObjectNode (const juce::var& value);

/** A deep copy of tree in which every property holding an object has become an object
    node (appended as the last child of the property's node). Objects that are not
    Serializable are left out. The source tree is not changed. Message thread.
*/
juce::ValueTree withObjectNodes (const juce::ValueTree& tree);

/** Turns the object nodes below tree back into object properties of their parents.
    Nested nodes of unknown type are skipped; returns false only when tree itself is an
    object node that cannot be restored. Message thread.
*/
bool restoreObjects (juce::ValueTree& tree);

/** Removes every object node from the tree (object nodes' own children are not visited). */
void stripObjectNodes (juce::ValueTree& tree);

} // namespace wmk

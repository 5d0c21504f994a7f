#pragma once

#include "wmk_plugin/common/XmlComponentInterface.h"

#include <functional>
#include <map>

namespace wmk
{

/** Maps definition type names to creators of components. Filled by start-up code and
    by product editors before they build their trees; not locked (message thread).
*/
class XmlComponentFactory
{
public:
    using Creator = std::function<XmlComponentInterface* (const ObjConfig&)>;

    static std::map<juce::String, Creator>& getRegistry();

    /** A later registration of the same name replaces the earlier one. */
    static void registerType (const juce::String& typeName, Creator creator);

    /** A new item of the named type (owned by the caller), or null for an unknown name. */
    static XmlComponentInterface* create (const juce::String& typeName, const ObjConfig& config);
};

/** Registers the framework's own component types. */
void registerFrameworkComponentTypes();

} // namespace wmk

#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace wmk
{

class AudioStreamListenerManager;
class ConfigurationStore;
class ConfigurationTargetRegistry;
class MessageRouterProxy;
class WembrikProcessor;

/** What an editor hands to every component it builds from the definition: where to
    subscribe, the component's own node and path, and the instance's state. Copied by
    value into each component; none of the pointers is owned.
*/
struct ObjConfig
{
    ObjConfig (MessageRouterProxy* routerToUse, ConfigurationStore* storeToUse, WembrikProcessor* processorToUse,
               ConfigurationTargetRegistry* targetsToUse, AudioStreamListenerManager* streamsToUse)
        : router (routerToUse), store (storeToUse), processor (processorToUse),
          targets (targetsToUse), streams (streamsToUse)
    {
    }

    ObjConfig (const ObjConfig&) = default;
    ObjConfig& operator= (const ObjConfig&) = default;
    ~ObjConfig() = default;

    juce::String name { "ObjConfig" };
    MessageRouterProxy* router = nullptr;
    juce::ValueTree definition;                 // the component's "object" node; empty in the master record
    ConfigurationStore* store = nullptr;
    juce::String path;                          // enclosing names joined by "/"; empty in the master record
    WembrikProcessor* processor = nullptr;
    ConfigurationTargetRegistry* targets = nullptr;
    AudioStreamListenerManager* streams = nullptr;
};

} // namespace wmk

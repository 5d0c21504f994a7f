#include "wmk_plugin/presets/configuration_target.h"

namespace wmk
{

void ConfigurationTargetRegistry::add (ConfigurationTarget* target)
{
    targets.addIfNotAlreadyThere (target);
}

void ConfigurationTargetRegistry::remove (ConfigurationTarget* target)
{
    targets.removeAllInstancesOf (target);
}

ConfigurationTarget* ConfigurationTargetRegistry::find (const juce::String& instanceTag) const
{
    for (auto* t : targets)
        if (t->getInstanceTag() == instanceTag)
            return t;

    return nullptr;
}

//==============================================================================
ConfigurationTarget::ConfigurationTarget (ConfigurationTargetRegistry& r, const juce::String& tag)
    : registry (r), instanceTag (tag)
{
    registry.add (this);
}

ConfigurationTarget::~ConfigurationTarget()
{
    registry.remove (this);
}

void ConfigurationTarget::applyState (const juce::ValueTree& state)
{
    setDataInPlugin (state);
}

} // namespace wmk

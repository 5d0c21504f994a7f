#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace wmk
{

class ConfigurationTarget;

/** The configuration targets of one processor, in construction order. Targets add
    themselves when constructed and remove themselves when destroyed; the registry
    does not own them. Message thread.
*/
class ConfigurationTargetRegistry
{
public:
    ConfigurationTargetRegistry() = default;

    void add (ConfigurationTarget* target);
    void remove (ConfigurationTarget* target);

    /** The first target whose instance tag equals the text exactly, or null. */
    ConfigurationTarget* find (const juce::String& instanceTag) const;

    int size() const noexcept   { return targets.size(); }

private:
    juce::Array<ConfigurationTarget*> targets;

    JUCE_DECLARE_NON_COPYABLE (ConfigurationTargetRegistry)
};

//==============================================================================
/** One kind of preset: a named part of the plug-in's state that can be copied into
    the plug-in. The processor finds its "plugin_presets" target here to apply a
    state restored by the host. Message thread.
*/
class ConfigurationTarget
{
public:
    ConfigurationTarget (ConfigurationTargetRegistry& registry, const juce::String& instanceTag);
    virtual ~ConfigurationTarget();

    /** Applies a preset state to the plug-in; the implementation decides how the tree
        replaces the current state.
    */
    virtual juce::Result setDataInPlugin (const juce::ValueTree& state) = 0;

    /** Applies a state the host restored; the result is not examined. */
    void applyState (const juce::ValueTree& state);

    const juce::String& getInstanceTag() const noexcept   { return instanceTag; }

private:
    ConfigurationTargetRegistry& registry;
    juce::String instanceTag;

    JUCE_DECLARE_NON_COPYABLE (ConfigurationTarget)
};

} // namespace wmk

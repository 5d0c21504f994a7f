#pragma once

#include "kelvo/Kelvo.h"
#include "wmk_plugin/interthread/parameters.h"

#include <atomic>

namespace kelvotest
{

/** The player's three host parameters (volume, mute, Vintage) as the framework base
    hands them to its sub-processor, smoothing already settled on the starting values.
*/
struct PlayerParameters
{
    PlayerParameters (float volume, float mute, float vintage)
        : targets { { volume }, { mute }, { vintage } }
    {
    }

    /** A factory for the framework base that builds the player on these parameters,
        reporting its status into statusTree. */
    wmk::WembrikProcessor::SubProcessorFactory playerFactory (juce::ValueTree& statusTree)
    {
        return [this, &statusTree] (wmk::WembrikProcessorInit& init) -> wmk::WembrikSubProcessor*
        {
            for (int i = 0; i < 3; ++i)
            {
                entries[i].target = &targets[i];
                entries[i].smoothed = entries[i].current = targets[i].load();
            }
            init.parameterEntries = entries;
            return static_cast<wmk::WembrikSubProcessor*> (new Kelvo (init, *init.processor, statusTree));
        };
    }

    std::atomic<float> targets[3];
    wmk::ParameterEntry entries[3];
};

} // namespace kelvotest

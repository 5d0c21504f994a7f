#pragma once

namespace wmk
{

class WembrikProcessor;
struct ParameterEntry;

/** What the sub-processor factory receives. */
struct WembrikProcessorInit
{
    /** The parameter database's entries; null until the processor has a parameter database. */
    ParameterEntry* parameterEntries = nullptr;

    /** The processor's current sample rate: read through it, it is updated by prepareToPlay. */
    const double* sampleRate = nullptr;

    bool enabled = true;

    WembrikProcessor* processor = nullptr;
};

} // namespace wmk

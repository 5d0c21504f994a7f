#pragma once

#include "wmk_core/objects/audio_sample_file.h"

#include <juce_core/juce_core.h>

/** Loading of the Vintage effect's impulse responses, for the application logic's
    "/current/other/convolution[file_name]" listener and its start-up default.

    File names come from presets and host state, so they are treated as untrusted: only
    absolute paths of regular files are opened, and a response is cut to maxSamples
    samples per channel before it reaches the convolvers. Message thread.
*/
namespace KelvoImpulseResponse
{
    /** The longest response kept, in samples per channel. */
    constexpr int maxSamples = 1 << 20;

    /** "$FACTORY_LIBRARY_DIR/Impulses": the factory library's impulse-response folder. */
    juce::File getFactoryFolder();

    /** Loads a file as a two-channel sample, cut to maxSamples (logged at level 0).
        On any failure logs "failed to read the impulse response" at level 0 and
        returns null, so the caller keeps the response it has.
    */
    wmk::AudioSampleFile::Ptr loadFile (const juce::String& path);

    /** The full path of the default response: the first, by name, of the regular files
        directly in the factory folder whose names end in "wav" (any case); empty when
        there is none.
    */
    juce::String findDefaultFile();
}

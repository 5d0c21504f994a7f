#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace wmk
{

class NamedAudioStream;

/** The processor's map from stream name to the stream its sub-processor owns.

    Message thread only. The streams are not owned: whoever owns them enters them
    when it is built, and the processor clears the registry once they are gone.
*/
class NamedStreamRegistry
{
public:
    NamedStreamRegistry() = default;

    /** Enters stream under name, replacing any stream of that name. */
    void add (const juce::String& name, NamedAudioStream* stream);

    /** The stream entered under name, or nullptr. */
    NamedAudioStream* find (const juce::String& name) const noexcept;

    void clear() noexcept;

    int size() const noexcept   { return (int) streams.size(); }

private:
    std::map<juce::String, NamedAudioStream*> streams;

    JUCE_DECLARE_NON_COPYABLE (NamedStreamRegistry)
};

} // namespace wmk

/*
 * Looks names up in a std::map of streams it does not own. Adding nullptr erases the name, and
 * find gives nullptr for an unknown one.
 */
#include "NamedStreamRegistry.h"

namespace wmk
{

void NamedStreamRegistry::add (const juce::String& name, NamedAudioStream* stream)
{
    if (stream == nullptr)
        streams.erase (name);
    else
        streams[name] = stream;
}

NamedAudioStream* NamedStreamRegistry::find (const juce::String& name) const noexcept
{
    const auto it = streams.find (name);
    return it != streams.end() ? it->second : nullptr;
}

void NamedStreamRegistry::clear() noexcept
{
    streams.clear();
}

} // namespace wmk

#include "AudioStreamListenerManager.h"

#include "NamedAudioStream.h"
#include "NamedStreamRegistry.h"

#include <algorithm>

namespace wmk
{

AudioStreamListenerManager::AudioStreamListenerManager (NamedStreamRegistry& r)
    : registry (r)
{
}

AudioStreamListenerManager::~AudioStreamListenerManager()
{
    stopTimer();

    for (auto& entry : entries)
        entry.stream->releaseReader (this);
}

bool AudioStreamListenerManager::addListener (const juce::String& name, StreamListener* listener)
{
    jassert (listener != nullptr);
    if (listener == nullptr)
        return false;

    for (auto& entry : entries)
    {
        if (entry.name == name)
        {
            if (std::find (entry.listeners.begin(), entry.listeners.end(), listener) == entry.listeners.end())
                entry.listeners.push_back (listener);

            return true;
        }
    }

    auto* stream = registry.find (name);
    if (stream == nullptr)
        return false;

    // Two managers reading one stream would each get only some of its blocks.
    if (! stream->claimReader (this))
    {
        jassertfalse;
        return false;
    }

    entries.push_back ({ stream, { listener }, name });
    startTimer (intervalMs);
    return true;
}

void AudioStreamListenerManager::timerCallback()
{
    juce::AudioBuffer<float> block;

    for (auto& entry : entries)
    {
        auto& stream = *entry.stream;

        // Only what was there when the tick began, so a writer that keeps pace with
        // the reader cannot hold the message thread here.
        for (int budget = stream.getNumReadyBytes(); budget > 0;)
        {
            if (! stream.readBlock (block))
                break;

            const double rate = stream.sampleRate.load (std::memory_order_relaxed);

            for (auto* listener : entry.listeners)
                listener->streamDataArrived (entry.name, block, rate);

            budget -= stream.lastRecordSize;
            stream.finishRead();
        }
    }
}

} // namespace wmk

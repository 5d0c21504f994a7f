#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <vector>

namespace wmk
{

class NamedAudioStream;
class NamedStreamRegistry;

/** Hands the blocks that the audio thread wrote into named streams to the
    listeners registered for those names, every 50 ms on the message thread.

    A record leaves its stream when it is read, so a stream can have only one
    reading manager: the first manager that registers a listener for a stream
    holds it until the manager is destroyed, and other managers are refused.
    Listeners and streams must outlive the manager.
*/
class AudioStreamListenerManager : public juce::Timer
{
public:
    class StreamListener
    {
    public:
        virtual ~StreamListener() = default;

        /** Called on the message thread with every block of the stream, in order. */
        virtual void streamDataArrived (const juce::String& streamName,
                                        const juce::AudioBuffer<float>& block,
                                        double sampleRate) = 0;
    };

    explicit AudioStreamListenerManager (NamedStreamRegistry& registry);
    ~AudioStreamListenerManager() override;

    /** Registers listener for the stream named name (once, however often it is added)
        and starts the timer. Returns false, registering nothing, when the registry has
        no such stream or another manager already reads it.
    */
    bool addListener (const juce::String& name, StreamListener* listener);

    /** Delivers every record pending in the streams to their listeners. */
    void timerCallback() override;

    static constexpr int intervalMs = 50;

private:
    struct Entry
    {
        NamedAudioStream* stream;
        std::vector<StreamListener*> listeners;
        juce::String name;
    };

    NamedStreamRegistry& registry;
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (AudioStreamListenerManager)
};

} // namespace wmk

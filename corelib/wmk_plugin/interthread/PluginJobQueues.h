#pragma once

#include "wmk_plugin/interthread/CommandFifo.h"

#include <juce_events/juce_events.h>

namespace wmk
{

/** The three command queues of one plug-in instance, and the 50 ms timer that drains
    the one coming back from the audio thread.

    - queue 0 (fromAudioThread): written by the audio thread, drained by the timer on the
      message thread.
    - queue 1 (toAudioThread): messages and state-copy records for the audio thread.
    - queue 2 (audioThreadJobs): further jobs for the audio thread, run before queue 1.

    The audio thread calls drainAudioThreadQueues() at the start of every block.
    Construction and destruction happen on the message thread.
*/
class PluginJobQueues : private juce::Timer
{
public:
    static constexpr int queueCapacity = 16384;
    static constexpr int timerIntervalMs = 50;

    PluginJobQueues();
    ~PluginJobQueues() override;

    CommandFifo& fromAudioThread() noexcept   { return queue0; }
    CommandFifo& toAudioThread() noexcept     { return queue1; }
    CommandFifo& audioThreadJobs() noexcept   { return queue2; }

    /** Audio thread: drains queue 2, then queue 1. */
    void drainAudioThreadQueues() noexcept;

    /** Message thread: makes all three queues refuse further records. */
    void invalidateAll() noexcept;

    /** Message thread, once the audio thread has stopped: releases the payloads pending
        in queues 2, 1 and 0 without running them.
    */
    void discardAllPending() noexcept;

private:
    void timerCallback() override;

    CommandFifo queue0 { queueCapacity }, queue1 { queueCapacity }, queue2 { queueCapacity };

    JUCE_DECLARE_NON_COPYABLE (PluginJobQueues)
};

} // namespace wmk

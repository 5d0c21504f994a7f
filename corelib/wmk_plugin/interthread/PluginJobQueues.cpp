/*
 * Starts the 50 ms drain of queue 0 on construction and stops it in the destructor body, before
 * the member queues are destroyed.
 */
#include "wmk_plugin/interthread/PluginJobQueues.h"

namespace wmk
{

PluginJobQueues::PluginJobQueues()
{
    startTimer (timerIntervalMs);
}

PluginJobQueues::~PluginJobQueues()
{
    stopTimer();
}

void PluginJobQueues::drainAudioThreadQueues() noexcept
{
    queue2.drain();
    queue1.drain();
}

void PluginJobQueues::invalidateAll() noexcept
{
    for (auto* q : { &queue0, &queue1, &queue2 })
        q->setValid (false);
}

void PluginJobQueues::discardAllPending() noexcept
{
    for (auto* q : { &queue2, &queue1, &queue0 })
        q->discardPending();
}

void PluginJobQueues::timerCallback()
{
    queue0.drain();
}

} // namespace wmk

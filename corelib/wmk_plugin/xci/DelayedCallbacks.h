#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <map>

namespace wmk
{

/** Stored callbacks that run after a delay, once or repeatedly, each on its own
    timer id (ids start at 201). A delay of 0 stores the callback but never runs it.
    A callback may destroy the owner: it is taken out of the map before it runs.
    Message thread only.
*/
class DelayedCallbacks : public juce::MultiTimer
{
public:
    DelayedCallbacks() = default;
    ~DelayedCallbacks() override = default;

    /** Stores the callback under a new id and, unless delayMs is 0, starts its timer. */
    int callAfterDelay (std::function<void()> callback, int delayMs, bool oneShot);

    /** Stops the id's timer and forgets its callback. */
    void forget (int id);

    bool hasCallback (int id) const     { return callbacks.count (id) > 0; }

    void timerCallback (int timerId) override;

private:
    int lastId = 200;
    std::map<int, std::function<void()>> callbacks;
    std::map<int, bool> oneShots;

    JUCE_DECLARE_NON_COPYABLE (DelayedCallbacks)
};

} // namespace wmk

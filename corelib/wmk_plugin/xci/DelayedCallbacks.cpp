/*
 * Keeps callbacks in two maps keyed by a rising id, and that id is also the MultiTimer id, so
 * timerCallback can find a callback from the timer that fired. forget clears both maps and the
 * timer.
 */
#include "DelayedCallbacks.h"

namespace wmk
{

int DelayedCallbacks::callAfterDelay (std::function<void()> callback, int delayMs, bool oneShot)
{
    const auto id = ++lastId;
    callbacks[id] = std::move (callback);
    oneShots[id] = oneShot;

    // A zero delay starts no timer, so the callback stays stored until forget and never runs.
    if (delayMs != 0)
        startTimer (id, delayMs);

    return id;
}

void DelayedCallbacks::forget (int id)
{
    stopTimer (id);
    callbacks.erase (id);
    oneShots.erase (id);
}

void DelayedCallbacks::timerCallback (int timerId)
{
    const auto found = callbacks.find (timerId);

    if (found == callbacks.end())
    {
        stopTimer (timerId);
        return;
    }

    if (oneShots[timerId])
    {
        // Moved out and erased before the call, so a callback that destroys this object leaves no
        // stored entry to touch.
        auto callback = std::move (found->second);
        callbacks.erase (found);
        oneShots.erase (timerId);
        stopTimer (timerId);

        if (callback)
            callback();   // may delete this
    }
    else
    {
        // Copied rather than referenced, because the running callback may erase or replace its own
        // map entry.
        auto callback = found->second;

        if (callback)
            callback();   // may delete this
    }
}

} // namespace wmk

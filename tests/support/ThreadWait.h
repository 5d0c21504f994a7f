#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kelvotest
{

/** Polls condition() on the calling thread (no message loop) until it holds or
    timeoutMs passes; for tests whose work runs on threads of its own. The bound only
    ends a wait for something that never comes: far above a loaded machine's time.
*/
inline bool waitOnThisThread (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

} // namespace kelvotest

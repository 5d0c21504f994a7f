#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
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

/** For a loop that ends when its work is done: tells it when a count of that work has
    stopped moving for longer than a loaded machine ever pauses, which is a stall.
*/
class ProgressWatch
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds limit { 30 };

    /** True once count has stayed the same for longer than the limit. */
    bool stalled (long long count)
    {
        const auto now = Clock::now();
        if (count != seen)
        {
            seen = count;
            lastMove = now;
            return false;
        }
        return now - lastMove > limit;
    }

    static long long limitSeconds()  { return (long long) limit.count(); }

private:
    long long seen = 0;
    Clock::time_point lastMove = Clock::now();
};

} // namespace kelvotest

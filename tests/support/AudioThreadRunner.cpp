/*
 * Runs a callable repeatedly on one dedicated thread until stop() is called, and counts its calls
 * and the heap allocations it makes on that thread. start() first ends any earlier run, so the
 * counters restart at zero for each run, and the destructor joins the thread.
 */
#include "support/AudioThreadRunner.h"

#include <chrono>

namespace kelvotest
{

AudioThreadRunner::~AudioThreadRunner()
{
    stop();
}

void AudioThreadRunner::start (std::function<void()> callback, int periodMicroseconds)
{
    stop();
    stopRequested = false;
    running = true;
    allocations = 0;
    calls = 0;

    thread = std::thread ([this, cb = std::move (callback), periodMicroseconds]
    {
        threadId = std::this_thread::get_id();
        const auto period = std::chrono::microseconds (periodMicroseconds);
        // Deadlines move forward by whole periods from this start time, so a call that runs late
        // shortens the next sleep instead of shifting the schedule.
        auto next = std::chrono::steady_clock::now();

        while (! stopRequested.load())
        {
            const auto before = allocationsOnThisThread();
            cb();
            allocations += allocationsOnThisThread() - before;
            ++calls;

            if (periodMicroseconds > 0)
            {
                next += period;
                std::this_thread::sleep_until (next);
            }
        }
    });
}

void AudioThreadRunner::stop()
{
    stopRequested = true;
    if (thread.joinable())
        thread.join();
    running = false;
}

} // namespace kelvotest

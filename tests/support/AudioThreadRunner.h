#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace kelvotest
{

/** Heap allocations made so far on the calling thread (global operator new is
    replaced in the test support library to count them).
*/
long long allocationsOnThisThread() noexcept;

/** Stands in for a host's audio thread: calls a callable once per period, or back
    to back when the period is 0, until stopped. Counts heap allocations made by
    the callable on that thread.
*/
class AudioThreadRunner
{
public:
    AudioThreadRunner() = default;
    ~AudioThreadRunner();

    void start (std::function<void()> callback, int periodMicroseconds = 0);
    void stop();

    bool isRunning() const noexcept                { return running.load(); }
    std::thread::id getThreadId() const noexcept   { return threadId.load(); }
    long long getAllocationCount() const noexcept  { return allocations.load(); }
    long long getCallCount() const noexcept        { return calls.load(); }

private:
    std::thread thread;
    std::atomic<bool> running { false }, stopRequested { false };
    std::atomic<std::thread::id> threadId {};
    std::atomic<long long> allocations { 0 }, calls { 0 };
};

} // namespace kelvotest

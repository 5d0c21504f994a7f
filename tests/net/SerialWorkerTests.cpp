/*
 * Tests a worker that runs queued jobs one at a time on a thread it starts when needed and lets
 * end when idle, and whose stop drops queued jobs, calls an interrupt callback and joins. Gate
 * stands in for a job blocked on the network: it records that it was entered, then waits until
 * release() opens it, which the second test's interrupt callback calls.
 */
#include "wmk_core/system_functions/SerialWorker.h"

#include "support/ThreadWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace
{
    /** A job that blocks until the worker's interrupt releases it, as a network wait does. */
    struct Gate
    {
        void wait()
        {
            std::unique_lock<std::mutex> l (lock);
            entered = true;
            changed.notify_all();
            // The predicate guards against spurious wake-ups and against release() having come
            // first; entered is set under the same lock, so hasEntered() turns true only once the
            // job is inside.
            changed.wait (l, [this] { return open; });
        }

        void release()
        {
            std::lock_guard<std::mutex> l (lock);
            open = true;
            changed.notify_all();
        }

        bool hasEntered()
        {
            std::lock_guard<std::mutex> l (lock);
            return entered;
        }

        std::mutex lock;
        std::condition_variable changed;
        bool entered = false, open = false;
    };
}

TEST (SerialWorker, RunsJobsInOrderOneAtATimeAndEndsItsThreadWhenIdle)
{
    wmk::SerialWorker worker ("Serial Test");
    EXPECT_FALSE (worker.isThreadRunning());

    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> inside { 0 }, mostInside { 0 };

    // Rounds queued while the thread is running, idle or on its way out.
    for (int round = 0; round < 50; ++round)
    {
        for (int i = 0; i < 3; ++i)
        {
            // Each job captures its own queue position n, so the order vector must come out as 0
            // to 149.
            ASSERT_TRUE (worker.add ([&, n = round * 3 + i]
            {
                // inside counts jobs running at once; mostInside keeps the highest count seen, so
                // anything above 1 means two jobs overlapped.
                mostInside = std::max (mostInside.load(), ++inside);
                { std::lock_guard<std::mutex> l (lock); order.push_back (n); }
                --inside;
            }));
        }
        // Even rounds wait until everything so far has run, so the next adds meet a thread that
        // may be idle or ending; odd rounds add onto a busy queue.
        if (round % 2 == 0)
        {
            ASSERT_TRUE (kelvotest::waitOnThisThread ([&] { std::lock_guard<std::mutex> l (lock); return order.size() == (size_t) (round + 1) * 3; }));
        }
    }

    ASSERT_TRUE (kelvotest::waitOnThisThread ([&] { std::lock_guard<std::mutex> l (lock); return order.size() == 150; }));
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ (order[(size_t) i], i);
    EXPECT_EQ (mostInside.load(), 1);
    // No stop() is called: the thread must end on its own once the queue is empty.
    EXPECT_TRUE (kelvotest::waitOnThisThread ([&] { return ! worker.isThreadRunning(); }));
}

TEST (SerialWorker, StopDropsTheQueueInterruptsTheRunningJobAndJoins)
{
    Gate gate;
    std::atomic<int> interrupts { 0 }, ran { 0 };
    {
        wmk::SerialWorker worker ("Serial Test", [&] { ++interrupts; gate.release(); });
        worker.add ([&] { gate.wait(); ++ran; });
        worker.add ([&] { ++ran; });
        ASSERT_TRUE (kelvotest::waitOnThisThread ([&] { return gate.hasEntered(); }));

        // stop() returns only after the running job ends, which the interrupt makes possible by
        // opening the gate; the second queued job is dropped unrun, so ran stays 1.
        worker.stop();
        EXPECT_FALSE (worker.isThreadRunning());
        EXPECT_TRUE (worker.isStopping());
        EXPECT_EQ (ran.load(), 1);
        // A stopped worker refuses new jobs and add returns false.
        EXPECT_FALSE (worker.add ([&] { ++ran; }));
    }
    // Destroying the already stopped worker neither calls the interrupt again nor runs anything.
    EXPECT_EQ (interrupts.load(), 1);
    EXPECT_EQ (ran.load(), 1);
}

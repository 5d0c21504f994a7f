#include "SerialWorker.h"

namespace wmk
{

class SerialWorker::Runner final : public juce::Thread
{
public:
    Runner (const juce::String& name, SerialWorker& w) : juce::Thread (name), worker (w) {}
    void run() override  { worker.runJobs(); }

private:
    SerialWorker& worker;
};

SerialWorker::SerialWorker (const juce::String& threadName, std::function<void()> interruptRunningJob)
    : interrupt (std::move (interruptRunningJob)),
      runner (std::make_unique<Runner> (threadName, *this))
{
}

SerialWorker::~SerialWorker()
{
    stop();
}

bool SerialWorker::add (Job job)
{
    {
        std::lock_guard<std::mutex> l (lock);
        if (stopping)
            return false;

        queue.push_back (std::move (job));

        // runJobs() checks the queue again before it clears the flag, so a job queued
        // while the flag is set is always picked up.
        if (active)
            return true;

        active = true;
    }

    std::lock_guard<std::mutex> s (startLock);
    {
        // stop() may have joined already; a thread started now would outlive it.
        std::lock_guard<std::mutex> l (lock);
        if (stopping)
            return true;
    }

    // A thread that cleared the flag takes nothing more and is only returning from
    // run(); startThread() does nothing until it is gone.
    runner->waitForThreadToExit (-1);
    runner->startThread();
    return true;
}

void SerialWorker::stop()
{
    std::deque<Job> dropped;
    bool first = false;
    {
        std::lock_guard<std::mutex> l (lock);
        first = ! stopping;
        stopping = true;
        std::swap (dropped, queue);
    }
    dropped.clear();

    if (first && interrupt != nullptr)
        interrupt();

    runner->signalThreadShouldExit();

    // No time-out: every wait of a job ends at the interrupt.
    std::lock_guard<std::mutex> s (startLock);
    runner->stopThread (-1);
}

bool SerialWorker::isStopping() const
{
    std::lock_guard<std::mutex> l (lock);
    return stopping;
}

bool SerialWorker::isThreadRunning() const
{
    return runner->isThreadRunning();
}

void SerialWorker::runJobs()
{
    for (;;)
    {
        Job job;
        {
            std::lock_guard<std::mutex> l (lock);
            if (stopping || queue.empty())
            {
                active = false;
                return;
            }
            job = std::move (queue.front());
            queue.pop_front();
        }

        job();
    }
}

} // namespace wmk

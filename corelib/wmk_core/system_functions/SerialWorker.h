#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace wmk
{

/** One background thread that runs queued jobs one at a time, in queue order.

    The thread starts when a job is queued and ends when the queue is empty, so an
    owner that never queues anything holds no thread. add() may be called from any
    thread. stop() (and the destructor) drops the jobs still queued, calls the
    interrupt given at construction so that the running job can end its wait, and
    then joins the thread without a time-out: a thread killed inside a library would
    take the host down. The interrupt must make every wait of a job end at once;
    stop() then returns as soon as the job has unwound.

    Never call stop() or destroy the worker from one of its own jobs.
*/
class SerialWorker
{
public:
    using Job = std::function<void()>;

    /** interruptRunningJob is called once, on the thread that stops the worker. */
    explicit SerialWorker (const juce::String& threadName, std::function<void()> interruptRunningJob = {});
    ~SerialWorker();

    /** Queues a job; false, and the job dropped, once stopping began. */
    bool add (Job job);

    /** Drops the queue, interrupts the running job and waits for the thread to end. */
    void stop();

    /** True once stop() began; a job may poll it between steps of its own. */
    bool isStopping() const;

    /** True while the thread exists (it ends by itself when the queue runs empty). */
    bool isThreadRunning() const;

private:
    class Runner;
    void runJobs();

    const std::function<void()> interrupt;
    std::unique_ptr<Runner> runner;

    mutable std::mutex lock;
    std::deque<Job> queue;
    bool active = false;
    bool stopping = false;

    std::mutex startLock;

    JUCE_DECLARE_NON_COPYABLE (SerialWorker)
};

} // namespace wmk

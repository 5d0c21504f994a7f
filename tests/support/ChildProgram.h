#pragma once

#include <string>
#include <vector>

namespace kelvotest
{

/** A program run as a child process, addressed by its process id: started with the
    test's environment plus some variables replaced, its output (stdout and stderr) in
    a file, killed with the test process and, if still running, when this object goes.

    Any thread, one at a time.
*/
class ChildProgram
{
public:
    ChildProgram() = default;
    ~ChildProgram();

    /** Starts args[0] (looked up in PATH) with "NAME=value" entries replacing or adding
        to the environment. Returns false when it could not be started. */
    bool start (const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                const std::string& outputFile = "/dev/null");

    /** Whether it still runs (reaps it when it has ended). */
    bool isRunning();

    void sendSignal (int signal) const;

    /** Waits at most timeoutMs for it to end; returns whether it did. */
    bool waitForExit (int timeoutMs);

    /** Ends it: SIGTERM, then SIGKILL after 5 s. */
    void stop();

    /** The exit code, or -1 while running or when it ended by a signal. */
    int getExitCode() const noexcept;

    /** "exit code N", "signal N" or "running", for failure messages. */
    std::string describeEnd() const;

    int getPid() const noexcept   { return pid; }

private:
    int pid = -1;
    int status = 0;
    bool ended = false;

    ChildProgram (const ChildProgram&) = delete;
    ChildProgram& operator= (const ChildProgram&) = delete;
};

} // namespace kelvotest

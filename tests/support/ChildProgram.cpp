/*
 * Starts a program with fork and execvpe, using a merged environment and sending its stdout and
 * stderr to a file, then tracks it by pid. isRunning() reaps it with a non-blocking waitpid and
 * keeps the status. waitForExit(), stop(), getExitCode() and describeEnd() then read that status.
 * Once ended is set, no call touches the pid again.
 */
#include "ChildProgram.h"

#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kelvotest
{

ChildProgram::~ChildProgram()
{
    stop();
}

bool ChildProgram::start (const std::vector<std::string>& args, const std::vector<std::string>& environment,
                          const std::string& outputFile)
{
    if (args.empty())
        return false;

    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        // name keeps the '=' so that "PATH=" matches only that variable and not "PATHEXT=". An
        // entry without '=' gives npos + 1, which is 0, so its name is empty and any extra
        // variable replaces it.
        const auto name = entry.substr (0, entry.find ('=') + 1);
        bool replaced = false;
        for (auto& extra : environment)
            replaced = replaced || extra.compare (0, name.size(), name) == 0;
        if (! replaced)
            envStrings.push_back (entry);
    }
    envStrings.insert (envStrings.end(), environment.begin(), environment.end());

    // These pointer arrays point into args and envStrings, which must stay alive and unchanged
    // until execvpe runs.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    for (auto& e : envStrings)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);

    // The file is opened before fork so both processes have it. O_CLOEXEC closes it at exec,
    // leaving only the dup2 copies on 1 and 2. If the open fails, the child writes wherever the
    // test's own output goes.
    const int outFd = ::open (outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        // The child starts with default signal handling whatever the test set up.
        ::signal (SIGINT, SIG_DFL);
        ::signal (SIGTERM, SIG_DFL);
        // An empty mask, so signals the test process blocks are delivered to the child.
        sigset_t none;
        sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);

        const int devNull = ::open ("/dev/null", O_RDONLY);
        ::dup2 (devNull, 0);
        if (outFd >= 0)
        {
            ::dup2 (outFd, 1);
            ::dup2 (outFd, 2);
        }
        ::execvpe (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }
    // The parent's copy is no longer needed once the child has its own.
    if (outFd >= 0)
        ::close (outFd);

    if (child < 0)
        return false;

    pid = child;
    ended = false;
    status = 0;
    return true;
}

bool ChildProgram::isRunning()
{
    if (pid <= 0 || ended)
        return false;

    // Reaping here stores the status that getExitCode() and describeEnd() decode.
    if (::waitpid (pid, &status, WNOHANG) == pid)
        ended = true;

    return ! ended;
}

void ChildProgram::sendSignal (int signal) const
{
    if (pid > 0 && ! ended)
        ::kill (pid, signal);
}

bool ChildProgram::waitForExit (int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (isRunning())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    // pid > 0 makes an object that was never started report false.
    return pid > 0;
}

void ChildProgram::stop()
{
    if (! isRunning())
        return;

    sendSignal (SIGTERM);
    // Only if SIGTERM leaves it running after 5 s is it killed and reaped with a blocking waitpid.
    if (! waitForExit (5000))
    {
        sendSignal (SIGKILL);
        ::waitpid (pid, &status, 0);
        ended = true;
    }
}

int ChildProgram::getExitCode() const noexcept
{
    return ended && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

std::string ChildProgram::describeEnd() const
{
    if (! ended)
        return "running";
    if (WIFSIGNALED (status))
        return "signal " + std::to_string (WTERMSIG (status));
    return "exit code " + std::to_string (WEXITSTATUS (status));
}

} // namespace kelvotest

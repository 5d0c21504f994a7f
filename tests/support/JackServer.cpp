#include "JackServer.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kelvotest
{

namespace
{
    /** Runs args with extra environment entries, output to logFile (or discarded). */
    pid_t spawn (const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment,
                 const std::string& logFile)
    {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        std::vector<std::string> envStrings;
        for (char** e = environ; *e != nullptr; ++e)
            envStrings.emplace_back (*e);
        envStrings.insert (envStrings.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char*> envp;
        for (auto& e : envStrings)
            envp.push_back (const_cast<char*> (e.c_str()));
        envp.push_back (nullptr);

        const int logFd = logFile.empty() ? -1 : ::open (logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            ::setpgid (0, 0);
            const int devNull = ::open ("/dev/null", O_RDWR);
            ::dup2 (devNull, 0);
            ::dup2 (logFd >= 0 ? logFd : devNull, 1);
            ::dup2 (logFd >= 0 ? logFd : devNull, 2);
            ::execvpe (argv[0], argv.data(), envp.data());
            ::_exit (127);
        }
        if (logFd >= 0)
            ::close (logFd);
        return child;
    }

    bool waitForExit (pid_t child, int& status, std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end)
        {
            if (::waitpid (child, &status, WNOHANG) == child)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return false;
    }

    std::string readFile (const std::string& path)
    {
        std::ifstream in (path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
}

JackServer::JackServer()
{
    static int counter = 0;
    name = "kelvo-test-" + std::to_string (::getpid()) + "-" + std::to_string (++counter);
    logFile = "/tmp/" + name + ".log";
}

JackServer::~JackServer()
{
    stop();
    ::remove (logFile.c_str());
}

bool JackServer::isInstalled()
{
    return ::system ("command -v jackd > /dev/null 2>&1") == 0;
}

bool JackServer::start()
{
    if (isRunning())
        return true;

    pid = spawn ({ "jackd", "--no-realtime", "-n", name, "-d", "dummy",
                   "-r", std::to_string (sampleRate), "-p", std::to_string (bufferSize) },
                 {}, logFile);
    if (pid <= 0)
        return false;

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (std::chrono::steady_clock::now() < end)
    {
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            return false;
        }

        if (runClient ({ "jack_wait", "-c" }, 5) == 0)
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    stop();
    return false;
}

void JackServer::stop()
{
    if (pid <= 0)
        return;

    int status = 0;
    ::kill (pid, SIGTERM);
    if (! waitForExit (pid, status, std::chrono::seconds (5)))
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &status, 0);
    }
    pid = -1;
}

int JackServer::runClient (std::vector<std::string> args, int timeoutSeconds, std::string* output) const
{
    const std::string outFile = output != nullptr ? logFile + ".client" : std::string();
    const pid_t child = spawn (args, { environment() }, outFile);
    if (child <= 0)
        return -1;

    int status = 0;
    if (! waitForExit (child, status, std::chrono::seconds (timeoutSeconds)))
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, &status, 0);
        return -1;
    }

    if (output != nullptr)
    {
        *output = readFile (outFile);
        ::remove (outFile.c_str());
    }

    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

std::string JackServer::getLog() const
{
    return readFile (logFile);
}

} // namespace kelvotest

#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvotest
{

/** Starts a program with arguments (no shell) with its standard streams on /dev/null;
    returns its process id, -1 when it could not be started. */
inline pid_t startQuietly (const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int devNull = open ("/dev/null", O_RDWR);
        dup2 (devNull, 0);
        dup2 (devNull, 1);
        dup2 (devNull, 2);
        execvp (argv[0], argv.data());
        _exit (127);
    }
    return pid;
}

/** Runs a program as startQuietly does and waits for it; returns its exit status (-1 when
    it did not exit normally) and, when usage is given, the resources it used. */
inline int runProgram (const std::vector<std::string>& args, rusage* usage = nullptr)
{
    const pid_t pid = startQuietly (args);
    if (pid < 0)
        return -1;
    int status = 0;
    rusage ru {};
    wait4 (pid, &status, 0, &ru);
    if (usage != nullptr)
        *usage = ru;
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

/** A whole file's bytes (empty when it cannot be read). */
inline std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace kelvotest

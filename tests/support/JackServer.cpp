#include "JackServer.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace kelvotest
{

namespace
{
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

    server = std::make_unique<ChildProgram>();
    // A long client time-out: on a loaded machine the server without real-time
    // priority answers a client's open, or runs a cycle, later than its default
    // 500 ms, and would then refuse the client or throw it out.
    if (! server->start ({ "jackd", "--no-realtime", "-t", "10000", "-n", name, "-d", "dummy",
                           "-r", std::to_string (sampleRate), "-p", std::to_string (bufferSize) },
                         {}, logFile))
    {
        server.reset();
        return false;
    }

    // Clients can connect or jackd ended; the bound only ends a server that hangs, far
    // beyond the seconds a loaded machine takes to start one.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (std::chrono::steady_clock::now() < end && server->isRunning())
    {
        // jack_wait -c exits with 0 either way and says which.
        std::string answer;
        if (runClient ({ "jack_wait", "-c" }, 10, &answer) == 0
             && answer.find ("running") != std::string::npos && answer.find ("not running") == std::string::npos)
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    stop();
    return false;
}

void JackServer::stop()
{
    if (server != nullptr)
        server->stop();
    server.reset();
}

int JackServer::runClient (std::vector<std::string> args, int timeoutSeconds, std::string* output) const
{
    const std::string outFile = logFile + ".client";
    ChildProgram client;
    if (! client.start (args, { environment() }, outFile))
        return -1;

    const bool ended = client.waitForExit (timeoutSeconds * 1000);
    if (output != nullptr)
        *output = readFile (outFile);
    ::remove (outFile.c_str());

    return ended ? client.getExitCode() : -1;
}

std::string JackServer::getLog() const
{
    return readFile (logFile);
}

} // namespace kelvotest

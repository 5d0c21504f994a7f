#pragma once

#include "support/ChildProgram.h"

#include <memory>
#include <string>
#include <vector>

namespace kelvotest
{

/** A JACK server on its dummy backend, the sound card of headless tests:
    `jackd --no-realtime -n <unique name> -d dummy -r 48000 -p 512`.

    It is started and stopped by process id, killed with the test process, and its
    name reaches child programs through JACK_DEFAULT_SERVER (environment()). Runs as
    root without a sound card. Any thread, one at a time.
*/
class JackServer
{
public:
    static constexpr int sampleRate = 48000;
    static constexpr int bufferSize = 512;

    JackServer();
    ~JackServer();

    /** Starts jackd and waits until clients can connect (true) or jackd ends (false); one
        that hangs fails after 60 s. */
    bool start();

    /** Ends the server (SIGTERM, SIGKILL after 5 s) and waits for it. */
    void stop();

    bool isRunning() const noexcept                  { return server != nullptr; }
    const std::string& getName() const noexcept      { return name; }

    /** "JACK_DEFAULT_SERVER=<name>", for a child's environment. */
    std::string environment() const                  { return "JACK_DEFAULT_SERVER=" + name; }

    /** Runs a JACK example program (jack_rec, jack_lsp...) against this server and waits
        at most timeoutSeconds; returns its exit status, or -1 when it did not end. */
    int runClient (std::vector<std::string> args, int timeoutSeconds, std::string* output = nullptr) const;

    /** jackd's own output, for failure messages. */
    std::string getLog() const;

    /** Whether jackd is installed. */
    static bool isInstalled();

private:
    std::string name, logFile;
    std::unique_ptr<ChildProgram> server;

    JackServer (const JackServer&) = delete;
    JackServer& operator= (const JackServer&) = delete;
};

} // namespace kelvotest

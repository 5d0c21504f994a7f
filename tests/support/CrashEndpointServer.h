#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kelvotest
{

/** A crash-report endpoint on 127.0.0.1 (port chosen by the OS).

    It records each request's method, path, headers and decoded form fields in order.
    Modes: answer "Ok", hang (accept, read the request, never answer), or answer with
    an endless body. It counts how many connections are open at once. stop() joins
    within 1 s; every wait inside is bounded at 5 s.
*/
class CrashEndpointServer
{
public:
    enum class Mode { ok, hang, endless };

    struct Request
    {
        juce::String method, path;
        juce::StringPairArray headers;
        std::vector<std::pair<juce::String, juce::String>> fields;

        juce::String field (const juce::String& name) const;
    };

    explicit CrashEndpointServer (Mode mode = Mode::ok);
    ~CrashEndpointServer();

    int getPort() const noexcept                 { return port; }
    juce::URL getUrl() const;

    std::vector<Request> getRequests() const;
    int getNumRequests() const;

    /** Waits (without pumping messages) until n requests arrived or timeoutMs passed. */
    bool waitForRequests (int n, int timeoutMs = 20000) const;

    int getMaxConcurrentConnections() const noexcept  { return maxConcurrent.load(); }
    int getNumConnections() const noexcept            { return accepted.load(); }
    juce::int64 getBytesServed() const noexcept       { return bytesServed.load(); }

    void stop();

private:
    void acceptLoop();
    void serve (std::shared_ptr<juce::StreamingSocket> socket);

    const Mode mode;
    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> open { 0 }, maxConcurrent { 0 }, accepted { 0 };
    std::atomic<juce::int64> bytesServed { 0 };

    mutable std::mutex mutex;
    std::vector<Request> requests;
    std::vector<std::thread> workers;
    std::thread acceptor;
};

} // namespace kelvotest

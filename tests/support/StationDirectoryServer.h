#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvotest
{

/** A station-directory server on 127.0.0.1 for tests.

    Binds port 0, answers one request per connection with Content-Length and
    "Connection: close", and records each request line verbatim. Replies are chosen
    by path (the query is ignored): "Ok" for the version check and the notices, a
    usable station list for "source/list", 404 otherwise, unless a path was given
    its own reply. Each connection is served on its own thread; the destructor
    unblocks them all and joins within about 2 s.
*/
class StationDirectoryServer
{
public:
    enum class Mode
    {
        normal,         // answer with the body after the delay
        neverAnswer,    // read the request, then hold the connection open
        endlessBody,    // stream body bytes until the client goes away
        redirect,       // 302 to the location given as body
        closeAtOnce     // close without a reply
    };

    struct Reply
    {
        juce::String body;
        Mode mode = Mode::normal;
        int delayMs = 0;
        int status = 200;
    };

    StationDirectoryServer();
    ~StationDirectoryServer();

    int getPort() const noexcept            { return port; }
    juce::String getServerAddress() const   { return "http://127.0.0.1:" + juce::String (port); }

    /** Sets the reply for a path such as "/kelvo/source/list". */
    void setReply (const juce::String& path, Reply reply);
    void setBody (const juce::String& path, const juce::String& body)  { setReply (path, { body }); }

    /** Request lines ("GET /kelvo/... HTTP/1.1") in arrival order. */
    juce::StringArray getRequestLines() const;
    /** The most connections open at once, each counted until its reply is sent. */
    int getPeakConnections() const noexcept { return peakConnections.load(); }

    /** Waits until at least n requests arrived; false on time-out. */
    bool waitForRequests (int n, int timeoutMs) const;

    /** A loopback port on which nothing listens, so connections are refused. */
    static int unusedPort();

    /** A station list of n stations with the given categories, as the directory serves it. */
    static juce::String makeStationList (const juce::StringArray& names,
                                         const juce::StringArray& categories,
                                         const juce::StringArray& urls);

    /** A usable list of the given (name, category, url) rows, padded with stations of
        a "Zz Padding" category so the text is long enough to be used. */
    static juce::String makePaddedStationList (const std::vector<std::array<juce::String, 3>>& rows);

    /** A usable default list (more than 1,024 characters). */
    static juce::String defaultStationList();

private:
    void acceptLoop();
    void serve (int fd);
    Reply replyFor (const juce::String& path) const;

    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> openConnections { 0 }, peakConnections { 0 };

    mutable std::mutex lock;
    mutable std::condition_variable arrived;
    juce::StringArray requestLines;
    std::map<juce::String, Reply> replies;
    std::vector<int> liveFds;

    std::thread acceptor;
    std::vector<std::thread> workers;
};

/** Writes cache.dat as the client does: the text, one 0 byte, one zlib stream. */
void writeStationCache (const juce::File& file, const juce::String& listText);

} // namespace kelvotest

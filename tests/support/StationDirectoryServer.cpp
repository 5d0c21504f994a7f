/*
 * Serves HTTP on a loopback port that the kernel picks. The constructor binds and listens, then
 * starts an accept thread, which hands each connection to its own worker thread. A worker reads
 * the request headers, records the request line, looks up the reply by path, waits out any delay
 * and then answers according to the reply's mode. Request lines, replies, live sockets and workers
 * share one mutex, and a condition variable wakes waitForRequests. The destructor sets stopping
 * and shuts every socket down, so blocked calls return before the threads are joined. Static
 * helpers build station-list XML and write a gzip cache file.
 */
#include "support/StationDirectoryServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace kelvotest
{

namespace
{
    // Binding port 0 lets the kernel choose a free port, and getsockname reads the choice back
    // into portOut. Returns -1 after closing the socket when any step fails.
    int bindLoopback (int& portOut)
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;

        const int yes = 1;
        ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        addr.sin_port = 0;

        socklen_t len = sizeof (addr);
        if (::bind (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) != 0
            || ::getsockname (fd, reinterpret_cast<sockaddr*> (&addr), &len) != 0)
        {
            ::close (fd);
            return -1;
        }

        portOut = ntohs (addr.sin_port);
        return fd;
    }

    // Loops because send may write only part of the data. MSG_NOSIGNAL turns a peer that has gone
    // away into an error rather than a SIGPIPE for the whole test process. Returns false on an
    // error or a zero-byte send.
    bool sendAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto n = ::send (fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= (size_t) n;
        }
        return true;
    }

    // Waits in short slices so that shutdown is noticed quickly.
    bool sleepUnlessStopping (const std::atomic<bool>& stopping, int ms)
    {
        // Sleeps in 20 ms slices, so 50 ms takes three slices, 60 ms in all. Zero skips the loop
        // and returns at once.
        for (int waited = 0; waited < ms; waited += 20)
        {
            if (stopping)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return ! stopping;
    }
}

StationDirectoryServer::StationDirectoryServer()
{
    listenFd = bindLoopback (port);
    jassert (listenFd >= 0);
    ::listen (listenFd, 64);
    // Started last, once listenFd is listening.
    acceptor = std::thread ([this] { acceptLoop(); });
}

StationDirectoryServer::~StationDirectoryServer()
{
    // Set before the shutdown so that the accept loop, woken by its failing accept4, leaves rather
    // than retries.
    stopping = true;
    ::shutdown (listenFd, SHUT_RDWR);
    ::close (listenFd);

    {
        std::lock_guard<std::mutex> l (lock);
        // Shutting down live sockets makes workers blocked in recv or send return, which ends
        // endlessBody and neverAnswer replies.
        for (auto fd : liveFds)
            ::shutdown (fd, SHUT_RDWR);
    }

    // The acceptor is joined first so that no worker is added to workers while this loop walks it.
    if (acceptor.joinable())
        acceptor.join();
    for (auto& w : workers)
        if (w.joinable())
            w.join();
}

void StationDirectoryServer::setReply (const juce::String& path, Reply reply)
{
    std::lock_guard<std::mutex> l (lock);
    // A later reply for the same path replaces the earlier one.
    replies[path] = std::move (reply);
}

juce::StringArray StationDirectoryServer::getRequestLines() const
{
    std::lock_guard<std::mutex> l (lock);
    return requestLines;
}

bool StationDirectoryServer::waitForRequests (int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> l (lock);
    // The predicate runs under the lock, so this returns true at once when n requests have already
    // come.
    return arrived.wait_for (l, std::chrono::milliseconds (timeoutMs),
                             [&] { return requestLines.size() >= n; });
}

// The socket is kept for the process's lifetime, so its port stays reserved, and since it never
// listens, connections to it are refused. Later calls return the same port.
int StationDirectoryServer::unusedPort()
{
    // Bound but never listening: the kernel refuses connections to it.
    static int held = -1, heldPort = 0;
    if (held < 0)
        held = bindLoopback (heldPort);
    return heldPort;
}

StationDirectoryServer::Reply StationDirectoryServer::replyFor (const juce::String& path) const
{
    std::lock_guard<std::mutex> l (lock);
    // A path given its own reply wins over the built-in answers.
    if (auto it = replies.find (path); it != replies.end())
        return it->second;

    if (path == "/kelvo/source/list")
        return { defaultStationList() };
    if (path == "/kelvo/confirm_supported_version" || path.startsWith ("/kelvo/source/notify/"))
        return { "Ok" };
    // Carries a 404 status and a short body.
    return { "Not found", Mode::normal, 0, 404 };
}

void StationDirectoryServer::acceptLoop()
{
    while (! stopping)
    {
        // SOCK_CLOEXEC keeps the connection out of programs the process later execs.
        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
        {
            if (stopping)
                break;
            // Failures while not stopping are retried.
            continue;
        }

        // Recording the socket and starting its worker under the lock keeps them consistent with
        // the destructor's shutdown pass.
        std::lock_guard<std::mutex> l (lock);
        liveFds.push_back (fd);
        workers.emplace_back ([this, fd] { serve (fd); });
    }
}

void StationDirectoryServer::serve (int fd)
{
    // Raises peakConnections to now when now is higher. On a failed exchange the CAS reloads peak:
    // with peak 2 and now 3 it stores 3, but if another thread has stored 4 in the meantime the
    // loop ends.
    const int now = ++openConnections;
    for (int peak = peakConnections.load(); now > peak && ! peakConnections.compare_exchange_weak (peak, now);)
    {
    }

    // A connection counts until its whole reply is on its way: a client that has read it
    // may open the next before this thread gets to close the socket.
    bool counted = true;
    // Decrements at most once, so the call before sending and the one at the end never both count.
    auto replyIsOnItsWay = [&]
    {
        if (std::exchange (counted, false))
            --openConnections;
    };

    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the headers, or until 64 KiB has arrived. Any body is
    // ignored. The 100 ms poll lets shutdown be noticed.
    while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 65536)
    {
        pollfd p { fd, POLLIN, 0 };
        if (::poll (&p, 1, 100) <= 0)
        {
            if (stopping)
                break;
            continue;
        }
        const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
        if (n <= 0)
            break;
        request.append (buffer, (size_t) n);
    }

    const auto firstLine = juce::String (request.substr (0, request.find ("\r\n")));
    if (firstLine.isNotEmpty())
    {
        std::lock_guard<std::mutex> l (lock);
        requestLines.add (firstLine);
        arrived.notify_all();
    }

    // The target lies between the first two spaces: "GET /kelvo/source/list?x=1 HTTP/1.1" gives
    // "/kelvo/source/list?x=1", and the query is cut off before lookup.
    const auto target = firstLine.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
    const auto reply = replyFor (target.upToFirstOccurrenceOf ("?", false, false));

    // When stopping is seen during the delay, nothing is sent.
    if (sleepUnlessStopping (stopping, reply.delayMs))
    {
        switch (reply.mode)
        {
            case Mode::normal:
            {
                const auto body = reply.body.toStdString();
                // Only 200 gets " OK". A 404, for example, gives "HTTP/1.1 404 Error".
                const auto head = "HTTP/1.1 " + std::to_string (reply.status) + (reply.status == 200 ? " OK" : " Error")
                                + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                                + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n";
                const auto whole = head + body;
                replyIsOnItsWay();
                sendAll (fd, whole.data(), whole.size());
                break;
            }
            case Mode::redirect:
            {
                const auto head = "HTTP/1.1 302 Found\r\nLocation: " + reply.body.toStdString()
                                + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                replyIsOnItsWay();
                sendAll (fd, head.data(), head.size());
                break;
            }
            case Mode::endlessBody:
            {
                // Without a Content-Length the body ends only when the connection closes. 16 KiB
                // chunks go out until a send fails or the server stops.
                const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
                std::string chunk (16384, 'x');
                if (sendAll (fd, head.data(), head.size()))
                    while (! stopping && sendAll (fd, chunk.data(), chunk.size()))
                    {
                    }
                break;
            }
            case Mode::neverAnswer:
                // Discards anything the client sends until it closes or the server stops.
                while (! stopping)
                {
                    pollfd p { fd, POLLIN, 0 };
                    if (::poll (&p, 1, 100) > 0 && ::recv (fd, buffer, sizeof (buffer), 0) <= 0)
                        break;
                }
                break;
            // Nothing is sent; the socket is closed below.
            case Mode::closeAtOnce:
                break;
        }
    }

    {
        std::lock_guard<std::mutex> l (lock);
        // Removed before closing, so the destructor never shuts down a descriptor number that may
        // already be reused.
        liveFds.erase (std::remove (liveFds.begin(), liveFds.end(), fd), liveFds.end());
    }
    ::close (fd);
    // Counts down the modes that sent no reply.
    replyIsOnItsWay();
}

// Builds one source element per name, indexing categories and urls by the name's index. JUCE's
// StringArray gives an empty string past its end, so shorter arrays yield empty attributes.
juce::String StationDirectoryServer::makeStationList (const juce::StringArray& names,
                                                      const juce::StringArray& categories,
                                                      const juce::StringArray& urls)
{
    juce::XmlElement root ("root");
    for (int i = 0; i < names.size(); ++i)
    {
        auto* s = root.createNewChildElement ("source");
        s->setAttribute ("name", names[i]);
        s->setAttribute ("url", urls[i]);
        s->setAttribute ("description", "Test station " + names[i] + " broadcasting generated tones for the tests");
        s->setAttribute ("category", categories[i]);
    }
    return root.toString();
}

juce::String StationDirectoryServer::makePaddedStationList (const std::vector<std::array<juce::String, 3>>& rows)
{
    juce::StringArray names, categories, urls;
    for (const auto& r : rows)
    {
        names.add (r[0]);
        categories.add (r[1]);
        urls.add (r[2]);
    }
    // Appends eight rows in the "Zz Padding" category after the given ones.
    for (int i = 0; i < 8; ++i)
    {
        names.add ("Padding " + juce::String (i));
        categories.add ("Zz Padding");
        urls.add ("http://pad/" + juce::String (i));
    }
    return makeStationList (names, categories, urls);
}

juce::String StationDirectoryServer::defaultStationList()
{
    return makeStationList ({ "Default Tones", "Bells", "Chimes", "Drones", "Echoes", "Flutes", "Gongs", "Harps", "Organs" },
                            { "Ambient", "Ambient", "Ambient", "Drone", "Drone", "Folk", "Folk", "Folk", "Organ" },
                            { "http://127.0.0.1:1/default", "http://127.0.0.1:1/bells", "http://127.0.0.1:1/chimes",
                              "http://127.0.0.1:1/drones", "http://127.0.0.1:1/echoes", "http://127.0.0.1:1/flutes",
                              "http://127.0.0.1:1/gongs", "http://127.0.0.1:1/harps", "http://127.0.0.1:1/organs" });
}

void writeStationCache (const juce::File& file, const juce::String& listText)
{
    file.getParentDirectory().createDirectory();
    // Deleted first, since JUCE's FileOutputStream appends to an existing file.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // Declared after out, so it is destroyed, and flushes its stream, before the file is closed.
    juce::GZIPCompressorOutputStream zip (out);
    // The +1 writes the text's terminating zero byte.
    zip.write (listText.toRawUTF8(), listText.getNumBytesAsUTF8() + 1);
}

} // namespace kelvotest

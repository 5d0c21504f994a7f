/*
 * Serves scripted HTTP replies on 127.0.0.1. The constructor binds a listening socket, learns its
 * port and starts acceptLoop, which gives each accepted socket a shared Connection and a worker
 * thread running serve. serve reads the request head, logs it, runs the first matching handler (or
 * answers 404), then half-closes and drains. handlers, the logs, workers and connections are
 * shared under mutex; the atomic stopping flag is polled by every loop, and by Connection through
 * its server pointer.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace kelvotest
{

// Waits for writability in 50 ms polls, so a peer that stops reading cannot hang the thread, and
// stopping is checked on every round; partial sends advance p until every byte is out.
bool LoopbackHttpServer::Connection::send (const void* data, size_t size)
{
    auto* p = static_cast<const char*> (data);
    while (size > 0)
    {
        if (isStopping())
            return false;
        pollfd pfd { fd, POLLOUT, 0 };
        if (::poll (&pfd, 1, 50) <= 0)
            continue;
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
        // end the test program.
        const auto n = ::send (fd, p, size, MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= (size_t) n;
    }
    return true;
}

bool LoopbackHttpServer::Connection::send (const std::string& bytes)
{
    return send (bytes.data(), bytes.size());
}

// Sleeps in 5 ms steps so a stop is noticed within one step; pause(50) is about ten steps.
bool LoopbackHttpServer::Connection::pause (int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        if (isStopping())
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    // The last check makes a stop that came during the final step still return false.
    return ! isStopping();
}

bool LoopbackHttpServer::Connection::isStopping() const
{
    return server->isStopping();
}

//==============================================================================
LoopbackHttpServer::LoopbackHttpServer()
{
    listenFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt (listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));

    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads which one it chose.
    addr.sin_port = 0;
    ::bind (listenFd, (sockaddr*) &addr, sizeof (addr));
    ::listen (listenFd, 64);

    socklen_t len = sizeof (addr);
    ::getsockname (listenFd, (sockaddr*) &addr, &len);
    port = ntohs (addr.sin_port);

    // Started last, once port is known, since acceptLoop reads listenFd.
    acceptThread = std::thread ([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Set first so acceptLoop ends and no new connection or worker can be added while the lists
    // below are taken.
    stopping.store (true);
    acceptThread.join();
    ::close (listenFd);

    std::vector<std::thread> toJoin;
    {
        std::lock_guard<std::mutex> lock (mutex);
        for (auto& c : connections)
            ::shutdown (c->fd, SHUT_RDWR);
        // Workers are joined outside the lock because serve itself takes mutex; joining while
        // holding it would deadlock.
        toJoin.swap (workers);
    }
    for (auto& t : toJoin)
        t.join();
    // File descriptors are closed only after every worker has ended, so none uses a closed or
    // reused descriptor; finished connections keep theirs open until here.
    for (auto& c : connections)
        ::close (c->fd);
}

std::string LoopbackHttpServer::url (const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string (port) + path;
}

void LoopbackHttpServer::on (const std::string& path, Handler handler)
{
    std::lock_guard<std::mutex> lock (mutex);
    // serve takes the first match in registration order, so for overlapping paths the earlier
    // registration wins.
    handlers.emplace_back (path, std::move (handler));
}

std::vector<std::string> LoopbackHttpServer::getRequestLines() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return requestLines;
}

std::vector<std::string> LoopbackHttpServer::getRequests() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return requests;
}

int LoopbackHttpServer::countRequests (const std::string& path) const
{
    int n = 0;
    for (auto& l : getRequestLines())
        if (l.find (" " + path + " ") != std::string::npos)
            ++n;
    return n;
}

void LoopbackHttpServer::acceptLoop()
{
    while (! stopping.load())
    {
        pollfd pfd { listenFd, POLLIN, 0 };
        // The 50 ms poll bounds how long the destructor's join waits for this loop.
        if (::poll (&pfd, 1, 50) <= 0)
            continue;
        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;

        auto c = std::make_shared<Connection>();
        c->fd = fd;
        c->server = this;
        std::lock_guard<std::mutex> lock (mutex);
        connections.push_back (c);
        workers.emplace_back ([this, c] { serve (c); });
    }
}

void LoopbackHttpServer::serve (std::shared_ptr<Connection> c)
{
    std::string request;
    char buffer[1024];
    // Reads until the blank line ending the head, or 64 KiB; a stop or a closed peer before that
    // returns without logging the request.
    while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 65536)
    {
        if (stopping.load())
            return;
        pollfd pfd { c->fd, POLLIN, 0 };
        if (::poll (&pfd, 1, 50) <= 0)
            continue;
        const auto n = ::recv (c->fd, buffer, sizeof (buffer), 0);
        if (n <= 0)
            return;
        request.append (buffer, (size_t) n);
    }

    const auto lineEnd = request.find ("\r\n");
    const auto line = request.substr (0, lineEnd);
    const auto firstSpace = line.find (' ');
    // For "GET /a?b=1 HTTP/1.0" the path is "/a?b=1"; a line without a second space takes the rest
    // of the line as the path, and one with no space gives an empty path.
    const auto secondSpace = line.find (' ', firstSpace + 1);
    c->request = request;
    c->path = firstSpace == std::string::npos ? std::string() : line.substr (firstSpace + 1, secondSpace - firstSpace - 1);

    Handler handler;
    {
        std::lock_guard<std::mutex> lock (mutex);
        requestLines.push_back (line);
        requests.push_back (request);
        for (auto& h : handlers)
        {
            const auto& p = h.first;
            const bool prefix = ! p.empty() && p.back() == '*';
            // A pattern such as "/s*" compares only its text before the '*', so it matches "/s"
            // and "/stream"; "*" alone matches every path.
            if (prefix ? c->path.compare (0, p.size() - 1, p, 0, p.size() - 1) == 0 : c->path == p)
            {
                handler = h.second;
                break;
            }
        }
    }

    // The handler was copied under the lock, so it runs without holding mutex and other
    // connections go on meanwhile.
    if (handler)
        handler (*c);
    else
        c->send ("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");

    ::shutdown (c->fd, SHUT_WR);
    // Let the peer read everything before the socket goes.
    for (int i = 0; i < 20 && ! stopping.load(); ++i)
    {
        // The drain waits at most 20 polls of 50 ms, about a second, and ends early once the peer
        // closes or errors.
        pollfd pfd { c->fd, POLLIN, 0 };
        if (::poll (&pfd, 1, 50) > 0 && ::recv (c->fd, buffer, sizeof (buffer), 0) <= 0)
            break;
    }
    ::shutdown (c->fd, SHUT_RDWR);
}

//==============================================================================
LoopbackHttpServer::Handler LoopbackHttpServer::reply (const std::string& statusLine, const std::string& headers,
                                                       const std::string& body)
{
    return [=] (Connection& c)
    {
        // Each header in headers must end in CRLF itself; the extra CRLF ends the head before the
        // body. A failed send is ignored.
        c.send (statusLine + "\r\n" + headers + "\r\n" + body);
    };
}

LoopbackHttpServer::Handler LoopbackHttpServer::redirect (const std::string& location, int status)
{
    // For example redirect("/b") sends "HTTP/1.1 302 Moved", "Location: /b" and "Content-Length:
    // 0", then an empty body.
    return reply ("HTTP/1.1 " + std::to_string (status) + " Moved", "Location: " + location + "\r\nContent-Length: 0\r\n", "");
}

LoopbackHttpServer::Handler LoopbackHttpServer::icyStream (const std::string& contentType, const std::string& extraHeaders,
                                                           const std::string& body, int metaInterval,
                                                           std::function<std::string (int)> metadataFor, bool closeAtEnd)
{
    return [=] (Connection& c)
    {
        if (! c.send ("ICY 200 OK\r\ncontent-type:" + contentType + "\r\n" + extraHeaders
                      + "icy-metaint:" + std::to_string (metaInterval) + "\r\n\r\n"))
            return;

        size_t pos = 0;
        int block = 0;
        while (pos < body.size())
        {
            // The body goes out in metaInterval-sized pieces; only a full piece is followed by a
            // metadata block, so a shorter last piece gets none.
            const size_t n = std::min ((size_t) metaInterval, body.size() - pos);
            if (! c.send (body.data() + pos, n))
                return;
            pos += n;
            if (n == (size_t) metaInterval)
            {
                auto text = metadataFor ? metadataFor (block++) : std::string();
                const size_t blocks = (text.size() + 15) / 16;
                // Text is padded with NULs to whole 16-byte units, and the length byte counts
                // units: 20 bytes of text become 32 with a length byte of 2, and empty text sends
                // only a zero byte.
                text.resize (blocks * 16, '\0');
                const char lengthByte = (char) blocks;
                if (! c.send (&lengthByte, 1) || ! c.send (text))
                    return;
            }
        }

        // Without closeAtEnd the connection stays open with nothing more sent until the server
        // stops, as a station that has stalled.
        if (! closeAtEnd)
            while (c.pause (50)) {}
    };
}

} // namespace kelvotest

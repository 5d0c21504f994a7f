#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvotest
{

/** A scripted HTTP/ICY server on 127.0.0.1 with a free port, one request per
    connection. Each path has a handler that writes whatever reply the test needs
    (well-formed, slow, endless, broken). Request lines are logged.

    Handlers run on the server's connection threads and must return once
    isStopping() turns true; destruction closes every connection and joins.
*/
class LoopbackHttpServer
{
public:
    class Connection
    {
    public:
        /** Sends all bytes; false once the peer has gone or the server is stopping. */
        bool send (const std::string& bytes);
        bool send (const void* data, size_t size);
        /** Sleeps in short slices; false if the server is stopping. */
        bool pause (int milliseconds);
        bool isStopping() const;

        const std::string& getRequest() const   { return request; }
        const std::string& getPath() const      { return path; }

    private:
        friend class LoopbackHttpServer;
        int fd = -1;
        std::string request, path;
        const LoopbackHttpServer* server = nullptr;
    };

    using Handler = std::function<void (Connection&)>;

    LoopbackHttpServer();
    ~LoopbackHttpServer();

    int getPort() const noexcept    { return port; }
    std::string url (const std::string& path) const;

    /** Handler for an exact path (query included) or, when the path ends in '*', a prefix. */
    void on (const std::string& path, Handler handler);

    /** Request lines ("GET /x HTTP/1.0") and full requests received so far. */
    std::vector<std::string> getRequestLines() const;
    std::vector<std::string> getRequests() const;
    int countRequests (const std::string& path) const;

    /** Ready-made handlers. */
    static Handler reply (const std::string& statusLine, const std::string& headers, const std::string& body);
    static Handler redirect (const std::string& location, int status = 302);

    /** "ICY 200 OK" with icy-metaint: body bytes interleaved with metadata blocks.
        metadataFor(n) gives the raw text of block n (empty: zero-length block). */
    static Handler icyStream (const std::string& contentType, const std::string& extraHeaders,
                              const std::string& body, int metaInterval,
                              std::function<std::string (int)> metadataFor, bool closeAtEnd = true);

    bool isStopping() const noexcept { return stopping.load(); }

private:
    void acceptLoop();
    void serve (std::shared_ptr<Connection> c);

    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::thread acceptThread;
    mutable std::mutex mutex;
    std::vector<std::pair<std::string, Handler>> handlers;
    std::vector<std::string> requestLines, requests;
    std::vector<std::thread> workers;
    std::vector<std::shared_ptr<Connection>> connections;
};

} // namespace kelvotest

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVIOContext;
struct AVIOInterruptCB;

namespace streamlib
{

/** An http or https address split into its parts. */
struct Url
{
    std::string full, scheme, host, path;
    int port = 0;
    bool tls = false;

    /** Only http and https (any case) with a host; no controls or spaces; at most 8 KiB. */
    static bool parse (const std::string& text, Url& out);

    /** Resolves a reference (absolute, scheme-relative, absolute path or relative path)
        against this address. Returns the result as text; the caller parses it again. */
    std::string resolve (const std::string& ref) const;

    std::string hostHeader() const;
    std::string lowerExtension() const;
};

/** Blocking FFmpeg calls poll this: they give up once it is aborted or its deadline passed.
    Our own socket waits also watch wakeFd, which trigger() makes readable, so that an
    abort from another thread ends them at once rather than at the next poll slice. */
struct Interrupt
{
    Interrupt() noexcept;
    ~Interrupt();

    std::atomic<bool> abort { false };
    std::atomic<int64_t> deadlineUs { INT64_MAX };
    const int wakeFd;

    /** Any thread: aborts and wakes every wait on this interrupt. */
    void trigger() noexcept;
    void setTimeoutFromNow (int64_t microseconds) noexcept;
    bool expired() const noexcept;
    static int callback (void* self);

    Interrupt (const Interrupt&) = delete;
    Interrupt& operator= (const Interrupt&) = delete;
};

/** One HTTP/ICY request and its reply: plain HTTP over our own socket, whose waits an
    abort ends at once; HTTPS over FFmpeg's tls://, which polls the interrupt.

    Runs on the stream's own thread. The body reader strips in-band ICY metadata
    (every icy-metaint bytes) and hands each block to onMetadata.
*/
class HttpConnection
{
public:
    explicit HttpConnection (Interrupt& interruptToUse) : interrupt (interruptToUse) {}
    ~HttpConnection();

    /** Connects, sends the GET and reads the status line and headers.
        Returns 0 or a library error code. */
    int open (const Url& url, int timeoutMs);

    int getStatus() const noexcept                       { return status; }
    bool isIcy() const noexcept                          { return icy; }
    const std::string& getStatusLine() const noexcept    { return lines.front(); }
    const std::vector<std::string>& getLines() const noexcept { return lines; }

    /** The reply as the download callback and the tags show it: each line zero-terminated,
        then an empty string. */
    std::string getLineBlock() const;

    /** Value of the first header of this name (case-insensitive), trimmed; empty if absent. */
    std::string getHeader (const char* name) const;

    /** Reads up to size body bytes: >0 bytes read, 0 at the end of the body, <0 an
        FFmpeg error (AVERROR_EXIT when interrupted). Waits at most timeoutMs for data. */
    int readBody (uint8_t* buffer, int size);

    /** Reads the whole remaining body if it is at most maxBytes. Returns 0, or an error
        code (2 when longer, 40 on time-out). */
    int readWholeBody (std::string& out, size_t maxBytes);

    /** Bytes read before any other reader: they are returned again by readBody. */
    int peek (size_t numBytes, std::string& out);

    int getMetaInterval() const noexcept                 { return metaInterval; }
    bool reachedEnd() const noexcept                     { return endOfBody; }

    std::function<void (const char* block, size_t length)> onMetadata;
    int timeoutMs = 5000;

private:
    int readRaw (uint8_t* buffer, int size);
    int connectSocket (const Url& url);
    /** Waits until the socket is ready for events: 1, or AVERROR_EXIT on abort or time-out. */
    int waitForSocket (short events);
    int sendAll (const std::string& bytes);
    int readRawFully (uint8_t* buffer, int size);
    int readHeaders();
    int mapOpenError (int averror, bool tls) const;

    Interrupt& interrupt;
    AVIOContext* io = nullptr;
    int fd = -1;
    std::vector<std::string> lines;
    std::string rawPending;     // bytes read past the headers
    size_t rawPendingPos = 0;
    std::string peeked;         // body bytes (metadata removed) handed out again first
    size_t peekedPos = 0;
    int status = 0;
    bool icy = false;
    int metaInterval = 0;
    int untilMeta = 0;
    bool endOfBody = false;
};

} // namespace streamlib

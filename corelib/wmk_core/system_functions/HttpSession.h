#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace wmk
{

/** Runs HTTP requests one at a time on the calling thread, over libcurl's multi
    interface, so that abort() from any other thread ends a request at once in every
    phase: name lookup, connect, TLS, waiting for the reply or reading it.

    Only http and https are used, also after a redirect. A name lookup still running
    when a request ends is left to finish on libcurl's own resolver thread instead of
    being waited for; libcurl is pinned in memory for the rest of the process, so that
    thread never runs in unloaded code.

    perform() runs on one thread at a time (a worker's); abort() and isAborted() on
    any thread. Aborting is final: every later perform() fails at once.
*/
class HttpSession
{
public:
    struct Options
    {
        /** Send the URL's parameters form-encoded in a POST body instead of the query. */
        bool postParameters = false;
        /** Bounds the name lookup and connect; a reply slower than 100 bytes/s for
            this long is given up too. */
        int connectTimeoutMs = 30000;
        int maxRedirects = 0;
        /** A longer reply is cut off (0: no limit). */
        juce::int64 maxReplyBytes = 0;
        /** A reply still arriving this long after the connection was made is cut off (0: no limit). */
        int maxReplyMs = 0;
    };

    enum class Outcome
    {
        complete,       // a reply arrived in full
        failed,         // a reply began and then the transfer failed
        notOpened,      // no reply: the address, the lookup, the connect or the server failed
        cutOff,         // the reply passed a size or time limit
        aborted         // abort() was called
    };

    struct Reply
    {
        Outcome outcome = Outcome::notOpened;
        int statusCode = 0;
        juce::MemoryBlock body;
        juce::String error;

        bool opened() const noexcept  { return outcome == Outcome::complete || outcome == Outcome::failed; }
    };

    HttpSession();
    ~HttpSession();

    /** Runs one request and returns when it ends, fails, is cut off or is aborted. */
    Reply perform (const juce::URL& address, const Options& options);

    /** Ends the request in flight and refuses every later one. Returns at once. */
    void abort();

    bool isAborted() const noexcept  { return aborted.load(); }

private:
    void* multi = nullptr;
    std::atomic<bool> aborted { false };

    JUCE_DECLARE_NON_COPYABLE (HttpSession)
};

} // namespace wmk

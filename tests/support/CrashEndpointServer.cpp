/*
 * Runs a small HTTP/1.1 server for tests. An acceptor thread polls the listening socket and starts
 * one worker thread per connection. Each worker reads one request, appends the parsed result to
 * the shared list under the mutex, and then answers as the mode says. The atomic stopping flag
 * ends every loop. stop() joins the acceptor, closes the listener, and joins the workers it swaps
 * out under the lock.
 */
#include "CrashEndpointServer.h"

#include <csignal>

namespace kelvotest
{

namespace
{
    // How long a client may fall silent in the middle of its request: a loaded machine may
    // leave it unscheduled for seconds, and a slow sender still makes progress.
    constexpr int waitLimitMs = 10000;

    // Form bodies encode spaces as '+', so those become spaces before the percent escapes are
    // undone; a literal plus arrives as %2B and survives.
    juce::String decodeFormPart (const juce::String& s)
    {
        return juce::URL::removeEscapeChars (s.replaceCharacter ('+', ' '));
    }

    /** Reads until the header block and Content-Length bytes of body are in, or the client
        falls silent for waitLimitMs. */
    bool readRequest (juce::StreamingSocket& socket, const std::atomic<bool>& stopping,
                      juce::String& head, juce::MemoryBlock& body)
    {
        juce::MemoryBlock data;
        char buffer[4096];
        int headerEnd = -1;
        juce::int64 contentLength = 0;
        bool sentContinue = false;
        auto lastProgress = juce::Time::getMillisecondCounter();

        // lastProgress resets on each read, so the 10 s limit bounds silence, not the length of
        // the whole request.
        while (! stopping && juce::Time::getMillisecondCounter() - lastProgress < (juce::uint32) waitLimitMs)
        {
            // The body starts 4 bytes past headerEnd, after the blank line. For example, headerEnd
            // 100 and Content-Length 20 need 124 bytes in all.
            if (headerEnd >= 0 && (juce::int64) data.getSize() >= headerEnd + 4 + contentLength)
                break;

            const auto ready = socket.waitUntilReady (true, 100);

            if (ready < 0)
                return false;

            if (ready == 0)
            {
                // curl may wait for "100 Continue" before sending a larger body.
                if (headerEnd >= 0 && ! sentContinue
                    && head.containsIgnoreCase ("Expect: 100-continue"))
                {
                    const char* reply = "HTTP/1.1 100 Continue\r\n\r\n";
                    socket.write (reply, (int) strlen (reply));
                    sentContinue = true;
                }
                continue;
            }

            const auto n = socket.read (buffer, (int) sizeof (buffer), false);

            if (n <= 0)
                return false;

            data.append (buffer, (size_t) n);
            lastProgress = juce::Time::getMillisecondCounter();

            // The whole buffer is searched again after each read until the blank line is found.
            // After that, Content-Length is fixed and the loop only counts bytes.
            if (headerEnd < 0)
            {
                const auto text = juce::String::fromUTF8 ((const char*) data.getData(), (int) data.getSize());
                headerEnd = text.indexOf ("\r\n\r\n");

                if (headerEnd >= 0)
                {
                    head = text.substring (0, headerEnd);

                    for (auto& line : juce::StringArray::fromLines (head))
                        if (line.startsWithIgnoreCase ("Content-Length:"))
                            contentLength = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
                }
            }
        }

        // Timing out or stopping after the headers are in still succeeds, with whatever part of
        // the body arrived; without a header block it fails.
        if (headerEnd < 0)
            return false;

        const auto available = (juce::int64) data.getSize() - (headerEnd + 4);
        // The copy is clamped to between 0 and Content-Length bytes, so bytes past the declared
        // length are dropped.
        body.append ((const char*) data.getData() + headerEnd + 4, (size_t) juce::jmax ((juce::int64) 0, juce::jmin (available, contentLength)));
        return true;
    }
}

juce::String CrashEndpointServer::Request::field (const juce::String& name) const
{
    // Returns the first field with that name; an absent name gives an empty string.
    for (const auto& f : fields)
        if (f.first == name)
            return f.second;

    return {};
}

CrashEndpointServer::CrashEndpointServer (Mode m) : mode (m)
{
    // A client that hangs up on the endless body must not kill the test process.
    std::signal (SIGPIPE, SIG_IGN);

    // Port 0 lets the OS pick a free port, which the next line reads back.
    if (! listener.createListener (0, "127.0.0.1"))
        throw std::runtime_error ("cannot listen on 127.0.0.1");

    port = listener.getBoundPort();
    acceptor = std::thread ([this] { acceptLoop(); });
}

CrashEndpointServer::~CrashEndpointServer()
{
    stop();
}

juce::URL CrashEndpointServer::getUrl() const
{
    return juce::URL ("http://127.0.0.1:" + juce::String (port) + "/report");
}

std::vector<CrashEndpointServer::Request> CrashEndpointServer::getRequests() const
{
    std::lock_guard<std::mutex> l (mutex);
    return requests;
}

int CrashEndpointServer::getNumRequests() const
{
    std::lock_guard<std::mutex> l (mutex);
    return (int) requests.size();
}

bool CrashEndpointServer::waitForRequests (int n, int timeoutMs) const
{
    // A negative timeout counts as 0, so a single check is made.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (timeoutMs, 0);

    while (getNumRequests() < n)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

void CrashEndpointServer::stop()
{
    // exchange makes the body run once, whether it is called from a test or from the destructor.
    if (stopping.exchange (true))
        return;

    // Every loop polls the flag at least every 100 ms; sockets are closed only by
    // their own thread.
    if (acceptor.joinable())
        acceptor.join();

    listener.close();

    std::vector<std::thread> toJoin;

    {
        std::lock_guard<std::mutex> l (mutex);
        // The workers are swapped out under the lock and joined outside it. No new worker can
        // appear because the acceptor is already joined.
        toJoin.swap (workers);
    }

    for (auto& t : toJoin)
        t.join();
}

void CrashEndpointServer::acceptLoop()
{
    while (! stopping)
    {
        const auto ready = listener.waitUntilReady (true, 50);

        if (ready < 0)
            return;

        if (ready == 0)
            continue;

        // A shared_ptr, so the worker lambda that copies it keeps the client socket alive.
        std::shared_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

        if (client == nullptr)
            continue;

        ++accepted;
        std::lock_guard<std::mutex> l (mutex);
        workers.emplace_back ([this, client] { serve (client); });
    }
}

void CrashEndpointServer::serve (std::shared_ptr<juce::StreamingSocket> socket)
{
    const auto nowOpen = ++open;
    auto seen = maxConcurrent.load();

    // Raises maxConcurrent to nowOpen unless another worker already stored a higher value. A
    // failed compare_exchange reloads seen and retries.
    while (nowOpen > seen && ! maxConcurrent.compare_exchange_weak (seen, nowOpen)) {}

    bool counted = true;
    // leave() decrements open at most once. The ok path can therefore count the connection as
    // closed before replying, and the final call then does nothing.
    auto leave = [&] { if (counted) { counted = false; --open; } };

    juce::String head;
    juce::MemoryBlock body;

    if (readRequest (*socket, stopping, head, body))
    {
        Request r;
        auto lines = juce::StringArray::fromLines (head);
        // A request line such as "POST /report HTTP/1.1" splits on spaces into method and path;
        // missing tokens give empty strings.
        auto first = juce::StringArray::fromTokens (lines[0], " ", "");
        r.method = first[0];
        r.path = first[1];

        // A later header with the same name replaces the earlier one.
        for (int i = 1; i < lines.size(); ++i)
            r.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                           lines[i].fromFirstOccurrenceOf (":", false, false).trim());

        // A pair without '=' becomes a field named by the whole pair, with an empty value.
        for (auto& pair : juce::StringArray::fromTokens (body.toString(), "&", ""))
            r.fields.emplace_back (decodeFormPart (pair.upToFirstOccurrenceOf ("=", false, false)),
                                   decodeFormPart (pair.fromFirstOccurrenceOf ("=", false, false)));

        {
            std::lock_guard<std::mutex> l (mutex);
            requests.push_back (std::move (r));
        }

        if (mode == Mode::ok)
        {
            // The request is over once the answer goes out; the client may reconnect at once.
            leave();
            const juce::String reply ("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOk");
            socket->write (reply.toRawUTF8(), (int) reply.getNumBytesAsUTF8());
        }
        else if (mode == Mode::endless)
        {
            const juce::String headers ("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
            socket->write (headers.toRawUTF8(), (int) headers.getNumBytesAsUTF8());
            // The same 64 KiB of 'x' bytes is written again and again; only successful writes add
            // to bytesServed.
            std::vector<char> chunk (65536, 'x');

            while (! stopping)
            {
                if (socket->waitUntilReady (false, 100) <= 0)
                    continue;

                const auto n = socket->write (chunk.data(), (int) chunk.size());

                // A failed write ends the body, for example after the client hangs up. Because
                // SIGPIPE is ignored, such a write returns an error instead of ending the process.
                if (n <= 0)
                    break;

                bytesServed += n;
            }
        }
        else
        {
            while (! stopping && socket->isConnected())
            {
                // Hang: keep the connection open and say nothing. Notice a closing client.
                if (socket->waitUntilReady (true, 50) == 1)
                {
                    char c;
                    if (socket->read (&c, 1, false) <= 0)
                        break;
                }
            }
        }
    }

    // Reached on every path, including a failed read, so the connection is counted as closed
    // before this thread closes its own socket.
    leave();
    socket->close();
}

} // namespace kelvotest

/*
 * Looks up a host's stream-socket addresses without letting a slow name server hold the stream
 * thread. Numeric addresses are converted on the spot. Other names go to a shared Request that a
 * detached helper thread fills through getaddrinfo, then signals on an eventfd. The waiting thread
 * polls that eventfd together with the interrupt's wakeFd in slices of at most 100 ms. Each round
 * it checks for a result, an abort or a passed deadline. A waiter that gives up simply drops its
 * share of the Request.
 */
#include "NameLookup.h"
#include "Http.h"
#include "streamlib_api.h"

extern "C"
{
#include <libavutil/time.h>
}

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace streamlib
{

namespace
{
    /** Shared by the waiting thread and the helper; whichever lets go last frees it. */
    struct Request
    {
        Request (std::string h, std::string s) : host (std::move (h)), service (std::move (s)) {}

        ~Request()
        {
            // The answer is still here only when no waiter took it, as after an abort, so a lookup
            // given up on frees its list here.
            if (answer != nullptr)
                freeaddrinfo (answer);
            if (doneFd >= 0)
                close (doneFd);
        }

        const std::string host, service;
        // This is -1 when eventfd fails; resolve checks it before any helper starts, since without
        // it the waiter could not be woken.
        const int doneFd = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

        std::mutex lock;
        bool done = false;      // under lock, with the two below
        int code = 0;
        addrinfo* answer = nullptr;
    };

    addrinfo streamHints (int flags) noexcept
    {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = flags;
        return hints;
    }

    bool isNumericAddress (const std::string& host) noexcept
    {
        unsigned char bytes[sizeof (in6_addr)];
        return inet_pton (AF_INET, host.c_str(), bytes) == 1 || inet_pton (AF_INET6, host.c_str(), bytes) == 1;
    }

    // The shared_ptr is taken by value, so the helper keeps the Request alive even after resolve
    // has returned.
    void lookUp (std::shared_ptr<Request> request)
    {
        const auto hints = streamHints (AI_NUMERICSERV);
        addrinfo* answer = nullptr;
        // This runs outside the lock and may block for seconds; only the result is published under
        // it.
        const int code = getaddrinfo (request->host.c_str(), request->service.c_str(), &hints, &answer);

        {
            const std::lock_guard<std::mutex> l (request->lock);
            request->done = true;
            request->code = code;
            request->answer = answer;
        }

        // The signal comes after the lock is released, so a woken waiter finds done already set.
        // The counter is never read back, but done is checked before each poll.
        if (request->doneFd >= 0)
            (void) eventfd_write (request->doneFd, 1);
    }
}

NameLookup::~NameLookup()
{
    if (addresses != nullptr)
        freeaddrinfo (addresses);
}

int NameLookup::resolve (const std::string& host, int port, Interrupt& interrupt)
{
    // A repeated resolve drops the previous list, so getAddresses returns nullptr after a failed
    // one.
    if (addresses != nullptr)
    {
        freeaddrinfo (addresses);
        addresses = nullptr;
    }

    const auto service = std::to_string (port);

    // A numeric address needs no name server: converting it never blocks.
    if (isNumericAddress (host))
    {
        const auto hints = streamHints (AI_NUMERICHOST | AI_NUMERICSERV);
        return getaddrinfo (host.c_str(), service.c_str(), &hints, &addresses) == 0 && addresses != nullptr
                   ? 0 : BASS_ERROR_NONET;
    }

    auto request = std::make_shared<Request> (host, service);
    if (request->doneFd < 0)
        return BASS_ERROR_MEM;

    try
    {
        std::thread (lookUp, request).detach();
    }
    catch (const std::system_error&)
    {
        return BASS_ERROR_MEM;
    }

    for (;;)
    {
        {
            const std::lock_guard<std::mutex> l (request->lock);
            if (request->done)
            {
                // A lookup that fails after an abort is reported as a time-out, matching the abort
                // path below.
                if (request->code != 0 || request->answer == nullptr)
                    return interrupt.abort.load() ? BASS_ERROR_TIMEOUT : BASS_ERROR_NONET;
                // Clearing the Request's pointer hands ownership of the list to this object, so
                // the Request's destructor will not free it.
                addresses = std::exchange (request->answer, nullptr);
                return 0;
            }
        }

        // Given up on: the helper finishes the lookup alone and frees the request.
        if (interrupt.abort.load())
            return BASS_ERROR_TIMEOUT;

        const int64_t left = interrupt.deadlineUs.load() - av_gettime_relative();
        if (left <= 0)
            return BASS_ERROR_TIMEOUT;

        pollfd fds[2] = { { request->doneFd, POLLIN, 0 }, { interrupt.wakeFd, POLLIN, 0 } };
        // The +1 rounds up so that a sub-millisecond remainder does not become a zero-timeout busy
        // loop. For example, 250000 us left gives 251 ms, which is capped to 100, and 500 us left
        // gives 1 ms.
        const int r = poll (fds, interrupt.wakeFd >= 0 ? 2 : 1, (int) std::min<int64_t> (left / 1000 + 1, 100));
        // An interrupted poll just starts another round.
        if (r < 0 && errno != EINTR)
            return BASS_ERROR_NONET;
    }
}

} // namespace streamlib

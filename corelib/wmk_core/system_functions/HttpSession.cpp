#include "HttpSession.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <mutex>
#include <string>

namespace wmk
{

namespace
{
    constexpr int pollIntervalMs = 250;
    constexpr long lowSpeedBytesPerSecond = 100;

    // A name lookup that outlives its request goes on in a detached thread of libcurl.
    // Should the plug-in be unloaded and take the last reference to libcurl with it,
    // that thread would run in unmapped code; so libcurl stays for the whole process,
    // initialised once and never cleaned up under such a thread.
    void prepareCurlForTheProcess()
    {
        static std::once_flag once;
        std::call_once (once, []
        {
            Dl_info info {};
            if (dladdr (reinterpret_cast<void*> (&curl_multi_wakeup), &info) != 0 && info.dli_fname != nullptr)
                dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);

            curl_global_init (CURL_GLOBAL_DEFAULT);
        });
    }

    CURLM* multiOf (void* m) noexcept  { return static_cast<CURLM*> (m); }

    struct Transfer
    {
        juce::MemoryBlock& body;
        juce::int64 limit;
        bool overLimit = false;

        static size_t write (char* data, size_t size, size_t count, void* user)
        {
            auto& t = *static_cast<Transfer*> (user);
            const auto n = size * count;

            if (t.limit > 0 && (juce::int64) (t.body.getSize() + n) > t.limit)
            {
                // Returning short ends the transfer with a write error.
                t.overLimit = true;
                return 0;
            }

            t.body.append (data, n);
            return n;
        }
    };

    /** The easy handle and what it points at, freed together. */
    struct EasyRequest
    {
        CURL* easy = curl_easy_init();
        curl_slist* headers = nullptr;

        ~EasyRequest()
        {
            if (easy != nullptr)
                curl_easy_cleanup (easy);
            curl_slist_free_all (headers);
        }
    };
}

HttpSession::HttpSession()
{
    prepareCurlForTheProcess();
    multi = curl_multi_init();
}

HttpSession::~HttpSession()
{
    if (multi != nullptr)
        curl_multi_cleanup (multiOf (multi));
}

void HttpSession::abort()
{
    aborted = true;
    if (multi != nullptr)
        curl_multi_wakeup (multiOf (multi));
}

HttpSession::Reply HttpSession::perform (const juce::URL& address, const Options& options)
{
    Reply reply;

    if (aborted)
    {
        reply.outcome = Outcome::aborted;
        return reply;
    }

    EasyRequest request;
    if (multi == nullptr || request.easy == nullptr)
    {
        reply.error = "could not start a request";
        return reply;
    }

    auto* easy = request.easy;
    const auto url = address.toString (! options.postParameters).toStdString();
    Transfer transfer { reply.body, options.maxReplyBytes };

    curl_easy_setopt (easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
    // Ending a request never joins a name lookup still running.
    curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt (easy, CURLOPT_MAXREDIRS, (long) options.maxRedirects);
    curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) options.connectTimeoutMs);
    curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, lowSpeedBytesPerSecond);
    curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, (long) juce::jmax (1, options.connectTimeoutMs / 1000));
    // One connection per request: servers that answer once and keep the socket open
    // must not be sent the next request.
    curl_easy_setopt (easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt (easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Transfer::write);
    curl_easy_setopt (easy, CURLOPT_WRITEDATA, &transfer);

    if (options.postParameters)
    {
        const auto body = address.getQueryString().fromFirstOccurrenceOf ("?", false, false).toStdString();
        curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE, (long) body.size());
        curl_easy_setopt (easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
        // Sent at once: a server that does not know "Expect: 100-continue" would cost a second.
        request.headers = curl_slist_append (nullptr, "Expect:");
        curl_easy_setopt (easy, CURLOPT_HTTPHEADER, request.headers);
    }

    auto* m = multiOf (multi);
    if (curl_multi_add_handle (m, easy) != CURLM_OK)
    {
        reply.error = "could not start a request";
        return reply;
    }

    bool timedOut = false;
    juce::uint32 answeredAt = 0;
    int running = 1;

    while (! aborted)
    {
        if (curl_multi_perform (m, &running) != CURLM_OK || running == 0)
            break;

        if (options.maxReplyMs > 0)
        {
            const auto now = juce::Time::getMillisecondCounter();
            long code = 0;
            curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &code);

            if (code != 0 && answeredAt == 0)
                answeredAt = juce::jmax ((juce::uint32) 1, now);

            if (answeredAt != 0 && now - answeredAt > (juce::uint32) options.maxReplyMs)
            {
                timedOut = true;
                break;
            }
        }

        // abort() wakes this wait, whatever phase the request is in.
        curl_multi_poll (m, nullptr, 0, pollIntervalMs, nullptr);
    }

    CURLcode result = CURLE_OK;
    bool finished = false;
    int queued = 0;
    while (auto* message = curl_multi_info_read (m, &queued))
    {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
        {
            result = message->data.result;
            finished = true;
        }
    }

    long code = 0;
    curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &code);
    reply.statusCode = (int) code;

    curl_multi_remove_handle (m, easy);

    if (transfer.overLimit || timedOut)
    {
        reply.outcome = Outcome::cutOff;
        reply.error = "reply too large or too slow";
    }
    else if (! finished)
    {
        reply.outcome = aborted ? Outcome::aborted : Outcome::notOpened;
        reply.error = aborted ? "aborted" : "request failed";
    }
    else if (result == CURLE_OK)
    {
        reply.outcome = Outcome::complete;
    }
    else
    {
        // A redirect that is refused leaves the redirect's status: no reply was opened.
        const bool refusedRedirect = result == CURLE_TOO_MANY_REDIRECTS || result == CURLE_UNSUPPORTED_PROTOCOL;
        reply.outcome = (code != 0 && ! refusedRedirect) ? Outcome::failed : Outcome::notOpened;
        reply.error = curl_easy_strerror (result);
    }

    return reply;
}

} // namespace wmk

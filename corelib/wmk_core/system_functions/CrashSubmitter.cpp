/*
 * Sends problem reports to a web endpoint on a background worker, after replacing the user's home
 * path with "~". send() checks that the worker is not stopping and that the process-wide accepted
 * count is within the limit, then builds a request whose parameters travel in a POST body. The
 * queued job copies the user data under the submitter's lock and performs the request on the
 * session, which the worker's interrupt aborts when the submitter is destroyed.
 */
#include "CrashSubmitter.h"

#include <cstdlib>

#ifndef JucePlugin_VersionString
 // Used when the build defines no plug-in version or name; these values are sent with every
 // report.
 #define JucePlugin_VersionString "1.2.0"
#endif
#ifndef JucePlugin_Name
 #define JucePlugin_Name "Kelvo"
#endif

namespace wmk
{

namespace
{
    constexpr int connectionTimeoutMs = 5000;
    constexpr juce::int64 maxReplyBytes = 4 * 1024 * 1024;

    // The count and the endpoint belong to the process, not to one submitter.
    juce::CriticalSection& processLock()
    {
        static juce::CriticalSection l;
        return l;
    }

    // Guarded by processLock(), and shared by every instance. With maxReports at 30, the check
    // passes for counts 0 through 30, so 31 reports are accepted.
    int acceptedCount = 0;

    juce::URL& endpointOverride()
    {
        static juce::URL url;
        return url;
    }

    juce::URL currentEndpoint()
    {
        const juce::ScopedLock sl (processLock());
        const auto& o = endpointOverride();
        // An endpoint set by setEndpointForTesting() takes precedence over the environment and the
        // default.
        if (! o.isEmpty())
            return o;

        // Test runs point the built binaries at a loopback endpoint, as KELVO_INSTALL_DIR
        // points them at their files; only a web address is taken.
        if (const char* env = std::getenv ("KELVO_CRASH_ENDPOINT"))
        {
            const juce::String address (env);
            if (address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://"))
                return juce::URL (address);
        }
        return juce::URL (CrashSubmitter::defaultEndpoint);
    }
}

CrashSubmitter::CrashSubmitter() = default;

CrashSubmitter::~CrashSubmitter()
{
    worker.stop();
}

void CrashSubmitter::setEndpointForTesting (const juce::URL& endpoint)
{
    const juce::ScopedLock sl (processLock());
    endpointOverride() = endpoint;
}

void CrashSubmitter::resetAcceptedCountForTesting()
{
    const juce::ScopedLock sl (processLock());
    acceptedCount = 0;
}

juce::String CrashSubmitter::scrubHomePath (const juce::String& text, const juce::String& home)
{
    // With home "/", every slash in the report would become "~".
    if (home.isEmpty() || home == "/")
        return text;

    return text.replace (home, "~");
}

void CrashSubmitter::send (const juce::String& report)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    const auto text = scrubHomePath (report, home);

    const juce::ScopedLock sl (lock);

    // A report sent after stopping has begun is neither counted nor queued.
    if (worker.isStopping())
        return;

    {
        const juce::ScopedLock pl (processLock());

        if (acceptedCount > maxReports)
            return;

        ++acceptedCount;
    }

    const auto request = currentEndpoint().withParameter ("report", text)
                                          .withParameter ("version", JucePlugin_VersionString)
                                          .withParameter ("plugin", JucePlugin_Name);

    // The job captures this. The destructor stops the worker first, so no job runs after the
    // members it uses are gone.
    worker.add ([this, request] { post (request); });
}

void CrashSubmitter::post (const juce::URL& request)
{
    juce::String data;
    {
        const juce::ScopedLock sl (lock);
        // The copy is made under the lock so the request, which can take seconds, runs without
        // holding it.
        data = userData;
    }

    HttpSession::Options options;
    options.postParameters = true;
    options.connectTimeoutMs = connectionTimeoutMs;
    // The reply is not used; a bounded amount is read so the server sees a normal client.
    options.maxReplyBytes = maxReplyBytes;

    // The reply is discarded, so a failed or aborted request is simply lost.
    http.perform (request.withParameter ("userdata", data), options);
}

} // namespace wmk

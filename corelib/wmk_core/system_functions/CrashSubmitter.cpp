#include "CrashSubmitter.h"

#include <cstdlib>

#ifndef JucePlugin_VersionString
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

CrashSubmitter::CrashSubmitter() : juce::Thread ("Crash Report Submitter") {}

CrashSubmitter::~CrashSubmitter()
{
    {
        const juce::ScopedLock sl (lock);
        shuttingDown = true;
        queue.clear();

        // Ends the request in flight: the thread then finds the queue closed and returns.
        if (liveStream != nullptr)
            liveStream->cancel();
    }

    // No time-out: a thread killed inside libcurl takes the host down with it, while
    // the cancelled request ends within one of curl's own ticks.
    signalThreadShouldExit();
    stopThread (-1);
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
    if (home.isEmpty() || home == "/")
        return text;

    return text.replace (home, "~");
}

void CrashSubmitter::send (const juce::String& report)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    const auto text = scrubHomePath (report, home);
    bool mustStart = false;

    {
        const juce::ScopedLock sl (lock);

        if (shuttingDown)
            return;

        {
            const juce::ScopedLock pl (processLock());

            if (acceptedCount > maxReports)
                return;

            ++acceptedCount;
        }

        queue.add (currentEndpoint().withParameter ("report", text)
                                    .withParameter ("version", JucePlugin_VersionString)
                                    .withParameter ("plugin", JucePlugin_Name));

        // run() re-checks the queue before it clears the flag, so a report queued while
        // the flag is set is always picked up.
        if (! running)
            mustStart = running = true;
    }

    if (mustStart)
    {
        // A thread that cleared the flag is on its way out of run() and takes nothing
        // more from the queue; startThread() would do nothing until it is gone, and a
        // report left behind would wait for the next one.
        waitForThreadToExit (-1);
        startThread();
    }
}

void CrashSubmitter::run()
{
    for (;;)
    {
        juce::URL request;
        juce::String data;

        {
            const juce::ScopedLock sl (lock);

            if (threadShouldExit() || shuttingDown || queue.isEmpty())
            {
                running = false;
                return;
            }

            request = queue.removeAndReturn (0);
            data = userData;
        }

        post (request.withParameter ("userdata", data));
    }
}

void CrashSubmitter::post (const juce::URL& request)
{
    juce::WebInputStream stream (request, true);
    stream.withConnectionTimeout (connectionTimeoutMs);

    {
        const juce::ScopedLock sl (lock);

        if (shuttingDown)
            return;

        liveStream = &stream;
    }

    if (stream.connect (nullptr))
    {
        // The reply is not used; read a bounded amount so the server sees a normal client.
        // Large reads: JUCE's curl stream moves its whole buffer down after every read.
        constexpr int chunk = 256 * 1024;
        juce::HeapBlock<char> buffer (chunk);
        juce::int64 total = 0;

        while (total < maxReplyBytes && ! threadShouldExit() && ! stream.isExhausted())
        {
            const auto n = stream.read (buffer, (int) juce::jmin ((juce::int64) chunk, maxReplyBytes - total));

            if (n <= 0)
                break;

            total += n;
        }
    }

    const juce::ScopedLock sl (lock);
    liveStream = nullptr;
}

} // namespace wmk

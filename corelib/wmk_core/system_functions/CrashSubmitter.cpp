#include "CrashSubmitter.h"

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
        return o.isEmpty() ? juce::URL (CrashSubmitter::defaultEndpoint) : o;
    }
}

CrashSubmitter::CrashSubmitter() : juce::Thread ("Crash Report Submitter") {}

CrashSubmitter::~CrashSubmitter()
{
    {
        const juce::ScopedLock sl (lock);
        shuttingDown = true;
        queue.clear();

        // JUCE's forced stop would cancel the thread inside libcurl; end the request instead.
        if (liveStream != nullptr)
            liveStream->cancel();
    }

    signalThreadShouldExit();
    stopThread (1500);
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
        // A thread that cleared the flag may still be on its way out of run();
        // startThread() would do nothing until it is gone.
        waitForThreadToExit (2000);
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

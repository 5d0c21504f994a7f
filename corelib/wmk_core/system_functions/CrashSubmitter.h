#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace wmk
{

/** Sends short problem reports to the maker's crash-report service in the background.

    Hold the process-wide instance through juce::SharedResourcePointer<CrashSubmitter>.
    send() is called on the message thread, and only for reports the user agreed to
    send; the "Crash Report Submitter" thread starts on demand and ends when its queue
    is empty. A process accepts at most 31 reports in its lifetime; failures are
    dropped silently and never retried. Every occurrence of the user's home folder in
    a report is replaced by "~" before it is queued.

    Destroying the submitter cancels a request in flight and waits for the thread to
    end, which it does within about a second of the cancel (never killed by a time-out).
*/
class CrashSubmitter : private juce::Thread
{
public:
    CrashSubmitter();
    ~CrashSubmitter() override;

    /** Queues one report and makes sure the thread runs. */
    void send (const juce::String& report);

    /** The service's address; tests replace it with a loopback fixture, through
        setEndpointForTesting() or, for the built binaries, the environment variable
        KELVO_CRASH_ENDPOINT (an http or https address). */
    static constexpr const char* defaultEndpoint = "https://crash.kelvo.example/report";

    static void setEndpointForTesting (const juce::URL& endpoint);
    static void resetAcceptedCountForTesting();

    /** Replaces every occurrence of home in text with "~" (not when home is "" or "/"). */
    static juce::String scrubHomePath (const juce::String& text, const juce::String& home);

private:
    void run() override;
    void post (const juce::URL& request);

    juce::CriticalSection lock;
    juce::String userData;
    juce::Array<juce::URL> queue;
    int maxReports = 30;
    bool running = false;
    bool shuttingDown = false;
    juce::WebInputStream* liveStream = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrashSubmitter)
};

} // namespace wmk

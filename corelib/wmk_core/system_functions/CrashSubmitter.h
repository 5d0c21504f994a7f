#pragma once

#include <juce_core/juce_core.h>

#include "HttpSession.h"
#include "SerialWorker.h"

namespace wmk
{

/** Sends short problem reports to the maker's crash-report service in the background.

    Hold the process-wide instance through juce::SharedResourcePointer<CrashSubmitter>.
    send() is called on the message thread, and only for reports the user agreed to
    send; the "Crash Report Submitter" thread starts on demand and ends when its queue
    is empty. A process accepts at most 31 reports in its lifetime; failures are
    dropped silently and never retried. Every occurrence of the user's home folder in
    a report is replaced by "~" before it is queued.

    Destroying the submitter never waits for the network: it drops the queued reports,
    aborts the request in flight in whatever phase it is and joins the thread, which
    returns within milliseconds (it is never killed by a time-out).
*/
class CrashSubmitter
{
public:
    CrashSubmitter();
    ~CrashSubmitter();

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
    void post (const juce::URL& request);

    juce::CriticalSection lock;
    juce::String userData;
    int maxReports = 30;

    HttpSession http;
    // Declared last: stopped first, while everything its jobs touch still exists.
    SerialWorker worker { "Crash Report Submitter", [this] { http.abort(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrashSubmitter)
};

} // namespace wmk

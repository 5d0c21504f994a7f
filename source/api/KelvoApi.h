#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "wmk_core/system_functions/HttpSession.h"
#include "wmk_core/system_functions/SerialWorker.h"

#include <atomic>
#include <memory>

/** A text shared between the message thread and the directory worker.

    get() copies under the lock; set() stores under the lock and then triggers the
    updater, if one was given.
*/
class ThreadSafeString
{
public:
    explicit ThreadSafeString (juce::String initial = {}, juce::AsyncUpdater* updaterToTrigger = nullptr);

    juce::String get() const;
    void set (const juce::String& newText);

private:
    mutable juce::CriticalSection lock;
    juce::String text;
    juce::AsyncUpdater* updater;

    JUCE_DECLARE_NON_COPYABLE (ThreadSafeString)
};

/** The outcome of one GET: the body, or an empty body and a detail saying why. */
struct ApiReply
{
    juce::String body;
    juce::String detail;
};

/** Runs one GET on the worker thread: at most 2 redirects, a 30 s connection
    time-out, no retry, a 4 MiB and 60 s limit on the reply. The status code is
    not examined. Ends at once when the session is aborted. */
ApiReply kelvoHttpGet (const juce::URL& address, wmk::HttpSession& session);

/** One notice: the reply must contain "Ok". */
class NotifyApiJob final : public juce::ThreadPoolJob
{
public:
    NotifyApiJob (juce::URL address, ThreadSafeString& statusSink, wmk::HttpSession& session);
    JobStatus runJob() override;

private:
    juce::URL address;
    ThreadSafeString& status;
    wmk::HttpSession& session;
};

/** One text request (station list or version check): the body goes to the result
    sink, the outcome to the status sink. */
class GetStringApiJob final : public juce::ThreadPoolJob
{
public:
    GetStringApiJob (juce::URL address, ThreadSafeString& resultSink, ThreadSafeString& statusSink,
                     wmk::HttpSession& session);
    JobStatus runJob() override;

private:
    juce::URL address;
    ThreadSafeString& result;
    ThreadSafeString& status;
    wmk::HttpSession& session;
};

/** The client of the station-directory server.

    Downloads the station list, keeps the last usable list in "cache.dat", checks
    that this version is still supported and sends anonymous notices while the user
    agreed to it. One per process (hold it through juce::SharedResourcePointer).
    Everything runs on the message thread except the requests, which one worker
    thread ("Kelvo Directory") runs in queue order.

    Deleting the client never waits for the network: it drops the queued requests,
    aborts the one in flight in whatever phase it is (name lookup, connect, reply)
    and joins the worker, which returns within milliseconds. A name lookup still
    running is left to libcurl's own thread, which ends by itself.
*/
class KelvoApi final : private juce::MultiTimer,
                       private juce::AsyncUpdater
{
public:
    KelvoApi();
    ~KelvoApi() override;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Called on the message thread when a station list became available from the cache. */
        virtual void initialKelvoStationDownloadCompleted() = 0;
    };

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Rebuilds the addresses for server + "/kelvo/", then queues the version check and a list download.
        Only http and https servers are used; any other makes every request fail locally. */
    void setServer (const juce::String& server, const juce::String& version);

    /** The last usable station list (download, else cache), and queues a fresh download. */
    std::unique_ptr<juce::XmlElement> getStationList();

    /** The notices send nothing for an address that is not http or https (a typed file
        path stays private), nor while the user has not consented. */
    void notifySelected (const juce::String& streamAddress);
    void notifyFailure (const juce::String& streamAddress);
    void notifySuccess (const juce::String& name, const juce::String& streamAddress,
                        const juce::String& description, const juce::String& category);
    void notifyCategory (const juce::String& streamAddress, const juce::String& category);

    /** The user's consent to anonymous notices ("send_connection_data"); off until set. */
    void setSendConnectionData (bool shouldSend) noexcept  { sendConnectionData = shouldSend; }

    juce::String getListStatus() const;

    juce::File getCacheFile() const  { return cacheFile; }

    /** Timer ids: 0 refreshes the list every 5 minutes, 1 waits for a cache after a failed start. */
    enum TimerIds { refreshTimer = 0, cacheWaitTimer = 1 };
    void timerCallback (int timerId) override;
    bool isWaitingForCache() const  { return isTimerRunning (cacheWaitTimer); }

    /** A list text the client will use: long enough, a station list, safe XML, at least one station. */
    static bool isUsableList (const juce::String& text);

    /** The address with any user name and password removed, as notices send it. */
    static juce::String withoutCredentials (const juce::String& address);

    /** Reads cache.dat; empty when missing, corrupt or too big. */
    static juce::String readCache (const juce::File& file);
    /** Writes cache.dat through a temporary file, so a crash never loses the old one. */
    static bool writeCache (const juce::File& file, const juce::String& text);

private:
    void handleAsyncUpdate() override;
    void downloadStationList();
    void confirmSupportedVersion (const juce::String& version);
    void queueNotification (const juce::URL& address);
    void notifyListeners();
    juce::URL endpoint (const juce::String& path) const;
    void addJob (std::unique_ptr<juce::ThreadPoolJob> job);

    juce::CriticalSection clientLock;
    juce::CriticalSection listenerLock;
    juce::Array<Listener*> listeners;
    std::atomic<bool> sendConnectionData { false };

    ThreadSafeString listStatus { "Not Started" };
    ThreadSafeString listText;
    ThreadSafeString versionReply { {}, this };

    juce::String base;
    bool cacheFailureReported = false;
    juce::File cacheFile;

    wmk::HttpSession http;
    // Declared last: stopped first, while everything its jobs touch still exists.
    wmk::SerialWorker worker { "Kelvo Directory", [this] { http.abort(); } };

    JUCE_DECLARE_NON_COPYABLE (KelvoApi)
};

/*
 * Implements the station-directory client. Each request becomes a job on one worker, which fetches
 * a URL through the shared HttpSession and writes the body and an outcome text into
 * ThreadSafeString sinks that the message thread reads. The version reply's sink triggers
 * handleAsyncUpdate, which reports a refused version. The list text is checked by isUsableList: a
 * usable one is written to a gzip cache, otherwise the cached copy is used. Two timers drive the
 * rest: one queues a list download every five minutes, the other polls the cache after a request
 * finds no usable list and tells listeners once it appears.
 */
#include "api/KelvoApi.h"

#include "wmk_core/utils/debug_log.h"
#include "wmk_core/utils/error_reporter.h"
#include "wmk_core/utils/url_utils.h"
#include "wmk_core/utils/xml_functions.h"
#include "wmk_core/system_functions/folders.h"

namespace
{
    constexpr const char* apiSource = "source/api/KelvoApi";

    constexpr int connectTimeoutMs   = 30000;
    constexpr int redirectsToFollow  = 2;
    constexpr int readChunkBytes     = 4096;
    // Also bounds readCache, which refuses a cache that inflates beyond this.
    constexpr int64_t maxReplyBytes  = 4 * 1024 * 1024;
    constexpr int maxReplyMs         = 60000;
    // isUsableList rejects shorter text before any parsing: 1024 characters fail, while 1025 go on
    // to the XML checks.
    constexpr int usableListMinChars = 1025;
    // A reply quoted in a status, a trace line or an error: replies may be megabytes long.
    constexpr int quotedReplyMaxChars = 500;

    // Reported at most once per cache wait, by timerCallback, while the cache is still unusable.
    const juce::String cacheFailureText
        = "The Kelvo station list could not be downloaded. It may be a network problem. "
          "Check your internet configuration and/or try again shortly.";

    bool isWebAddress (const juce::String& address)
    {
        // A case-insensitive prefix test that gates both kelvoHttpGet and the notices, so a file
        // path or any other scheme is never requested or sent.
        return address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://");
    }

    void trace (int level, const char* signature, const juce::String& text)
    {
        // Writes only when the debug log exists and is enabled.
        if (auto* log = wmk::DebugLog::getInstance(); log != nullptr && log->enabled)
            log->writeLine (level, signature, text);
    }
}

//==============================================================================
ThreadSafeString::ThreadSafeString (juce::String initial, juce::AsyncUpdater* updaterToTrigger)
    : text (std::move (initial)), updater (updaterToTrigger)
{
}

juce::String ThreadSafeString::get() const
{
    const juce::ScopedLock sl (lock);
    return text;
}

void ThreadSafeString::set (const juce::String& newText)
{
    {
        const juce::ScopedLock sl (lock);
        text = newText;
    }
    // Triggered after the lock is released; for versionReply this posts
    // KelvoApi::handleAsyncUpdate to the message thread.
    if (updater != nullptr)
        updater->triggerAsyncUpdate();
}

//==============================================================================
ApiReply kelvoHttpGet (const juce::URL& address, wmk::HttpSession& session)
{
    // The address without its parameters, used only in the failure details so the query string is
    // not quoted.
    const auto plainAddress = address.toString (false);
    const ApiReply notOpened { {}, " could not create inStream for " + plainAddress };
    const ApiReply cutOff { {}, " reply too large or too slow from " + plainAddress };

    // Only the web: a "server" naming a file or another scheme never leaves the process.
    if (! isWebAddress (plainAddress))
        return notOpened;

    wmk::HttpSession::Options options;
    options.connectTimeoutMs = connectTimeoutMs;
    options.maxRedirects = redirectsToFollow;
    // Bounded in size and time, so an endless or trickling reply cannot hold the
    // only worker or fill memory.
    options.maxReplyBytes = maxReplyBytes;
    options.maxReplyMs = maxReplyMs;

    const auto reply = session.perform (address, options);

    // Checked before opened(), so a reply stopped by the size or time limit is reported as cut
    // off, not as a failed connection.
    if (reply.outcome == wmk::HttpSession::Outcome::cutOff)
        return cutOff;

    if (! reply.opened())
        return notOpened;

    // The detail is set on success too; fetchAndReport shows it only when the body lacks the
    // expected text, e.g. an error page.
    return { juce::String::fromUTF8 (static_cast<const char*> (reply.body.getData()), (int) reply.body.getSize()),
             "network error" };
}

//==============================================================================
namespace
{
    /** Fetches the address and sets the status: "Ok" when the reply holds the expected
        text, otherwise the error with what came back, also traced under the job's name. */
    ApiReply fetchAndReport (const juce::URL& address, wmk::HttpSession& session,
                             ThreadSafeString& status, const char* expected, const char* errorLabel,
                             const char* signature)
    {
        // Traced with its parameters, unlike the failure detail.
        trace (0, signature, address.toString (true));
        const auto reply = kelvoHttpGet (address, session);

        if (reply.body.contains (expected))
        {
            status.set ("Ok");
        }
        else
        {
            // One space between the reply and the detail, none inside the parentheses.
            const auto quoted = reply.body.substring (0, quotedReplyMaxChars).trim();
            const auto detail = reply.detail.trim();
            // Example: an empty body with the detail " could not create inStream for X" gives the
            // status "Network or server error (could not create inStream for X)".
            const auto inner = quoted.isEmpty() ? detail : detail.isEmpty() ? quoted : quoted + " " + detail;
            const auto text = juce::String (errorLabel) + " (" + inner + ")";
            status.set (text);
            trace (1, signature, text);
        }
        // Returned on failure too, so GetStringApiJob stores whatever body came back, possibly
        // empty.
        return reply;
    }
}

NotifyApiJob::NotifyApiJob (juce::URL a, ThreadSafeString& statusSink, wmk::HttpSession& s)
    : juce::ThreadPoolJob ("NotifyApiJob"), address (std::move (a)), status (statusSink), session (s)
{
}

juce::ThreadPoolJob::JobStatus NotifyApiJob::runJob()
{
    fetchAndReport (address, session, status, "Ok", "Network or server error", WMK_FUNCTION_SIGNATURE);
    return jobHasFinished;
}

GetStringApiJob::GetStringApiJob (juce::URL a, ThreadSafeString& resultSink, ThreadSafeString& statusSink,
                                  wmk::HttpSession& s)
    : juce::ThreadPoolJob ("GetStringApiJob"), address (std::move (a)), result (resultSink), status (statusSink),
      session (s)
{
}

juce::ThreadPoolJob::JobStatus GetStringApiJob::runJob()
{
    const auto reply = fetchAndReport (address, session, status, "<root", "Network or server error [b]",
                                       WMK_FUNCTION_SIGNATURE);
    // The result sink is overwritten on every run, failures included; getStationList then rejects
    // an unusable text and falls back to the cache.
    result.set (reply.body);
    return jobHasFinished;
}

//==============================================================================
//==============================================================================
KelvoApi::KelvoApi()
{
    cacheFile = wmk::getAppDataFolder().getChildFile ("cache.dat");
    // 300,000 ms is five minutes; each tick queues a download whose text a later getStationList
    // call reads.
    startTimer (refreshTimer, 300000);
}

KelvoApi::~KelvoApi()
{
    // Order matters: the timers stop first so no tick queues a job, then the worker stops before
    // the sinks and session its jobs reference are destroyed, and cancelPendingUpdate drops a
    // version callback still pending for this object.
    stopTimer (refreshTimer);
    stopTimer (cacheWaitTimer);
    worker.stop();
    cancelPendingUpdate();
}

void KelvoApi::addJob (std::unique_ptr<juce::ThreadPoolJob> job)
{
    // Each job runs one request and finishes; the result sinks are already set.
    worker.add ([j = std::shared_ptr<juce::ThreadPoolJob> (std::move (job))] { j->runJob(); });
}

void KelvoApi::addListener (Listener* listener)
{
    // A null listener is ignored, and a listener already present is not added twice.
    if (listener == nullptr)
        return;
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (listener);
}

void KelvoApi::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeFirstMatchingValue (listener);
}

juce::URL KelvoApi::endpoint (const juce::String& path) const
{
    // Callers hold clientLock because base is read here; a server "S" gives "S/kelvo/" plus the
    // path, e.g. "S/kelvo/source/list".
    return juce::URL (base + path);
}

void KelvoApi::setServer (const juce::String& server, const juce::String& version)
{
    {
        const juce::ScopedLock sl (clientLock);
        // Released before the two queuing calls, which take clientLock again to build their
        // addresses.
        base = server + "/kelvo/";
    }
    confirmSupportedVersion (version);
    downloadStationList();
}

void KelvoApi::confirmSupportedVersion (const juce::String& version)
{
    const juce::ScopedLock sl (clientLock);
    // The body goes to versionReply, whose updater posts handleAsyncUpdate; the outcome text lands
    // in listStatus.
    addJob (std::make_unique<GetStringApiJob> (endpoint ("confirm_supported_version").withParameter ("version", version),
                                               versionReply, listStatus, http));
}

void KelvoApi::downloadStationList()
{
    const juce::ScopedLock sl (clientLock);
    addJob (std::make_unique<GetStringApiJob> (endpoint ("source/list"), listText, listStatus, http));
}

void KelvoApi::queueNotification (const juce::URL& address)
{
    // Notices report through listStatus, the same sink as the list requests.
    addJob (std::make_unique<NotifyApiJob> (address, listStatus, http));
}

void KelvoApi::notifySelected (const juce::String& streamAddress)
{
    // Only a station's web address: a typed file path or other scheme is nobody's business.
    if (! sendConnectionData || ! isWebAddress (streamAddress))
        return;
    const juce::ScopedLock sl (clientLock);
    // Any user name and password are removed before the address is queued, so they are never sent.
    queueNotification (endpoint ("source/notify/selected").withParameter ("url", withoutCredentials (streamAddress)));
}

void KelvoApi::notifyFailure (const juce::String& streamAddress)
{
    // Only a station's web address: a typed file path or other scheme is nobody's business.
    if (! sendConnectionData || ! isWebAddress (streamAddress))
        return;
    const juce::ScopedLock sl (clientLock);
    queueNotification (endpoint ("source/notify/failure").withParameter ("url", withoutCredentials (streamAddress)));
}

void KelvoApi::notifySuccess (const juce::String& name, const juce::String& streamAddress,
                              const juce::String& description, const juce::String& category)
{
    if (! sendConnectionData || ! isWebAddress (streamAddress))
        return;
    const juce::ScopedLock sl (clientLock);
    queueNotification (endpoint ("source/notify/success")
                           .withParameter ("name", name)
                           .withParameter ("url", withoutCredentials (streamAddress))
                           .withParameter ("description", description)
                           .withParameter ("category", category));
}

void KelvoApi::notifyCategory (const juce::String& streamAddress, const juce::String& category)
{
    // An empty category sends nothing.
    if (! sendConnectionData || category.isEmpty() || ! isWebAddress (streamAddress))
        return;
    const juce::ScopedLock sl (clientLock);
    queueNotification (endpoint ("source/notify/category")
                           .withParameter ("url", withoutCredentials (streamAddress))
                           .withParameter ("category", category));
}

juce::String KelvoApi::getListStatus() const
{
    const juce::ScopedLock sl (clientLock);
    return listStatus.get();
}

std::unique_ptr<juce::XmlElement> KelvoApi::getStationList()
{
    // Queues a fresh download, then reads listText, which holds the body stored by the last list
    // request that finished.
    const juce::ScopedLock sl (clientLock);
    downloadStationList();

    auto text = listText.get();
    if (isUsableList (text))
    {
        // Only a usable download replaces the last good list.
        writeCache (cacheFile, text);
        listStatus.set ("Ok");
    }
    else
    {
        wmk::reportError (0, "195", apiSource, "Invalid data received.  Using cache", {});
        listStatus.set ("Unavailable - using cache");

        text = readCache (cacheFile);
        if (! isUsableList (text))
        {
            // A running wait is not restarted, so repeated calls keep its 15 s rhythm and its
            // report flag; a new wait clears the flag so its failure is reported once.
            if (! isTimerRunning (cacheWaitTimer))
            {
                cacheFailureReported = false;
                startTimer (cacheWaitTimer, 15000);
            }
            listStatus.set ("Unavailable");
            // Null tells the caller that nothing usable exists yet; listeners are told when the
            // cache wait succeeds.
            return {};
        }
    }

    // Parsed again because the element isUsableList checked is not kept.
    return wmk::parseXmlSafely (text);
}

void KelvoApi::timerCallback (int timerId)
{
    const juce::ScopedLock sl (clientLock);

    if (timerId == refreshTimer)
    {
        downloadStationList();
        return;
    }

    // Any other timer id is ignored.
    if (timerId != cacheWaitTimer)
        return;

    if (isUsableList (readCache (cacheFile)))
    {
        // Told once: each listener reloads its default preset, which must not repeat every tick.
        stopTimer (cacheWaitTimer);
        notifyListeners();
    }
    else if (! cacheFailureReported)
    {
        cacheFailureReported = true;
        wmk::reportError (2, "233", apiSource, cacheFailureText, {});
    }
}

void KelvoApi::notifyListeners()
{
    const juce::ScopedLock sl (listenerLock);
    // Walks backwards and clamps the index after each call, so a listener may remove itself: with
    // 3 listeners at i = 2, a removal leaves size 2, i stays 2 and the next step visits 1.
    for (int i = listeners.size(); --i >= 0;)
    {
        listeners.getUnchecked (i)->initialKelvoStationDownloadCompleted();
        i = juce::jmin (i, listeners.size());
    }
}

void KelvoApi::handleAsyncUpdate()
{
    const auto reply = versionReply.get();

    // Any reply containing "Ok" means the version is accepted; a non-empty refusal is quoted up to
    // 500 characters at level 2, while an empty reply is reported at level 0.
    if (reply.contains ("Ok"))
        return;

    if (reply.isNotEmpty())
        wmk::reportError (2, "262", apiSource, reply.substring (0, quotedReplyMaxChars), {});
    else
        wmk::reportError (0, "264", apiSource, "Version String Empty", {});
}

//==============================================================================
bool KelvoApi::isUsableList (const juce::String& text)
{
    if (text.length() < usableListMinChars || ! text.contains ("<root"))
        return false;

    const auto xml = wmk::parseXmlSafely (text);
    // A root with no child elements counts as a list with no stations.
    return xml != nullptr && xml->getNumChildElements() > 0;
}

juce::String KelvoApi::withoutCredentials (const juce::String& address)
{
    return wmk::urlWithoutUserInfo (address);
}

juce::String KelvoApi::readCache (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};

    juce::GZIPDecompressorInputStream zip (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryBlock data;
    char chunk[readChunkBytes];
    // One byte past the reply limit, so a cache of exactly maxReplyBytes can be told from a longer
    // one: reading stops at 4,194,305 bytes, and only a further readable byte rejects it.
    const auto limit = (size_t) maxReplyBytes + 1;

    while (data.getSize() < limit)
    {
        const auto n = zip.read (chunk, (int) juce::jmin (sizeof (chunk), limit - data.getSize()));
        if (n <= 0)
            break;
        data.append (chunk, (size_t) n);
    }

    // A cache that inflates past the reply limit is not one we wrote.
    if (data.getSize() >= limit && zip.read (chunk, 1) > 0)
        return {};

    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = data.getSize();
    // writeCache stores the text's terminating zero byte; a cache without one is refused, and the
    // text ends at the first zero.
    const auto* end = static_cast<const char*> (std::memchr (bytes, 0, size));
    if (end == nullptr)
        return {};

    return juce::String::fromUTF8 (bytes, (int) (end - bytes));
}

bool KelvoApi::writeCache (const juce::File& file, const juce::String& text)
{
    // The temporary file sits beside the target; on any early return it is removed and the old
    // cache stays as it was.
    juce::TemporaryFile temp (file);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return false;

        {
            // The inner scope ends the compressor before out is flushed and checked, so the
            // compressed stream is complete in the file.
            juce::GZIPCompressorOutputStream zip (out);
            // The +1 writes the terminating zero that readCache looks for.
            if (! zip.write (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1))
                return false;
        }

        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

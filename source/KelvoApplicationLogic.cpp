#include "KelvoApplicationLogic.h"
#include "kelvo/KelvoImpulseResponse.h"

#include "kelvo/BassBinding.h"
#include "wmk_core/utils/debug_log.h"
#include "wmk_core/utils/error_reporter.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/presets/config_library_file.h"

namespace
{
    const char* const logicSource = "source/KelvoApplicationLogic";
}

KelvoApplicationLogic::KelvoApplicationLogic (wmk::ConfigurationStore& s, wmk::MessageRouter& router,
                                              KelvoPlayerControl& p, std::function<void()> randomStation)
    : store (s), handlers (router), player (p), loadRandomStation (std::move (randomStation))
{
    ledColour.referTo (path ("/status/led_colour[value]").resolveCreating()
                                                         .getPropertyAsValue ("value", nullptr));

    // The player's status copy sets one property at a time; evaluating after the
    // message loop sees the whole copy, so "status" and "url" always belong together.
    watchers.watchTree (path ("/status/"), [this]
    {
        if (evaluateAtOnce)
            handleAsyncUpdate();
        else
            triggerAsyncUpdate();
    });

    watchers.watchValue (path ("/config[server]"), [this] (const juce::var& v) { api->setServer (v.toString(), version); });
    watchers.watchValue (path ("/config[send_connection_data]"), [this] (const juce::var& v) { api->setSendConnectionData ((bool) v); });
    watchers.watchValue (path ("/config[recording_length]"), [] (const juce::var&) {});
    watchers.watchValue (path ("/config[buffer_strategy]"), [] (const juce::var& v) { BassBinding::setBufferStrategy ((int) v); });

    // Announced once opened: choices that a newer one replaced while they opened were
    // never the station anybody listened to.
    player.setOpeningListener ([this] (const juce::String& url) { api->notifySelected (url); });

    handlers.addHandler ("/notify/kelvo_load_random_preset", [this] (const wmk::Msg&)
    {
        WMK_TRACE ("MSG_KELVO_LOAD_RANDOM_PRESET");

        if (loadRandomStation)
            loadRandomStation();
    });

    handlers.addHandler ("notify/kelvo_connect", "Connect with URL message", [this] (const wmk::Msg&)
    {
        WMK_TRACE ("MSG_KELVO_CONNECT");
        kelvoConnectButtonPushed();
    });

    handlers.addHandler ("notify/pause_play_pressed", "Pause/play", [this] (const wmk::Msg&)
    {
        WMK_TRACE ("MSG_KELVO_PAUSE_PLAY");
        pausePlayPressed();
    });

    // Named before the watcher exists, so the refresh below loads the response once.
    chooseDefaultImpulseResponse();

    watchers.watchValue (path ("/current/other/url[value]"), [this] (const juce::var& v) { onUrlChanged (v); });
    watchers.watchValue (path ("/current/other/convolution[file_name]"), [this] (const juce::var& v) { loadImpulseResponseFile (v); });

    // The first refresh runs the status evaluation in line, so a new instance shows
    // its colour at once.
    evaluateAtOnce = true;
    watchers.refreshAll();
    evaluateAtOnce = false;
}

KelvoApplicationLogic::~KelvoApplicationLogic()
{
    cancelPendingUpdate();
    player.setOpeningListener (nullptr);
    stopTimer (kUpdateApiTimer);
    stopTimer (kDisconnectAfterLongPauseTimer);
}

wmk::ValueTreePath KelvoApplicationLogic::path (const juce::String& text) const
{
    return wmk::ValueTreePath (text, store.getStore());
}

juce::ValueTree KelvoApplicationLogic::statusTree() const
{
    return store.getStatus();
}

int KelvoApplicationLogic::getStatus() const
{
    return (int) statusTree().getProperty ("status", 0);
}

juce::String KelvoApplicationLogic::getCurrentUrl() const
{
    return path ("/current/other/url[value]").resolveCreating().getProperty ("value").toString();
}

void KelvoApplicationLogic::setColour (const juce::String& colour)
{
    ledColour = colour;
}

void KelvoApplicationLogic::loadImpulseResponseFile (const juce::var& fileName)
{
    // A failed load is logged by the loader and keeps the response that is playing.
    if (auto sample = KelvoImpulseResponse::loadFile (fileName.toString()))
        path ("/current/other/convolution[ir]").resolveCreating()
            .setProperty ("ir", juce::var (sample.get()), nullptr);
}

void KelvoApplicationLogic::chooseDefaultImpulseResponse()
{
    auto node = path ("/current/other/convolution[file_name]").resolveCreating();

    if (node.getProperty ("file_name").toString().isNotEmpty())
        return;

    const auto file = KelvoImpulseResponse::findDefaultFile();

    if (file.isNotEmpty())
        node.setProperty ("file_name", file, nullptr);
}

void KelvoApplicationLogic::handleAsyncUpdate()
{
    onStatusChanged();
}

void KelvoApplicationLogic::onStatusChanged()
{
    auto status = statusTree();
    const auto code = getStatus();
    const auto url = status["url"].toString();

    if (code == lastStatus && url == lastStatusUrl)
        return;

    lastStatus = code;
    lastStatusUrl = url;
    stopTimer (kUpdateApiTimer);

    switch (code)
    {
        case 0:
            setColour ("orange");
            break;

        case 1:
            setColour ("yellow");

            if (status["description"].toString().isNotEmpty())
                updateApiWithConnection();
            else
                startTimer (kUpdateApiTimer, updateApiDelayMs);   // the stream's headers may still come
            break;

        case 2:
            setColour ("red");
            handleKelvoStateError (url);
            break;

        case 3:
            setColour ("black");
            break;

        default:
            wmk::reportError (2, "0", logicSource, "Unknown status", {});
            break;
    }
}

void KelvoApplicationLogic::updateApiWithConnection()
{
    auto status = statusTree();
    const auto name = status["name"].toString();
    const auto url = status["url"].toString();
    const auto description = status["description"].toString();
    auto genre = status["genre"].toString();

    if (url == lastReportedUrl)
        return;

    lastReportedUrl = url;

    if (url.isEmpty())
    {
        wmk::reportError (2, "0", logicSource, "An empty URL was passed to the API update function", {});
        return;
    }

    if (genre.isEmpty())
        genre = "Uncategorised";

    api->notifySuccess (name, url, description, genre);
    WMK_TRACE ("Updated API with " + KelvoApi::withoutCredentials (url) + " (" + name + ")");
}

void KelvoApplicationLogic::handleKelvoStateError (const juce::String& url)
{
    WMK_TRACE ("called");

    if (url == lastFailedUrl)
        return;

    api->notifyFailure (url);
    lastFailedUrl = url;
}

void KelvoApplicationLogic::pausePlayPressed()
{
    WMK_TRACE ("called");

    // Asked of the player itself: the status copy lags it by up to 250 ms, and a station
    // still opening is paused like one that plays (it opens silent), not opened again.
    const auto url = getCurrentUrl();
    if (url.isNotEmpty() && player.isConnectedTo (url))
    {
        if (player.isPaused())
        {
            WMK_TRACE ("playing");
            resume();
        }
        else
        {
            WMK_TRACE ("pausing");
            player.setPaused (true);
            startTimer (kDisconnectAfterLongPauseTimer, disconnectAfterPauseMs);
        }
        return;
    }

    WMK_TRACE ("reconnecting");
    reconnectToCurrentUrl();
    player.setPaused (false);
}

void KelvoApplicationLogic::kelvoConnectButtonPushed()
{
    WMK_TRACE ("called");

    if (getStatus() == 1)
        player.disconnect();
    else
        reconnectToCurrentUrl();
}

void KelvoApplicationLogic::reconnectToCurrentUrl()
{
    WMK_TRACE ("called");
    connectTo (getCurrentUrl());
}

void KelvoApplicationLogic::onUrlChanged (const juce::var& value)
{
    WMK_TRACE ("LOC_KELVO_URL change");

    if (hold.isHeld())
        return;

    // A restore of the state that plays (undo, A/B, a host checking its project), or the
    // same station chosen again while it plays, must not cut it off nor announce it again.
    const auto url = value.toString();
    if (url.isNotEmpty() && player.isConnectedTo (url))
    {
        // The user choosing the paused station again wants to hear it; a restore of it
        // leaves the pause as it is.
        if (player.isPaused() && ! isRestoring())
            resume();
        return;
    }

    connectTo (url);
}

void KelvoApplicationLogic::resume()
{
    // Otherwise the resumed stream would still be cut off a minute after the pause.
    stopTimer (kDisconnectAfterLongPauseTimer);
    player.setPaused (false);
}

void KelvoApplicationLogic::holdConnections (std::function<bool()> pending)
{
    hold.hold (std::move (pending));
}

void KelvoApplicationLogic::allowConnections()
{
    hold.allow();
}

void KelvoApplicationLogic::restoredStateApplied()
{
    hold.restoreApplied();
}

void KelvoApplicationLogic::restoreDiscarded()
{
    hold.restoreDiscarded();
}

void KelvoApplicationLogic::releaseConnections()
{
    WMK_TRACE ("called");
    onUrlChanged (getCurrentUrl());
}

//==============================================================================
KelvoApplicationLogic::ConnectionHold::ConnectionHold (std::function<void()> release)
    : onRelease (std::move (release))
{
}

KelvoApplicationLogic::ConnectionHold::~ConnectionHold()
{
    cancelPendingUpdate();
    stopTimer();
}

void KelvoApplicationLogic::ConnectionHold::hold (std::function<bool()> pending)
{
    stage = Stage::held;
    restoreSeen = false;
    restorePending = std::move (pending);
}

void KelvoApplicationLogic::ConnectionHold::allow()
{
    // The host may prepare on any thread; the hold's state is the message thread's.
    triggerAsyncUpdate();
}

void KelvoApplicationLogic::ConnectionHold::restoreDiscarded()
{
    // The host's thread: the hold's state is the message thread's.
    triggerAsyncUpdate();
}

void KelvoApplicationLogic::ConnectionHold::handleAsyncUpdate()
{
    // Allowed with the grace over: only a restore on its way holds, and it may just have
    // been discarded.
    if (stage == Stage::allowed && ! isTimerRunning())
        releaseUnlessRestoring();

    if (stage != Stage::held)
        return;

    stage = Stage::allowed;

    // With the project's state already applied nothing else is coming; otherwise the
    // host may still restore it a moment after preparing (its own message thread and
    // this instance's run apart), so the default waits that long before it opens.
    if (restoreSeen)
        releaseUnlessRestoring();
    else
        startTimer (restoreGraceMs);
}

void KelvoApplicationLogic::ConnectionHold::restoreApplied()
{
    restoreSeen = true;
    releaseUnlessRestoring();
}

void KelvoApplicationLogic::ConnectionHold::timerCallback()
{
    stopTimer();
    releaseUnlessRestoring();
}

void KelvoApplicationLogic::ConnectionHold::releaseUnlessRestoring()
{
    // A restore still waiting to be applied ends the hold itself once it has been.
    if (stage != Stage::allowed || isRestoring())
        return;

    stopTimer();
    stage = Stage::released;
    onRelease();
}

void KelvoApplicationLogic::connectTo (const juce::String& url)
{
    // A connect clears the paused flag, so a pending pause disconnect would cut off the new stream.
    stopTimer (kDisconnectAfterLongPauseTimer);

    // No station yet (a new instance before any preset): nothing to announce or open.
    if (url.isEmpty())
    {
        player.disconnect();
        return;
    }

    player.connect (url);
}

void KelvoApplicationLogic::timerCallback (int timerId)
{
    if (timerId == kUpdateApiTimer)
    {
        stopTimer (kUpdateApiTimer);
        updateApiWithConnection();
    }
    else if (timerId == kDisconnectAfterLongPauseTimer)
    {
        WMK_TRACE ("kDisconnectAfterLongPauseTimer");
        stopTimer (kDisconnectAfterLongPauseTimer);
        player.disconnect();
    }
}

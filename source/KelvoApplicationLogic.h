#pragma once

#include "api/KelvoApi.h"
#include "kelvo/KelvoPlayerControl.h"
#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_core/messages/MessageRouter.h"
#include "wmk_plugin/store/value_watchers.h"

namespace wmk { class ConfigurationStore; }

/** Ties the user's requests, the settings and the stream status together: applies
    settings and the current address, reacts to status changes with the status colour
    and the directory's success and failure notices, and disconnects a stream left
    paused for a minute. Message thread only.
*/
class KelvoApplicationLogic final : public juce::MultiTimer,
                                    private juce::AsyncUpdater
{
public:
    enum TimerIds { kUpdateApiTimer = 0, kDisconnectAfterLongPauseTimer = 1 };

    static constexpr int updateApiDelayMs = 15000;
    static constexpr int disconnectAfterPauseMs = 60000;
    static constexpr const char* version = "1.2.0";

    /** loadRandomStation loads a random station from the directory (the preset
        target's randomByCategory); it may be empty. */
    KelvoApplicationLogic (wmk::ConfigurationStore& store, wmk::MessageRouter& router,
                           KelvoPlayerControl& player, std::function<void()> loadRandomStation);
    ~KelvoApplicationLogic() override;

    int getStatus() const;
    juce::String getCurrentUrl() const;

    void onStatusChanged();
    void updateApiWithConnection();
    void handleKelvoStateError (const juce::String& url);
    void pausePlayPressed();
    void kelvoConnectButtonPushed();
    void reconnectToCurrentUrl();
    void onUrlChanged (const juce::var& value);

    /** How long a prepared instance that has seen no restored state still waits for one:
        a host adding it to a running graph may prepare it before it restores the project's
        state, and only that state's station is to be requested. */
    static constexpr int restoreGraceMs = 400;

    /** From here until the hold ends, changes of the current address open nothing: an
        instance a host only scans must reach no station, and a project load restores its
        state after making the instance, so only that state's station is to connect.
        restorePending tells whether a restore is on its way: its call still running, or
        its state still to be applied. */
    void holdConnections (std::function<bool()> restorePending);

    /** The host prepared the instance or its window opened. The hold ends once no restore
        is on its way, after the grace above unless a restore has already been applied.
        Any thread. */
    void allowConnections();

    /** A restored state has been applied (message thread). */
    void restoredStateApplied();

    /** A restore that was on its way turned out to carry no state: the hold ends as if it
        had never come. Any thread. */
    void restoreDiscarded();

    /** Whether address changes are still held back. */
    bool isHoldingConnections() const noexcept   { return hold.isHeld(); }

    /** Turns "/current/other/convolution[file_name]" into the response object in "[ir]". */
    void loadImpulseResponseFile (const juce::var& fileName);

    void timerCallback (int timerId) override;

    /** Runs a status evaluation that is still waiting for the message loop. */
    void flushStatus()  { handleUpdateNowIfNeeded(); }

private:
    void handleAsyncUpdate() override;
    void connectTo (const juce::String& url);
    void resume();
    bool isRestoring() const   { return hold.isRestoring(); }
    void releaseConnections();
    void setColour (const juce::String& colour);
    juce::ValueTree statusTree() const;
    wmk::ValueTreePath path (const juce::String& text) const;
    void chooseDefaultImpulseResponse();

    wmk::ConfigurationStore& store;
    juce::SharedResourcePointer<KelvoApi> api;
    wmk::ValueWatchers watchers;
    juce::Value ledColour;
    juce::String lastFailedUrl;
    wmk::AutoMessageHandler<wmk::MessageRouter> handlers;
    juce::String lastReportedUrl;
    int lastStatus = -1;
    juce::String lastStatusUrl;
    KelvoPlayerControl& player;
    std::function<void()> loadRandomStation;
    bool evaluateAtOnce = false;

    /** The one owner of the hold on a new instance's connections: when it started, whether
        the host has allowed them and a restore has been seen, and when to let go. */
    class ConnectionHold : private juce::Timer,
                           private juce::AsyncUpdater
    {
    public:
        explicit ConnectionHold (std::function<void()> onRelease);
        ~ConnectionHold() override;

        void hold (std::function<bool()> restorePending);
        void allow();
        void restoreApplied();
        void restoreDiscarded();

        bool isHeld() const noexcept        { return stage != Stage::released; }
        bool isRestoring() const            { return restorePending != nullptr && restorePending(); }

    private:
        enum class Stage { released, held, allowed };

        void handleAsyncUpdate() override;
        void timerCallback() override;
        void releaseUnlessRestoring();

        Stage stage = Stage::released;
        bool restoreSeen = false;
        std::function<bool()> restorePending;
        std::function<void()> onRelease;
    };

    // Last: it goes first, so no release reaches a logic being destroyed.
    ConnectionHold hold { [this] { releaseConnections(); } };

    JUCE_DECLARE_NON_COPYABLE (KelvoApplicationLogic)
};

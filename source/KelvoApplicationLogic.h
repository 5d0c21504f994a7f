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

    /** From here until the hold ends, changes of the current address open nothing: an
        instance a host only scans must reach no station, and a project load restores its
        state after making the instance, so only that state's station is to connect.
        restorePending tells whether a restored state is still to be applied. */
    void holdConnections (std::function<bool()> restorePending);

    /** The host prepared the instance or its window opened: the hold ends on the message
        thread, or, while a restored state is still to be applied, once it has been. Any thread. */
    void allowConnections();

    /** A restored state has been applied: ends the hold if connections are allowed. */
    void restoredStateApplied();

    /** Ends the hold and connects to the current address (nothing when not held). */
    void releaseConnections();

    /** Turns "/current/other/convolution[file_name]" into the response object in "[ir]". */
    void loadImpulseResponseFile (const juce::var& fileName);

    void timerCallback (int timerId) override;

    /** Runs a status evaluation that is still waiting for the message loop. */
    void flushStatus()  { handleUpdateNowIfNeeded(); }

private:
    void handleAsyncUpdate() override;
    void connectTo (const juce::String& url);
    void resume();
    bool isRestoring() const   { return restorePending && restorePending(); }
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
    bool connectionsHeld = false, connectionsAllowed = false;
    std::function<bool()> restorePending;

    struct DeferredCall : juce::AsyncUpdater
    {
        std::function<void()> call;
        void handleAsyncUpdate() override   { if (call) call(); }
    };
    DeferredCall allowance;

    JUCE_DECLARE_NON_COPYABLE (KelvoApplicationLogic)
};

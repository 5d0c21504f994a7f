#pragma once

#include "wmk_core/messages/MessageRouter.h"
#include "wmk_plugin/interthread/CriticalThreadMessageHandler.h"
#include "wmk_plugin/interthread/CriticalThreadMessageRouter.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace wmk
{

/** Plays one attached sample (a wmk::AudioSampleFile) into the output, so the user can
    listen to a saved clip.

    Driven by messages that the critical-thread router copies to the audio thread:
    "notify/audition_attached" (the sample), "notify/audition_stop",
    "notify/audition_jump_to" (a position in samples of the sample) and
    "notify/audition_gain" (kept, not applied). It answers through the message-bound
    queue with "notify/audition_status_started" / "..._stopped" (the sample's id) and
    "notify/audition_status_position" (the position).

    Position reports are limited to one per 20 ms of host audio (the first after a start
    always goes), so they cannot crowd out the rest of the queue; a "stopped" report that
    the queue refuses is kept and retried every block until it is posted.

    Construction and destruction: message thread. Everything else: audio thread, no
    allocation or lock. The attached sample is held by a var; samples are freed by the
    garbage collector, so releasing one here never frees memory on the audio thread.
*/
class AuditionPlayer : public CriticalThreadMessageHandler
{
public:
    AuditionPlayer (MessageRouter& router, CriticalThreadMessageRouter& criticalRouter);
    ~AuditionPlayer() override;

    void handleCriticalThreadMessage (const Msg& msg) override;

    /** True while playing a sample that has audio. */
    bool isPlayingWithBuffer() const noexcept   { return playing && buffer != nullptr; }
    bool isPlaying() const noexcept             { return playing; }
    int getPosition() const noexcept            { return position; }
    double getGain() const noexcept             { return gain; }

    /** Replaces the block's content with the next part of the sample, resampled from the
        sample's rate to hostRate; past the sample's end the block is silent. Does
        nothing unless playing a sample with audio. Then posts the position, or "stopped"
        once the end is reached.
    */
    void render (juce::AudioBuffer<float>& block, double hostRate) noexcept;

    /** Retries a refused "stopped" report; call once per block. */
    void postPendingReports() noexcept;

private:
    void start() noexcept;
    void reportStopped() noexcept;
    void resetInterpolators() noexcept;

    CriticalThreadMessageRouter& criticalRouter;
    juce::LagrangeInterpolator interpolators[2];

    const int gainId, attachedId, stopId, jumpToId, stoppedId, startedId, positionId;

    juce::var attached;
    juce::int64 sampleId = 0;
    bool playing = false;
    int position = 0;
    double gain = 1.0;
    const juce::AudioBuffer<float>* buffer = nullptr;
    double sampleRate = 0.0;

    bool stoppedPending = false, positionDue = false;
    juce::int64 pendingStoppedId = 0;
    double samplesSinceReport = 0.0;

    JUCE_DECLARE_NON_COPYABLE (AuditionPlayer)
};

} // namespace wmk

/*
 * Plays an attached sample on the audio thread. The constructor resolves seven message ids and
 * subscribes to four on the critical router. handleCriticalThreadMessage swaps the sample, jumps,
 * stops or stores the gain, and start or reportStopped post the status. render resamples from the
 * current position with one Lagrange interpolator per channel, up to two, and advances the
 * position. It posts a throttled position, or "stopped" at the end. A refused "stopped" post is
 * retried at the top of each render.
 */
#include "wmk_sampler/AuditionPlayer.h"

#include "wmk_core/objects/audio_sample_file.h"

#include <cmath>

namespace wmk
{

AuditionPlayer::AuditionPlayer (MessageRouter& router, CriticalThreadMessageRouter& critical)
    : criticalRouter (critical),
      gainId (router.getIdFor ("notify/audition_gain")),
      attachedId (router.getIdFor ("notify/audition_attached")),
      stopId (router.getIdFor ("notify/audition_stop")),
      jumpToId (router.getIdFor ("notify/audition_jump_to")),
      stoppedId (router.getIdFor ("notify/audition_status_stopped")),
      startedId (router.getIdFor ("notify/audition_status_started")),
      positionId (router.getIdFor ("notify/audition_status_position"))
{
    // Clears the interpolators' history before the first sample plays.
    resetInterpolators();

    criticalRouter.subscribe (attachedId, this);
    criticalRouter.subscribe (stopId, this);
    criticalRouter.subscribe (gainId, this);
    criticalRouter.subscribe (jumpToId, this);
}

AuditionPlayer::~AuditionPlayer() = default;

void AuditionPlayer::resetInterpolators() noexcept
{
    for (auto& i : interpolators)
        i.reset();
}

void AuditionPlayer::handleCriticalThreadMessage (const Msg& msg)
{
    if (msg.id == attachedId)
    {
        // The old sample is reported stopped under its own id, before sampleId is replaced.
        if (playing)
            reportStopped();

        // The old sample, if this was its last holder, goes to the collector, not to delete.
        attached = msg.payload;

        // A payload that is not an AudioSampleFile leaves no buffer. start still sets playing, but
        // render then does nothing.
        if (auto* sample = dynamic_cast<AudioSampleFile*> (attached.getObject()))
        {
            buffer = sample->getBuffer();
            sampleRate = sample->getSampleRate();
            sampleId = sample->getId();
        }
        else
        {
            buffer = nullptr;
            sampleRate = 0.0;
            sampleId = 0;
        }

        position = 0;
        start();
    }
    else if (msg.id == jumpToId)
    {
        const auto& p = msg.payload;
        // A non-numeric or non-finite jump is ignored, and playback continues where it was.
        if (! (p.isInt() || p.isInt64() || p.isDouble()) || ! std::isfinite ((double) p))
            return;

        const double length = buffer != nullptr ? (double) buffer->getNumSamples() : 0.0;
        // The position is clamped to 0..length. A jump to the very end makes the next render
        // consume nothing and report stopped.
        position = (int) juce::jlimit (0.0, length, std::floor ((double) p));
        start();
    }
    else if (msg.id == stopId)
    {
        playing = false;
        // "stopped" is reported even if nothing was playing.
        reportStopped();
    }
    else if (msg.id == gainId)
    {
        const auto& p = msg.payload;
        if (p.isInt() || p.isInt64() || p.isDouble())
            gain = (double) p;
    }
}

void AuditionPlayer::start() noexcept
{
    playing = true;
    positionDue = true;
    samplesSinceReport = 0.0;
    // Resetting the history keeps audio from before a jump from blending into the new position.
    resetInterpolators();
    criticalRouter.postToMessageThread ({ startedId, juce::var (sampleId) });
}

void AuditionPlayer::reportStopped() noexcept
{
    // A newer "stopped" replaces one still waiting: receivers care about the latest.
    pendingStoppedId = sampleId;
    stoppedPending = true;
    postPendingReports();
}

void AuditionPlayer::postPendingReports() noexcept
{
    // The flag is cleared only when the queue accepts the post, so a refusal is retried next
    // block.
    if (stoppedPending && criticalRouter.postToMessageThread ({ stoppedId, juce::var (pendingStoppedId) }))
        stoppedPending = false;
}

void AuditionPlayer::render (juce::AudioBuffer<float>& block, double hostRate) noexcept
{
    postPendingReports();

    if (! playing || buffer == nullptr || hostRate <= 0.0 || sampleRate <= 0.0)
        return;

    // A 48000 Hz sample on a 44100 Hz host gives a ratio of about 1.088, so 1000 remaining input
    // samples make about 919 output samples.
    const double ratio = sampleRate / hostRate;
    const int length = buffer->getNumSamples();
    const int remaining = juce::jmax (0, length - position);
    // The output count is also capped at the block size.
    const int n = (int) juce::jmin ((double) block.getNumSamples(), std::nearbyint ((double) remaining / ratio));

    // Clearing first leaves extra channels, and any part past n, silent.
    block.clear();

    int step = 0;
    if (n >= 1)
    {
        const int channels = juce::jmin (2, buffer->getNumChannels(), block.getNumChannels());

        // The bounded overload reads no further than the sample's end and feeds zeros
        // past it, which the rounding of n can ask for on the last block.
        for (int i = 0; i < channels; ++i)
            step = interpolators[i].process (ratio, buffer->getReadPointer (i, position), block.getWritePointer (i),
                                             n, remaining, 0);
    }

    // step counts the input samples consumed; the clamp keeps the position at or before the end.
    position = juce::jmin (length, position + step);

    // Reaching the end, or consuming nothing, stops playback.
    if (position < length && step > 0)
    {
        samplesSinceReport += block.getNumSamples();

        // At 48000 Hz the threshold is 960 samples, so with 512-sample blocks a report goes every
        // second block. A refused post keeps the report due for the next block.
        if (positionDue || samplesSinceReport >= 0.02 * hostRate)
        {
            if (criticalRouter.postToMessageThread ({ positionId, juce::var (position) }))
            {
                positionDue = false;
                samplesSinceReport = 0.0;
            }
        }
    }
    else
    {
        playing = false;
        reportStopped();
    }
}

} // namespace wmk

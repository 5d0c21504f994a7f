#pragma once

#include "kelvo/BassBinding.h"
#include "kelvo/KelvoImpulseResponse.h"
#include "kelvo/KelvoPlayerControl.h"
#include "kelvo/KelvoState.h"
#include "kelvo/StereoLagrangeResampler.h"
#include "wmk_core/objects/garbage_collector.h"
#include "wmk_plugin/interthread/CommandFifo.h"
#include "wmk_plugin/interthread/NamedAudioStream.h"
#include "wmk_plugin/processor/WembrikProcessor.h"
#include "wmk_plugin/processor/WembrikProcessorInit.h"
#include "wmk_plugin/processor/WembrikSubProcessor.h"
#include "wmk_plugin/store/value_watchers.h"
#include "wmk_sampler/AuditionPlayer.h"

#include <fftconvolver/TwoStageFFTConvolver.h>
#include <streamlib_api.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

/** The two Vintage convolvers, built and initialised on the message thread and handed
    to the audio thread whole; the collector deletes a replaced pair on the message thread. */
class KelvoConvolverPair : public wmk::GarbageCollectedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<KelvoConvolverPair>;
    fftconvolver::TwoStageFFTConvolver convolvers[2];
    /** Samples to feed a fresh pair before it is heard: by then its output is close to
        what it settles to, so fading over to it cannot click. */
    int warmUpSamples = 0;
};

/** The stream player: the product's sub-processor.

    Threads: construction, connect, disconnect, pause, impulse responses and destruction
    on the message thread; opening and freeing streams on its own "kelvomanagement"
    thread, so neither the message thread nor the audio thread waits for the network;
    the library's download thread calls downloadCallback; process() on the audio thread,
    which never allocates, locks (other than the status record's short sections) or waits.

    Queued connects and disconnects are superseded by newer ones: a job whose generation
    is no longer current is dropped unopened, an open in progress is interrupted (one not
    yet taken on by the library as soon as it is), and a connect that follows another
    closely waits briefly for a newer one, so a burst of choices opens only the last. Only
    a newer choice interrupts an open, so the newest one is never interrupted. An open
    that ends as the newest choice is reported to the opening listener, unless a newer
    choice has come by the time the message thread tells it.

    Every connect and disconnect starts a new generation of the status record (see
    KelvoState). The open stream's handle is published together with the generation it
    was opened for, and the audio thread uses a stream only while that generation is
    current: a stop is heard at once, and a stream being replaced can neither report
    "playing" nor a read error for its successor.
*/
class Kelvo : public wmk::WembrikSubProcessor,
              public KelvoPlayerControl,
              private juce::Thread,
              private juce::Timer,
              private juce::AsyncUpdater
{
public:
    /** Acquires the process's streaming library; when it is not usable its error text is
        reported at level 2 and no thread runs. statusTree is the store's "status" node.
        The owner's "/current/other/convolution[ir]" is watched from here on. */
    Kelvo (wmk::WembrikProcessorInit& init, wmk::WembrikProcessor& owner, juce::ValueTree statusTree);
    /** Interrupts an open still in progress (when the library offers that), so that
        closing never waits for the network; the interrupted open reports nothing. */
    ~Kelvo() override;

    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    //==============================================================================
    void connect (const juce::String& url) override;
    void disconnect() override;
    void setPaused (bool shouldPause) override   { state.setPaused (shouldPause); }
    bool isPaused() const override               { return state.isPaused(); }
    bool isConnectedTo (const juce::String& url) const override;

    /** The "/current/other/convolution[ir]" listener: a wmk::AudioSampleFile becomes the
        response of both convolvers (at most maxImpulseSamples per channel), heard after
        its warm-up and a fade from the previous one. */
    void loadImpulseResponse (const juce::var& value);

    KelvoState& getState() noexcept                          { return state; }
    wmk::AuditionPlayer& getAuditionPlayer() noexcept         { return audition; }
    wmk::NamedAudioStream& getRecordingStream() noexcept      { return recording; }
    bool isManagementThreadRunning() const                    { return isThreadRunning(); }

    /** Whether a stream opened for the current generation has been handed to the audio
        thread (a failed open never is). */
    bool hasOpenStream() const noexcept;

    /** For tests: called on the management thread with the address of each open that has
        passed its last check for a newer choice, just before the library is asked to open
        it. Set it before the first connect. */
    void setOpenHook (std::function<void (const juce::String&)> hook)   { openHook = std::move (hook); }

    //==============================================================================
    static constexpr int readBufferFloats = 16000;
    static constexpr int resamplerFrames = 8000;
    static constexpr int maxSubBlock = 2048;
    /** A connect that follows the previous one within this time waits as long for a newer one. */
    static constexpr int settleMs = 100;
    static constexpr int maxImpulseSamples = KelvoImpulseResponse::maxSamples;
    static constexpr DWORD openFlags = BASS_SAMPLE_FLOAT | BASS_STREAM_BLOCK | BASS_STREAM_DECODE | BASS_STREAM_STATUS;

    /** The stream's gain, and the convolved signal's gain when Vintage is on. */
    static constexpr float fixedGain = 0.85f, vintageGain = 0.15f;
    /** The target's share in each smoothing step: bit pattern 0x3c23d700, just below 0.01. */
    static constexpr float smoothingCoefficient = 0x1.47aep-7f;

    /** The text for a failed open. */
    static juce::String openErrorText (int code);

    /** The stream title in a META tag: after "StreamTitle='" up to the first "';", else
        up to the last "'", else the rest; empty without "StreamTitle='". */
    static void extractStreamTitle (const char* meta, char (&title)[512]) noexcept;

    /** Longest sub-block (samples at the host rate) whose read fits the buffers; 0 when
        not even one sample fits. */
    static int maxSamplesPerRead (double ratio, int streamChannels) noexcept;

    /** Download fill in percent from the "buffer" and "end" positions. */
    static float fillPercent (QWORD buffered, QWORD end) noexcept;

    /** Vintage on and off, and one response to the next, fade linearly over this time. */
    static constexpr double vintageFadeSeconds = 0.015;
    /** The longest warm-up of a new response, in samples. */
    static constexpr int maxWarmUpSamples = 1 << 15;

    /** Samples after which a response holds all but 0.1 % of its energy (at most
        maxWarmUpSamples): a tone fed that long is within about -30 dB of its settled sound. */
    static int warmUpLength (const float* response, size_t length) noexcept;

private:
    struct Parameter
    {
        std::atomic<float>* target;
        float* smoothed;
        float* current;
    };

    struct StreamInfo
    {
        DWORD handle = 0;
        BASS_CHANNELINFO info {};
        double ratio = 0.0;
        bool usable = false;   // cleared by a short read: the rest of the block is silence
    };

    void run() override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

    /** Starts the generation of a connect (an address) or a disconnect (nullptr) and
        interrupts the open it overtakes; returns the generation. */
    std::uint32_t beginChoice (const juce::String* url);
    /** With openCheckLock held. */
    void interruptOvertakenOpen();
    void connectJob (const wmk::Msg& msg);
    void disconnectJob (const wmk::Msg& msg);
    static void downloadCallback (const void* buffer, DWORD length, void* user);

    void swapConvolvers (KelvoConvolverPair::Ptr& pair);
    bool pushConvolvers (const KelvoConvolverPair::Ptr& pair);

    void smoothingSteps (int steps) noexcept;
    double hostRate() const noexcept;
    void processSubBlock (juce::AudioBuffer<float>& block, StreamInfo& stream, std::uint32_t gen) noexcept;
    /** Frames read (0 when the held input suffices), or -1 for no data. A short or empty
        read marks the stream unusable for the rest of the block; only a failure the library
        reports turns the status red. */
    int readStreamData (StreamInfo& stream, int n, std::uint32_t gen) noexcept;
    void pollMetadata (const StreamInfo& stream, std::uint32_t gen) noexcept;
    void parseIcyHeaders (const char* list, std::uint32_t gen) noexcept;
    void deinterleaveAndResample (int frames, int channels, double ratio, int n) noexcept;
    void applyVintage (juce::AudioBuffer<float>& block, int n) noexcept;
    void convolve (KelvoConvolverPair* pair, float* const (&out)[2], int n) noexcept;
    void reportBufferSizeError (int frames, std::uint32_t gen) noexcept;
    static const char* channelTypeName (DWORD type) noexcept;

    //==============================================================================
    wmk::WembrikProcessorInit init;
    wmk::WembrikProcessor& owner;
    juce::SharedResourcePointer<BassLibraryHolder> libraryHolder;
    const BassBinding::Functions* library;

    wmk::NamedAudioStream recording { "recording", 170000 };
    wmk::NamedAudioStream metering { "metering", 170000 };

    float readBuffer[readBufferFloats] {};
    // Cleared here, so the audio thread's first block does not fault fresh pages in.
    static juce::AudioBuffer<float> clearedBuffer (int channels, int samples)
    {
        juce::AudioBuffer<float> b (channels, samples);
        b.clear();
        return b;
    }
    juce::AudioBuffer<float> resamplerInput = clearedBuffer (2, resamplerFrames);
    juce::AudioBuffer<float> resampled = clearedBuffer (2, maxSubBlock);
    int metadataCounter = 0;

    // The open stream: the generation it was opened for (high half) and its handle.
    std::atomic<std::uint64_t> openStream { 0 };
    std::atomic<bool> newStream { false };
    juce::uint32 lastConnectJobMs = 0;   // management thread: when the last connect job began
    std::uint32_t announcedGeneration = 0, endedGeneration = 0;
    bool announced = false, endReported = false;

    StereoLagrangeResampler resampler;

    wmk::ValueWatchers impulseResponseWatcher;
    KelvoState state;
    juce::String connectedUrl;   // message thread: the address of the last connect, empty after a disconnect
    std::function<void (const juce::String&)> openHook;

    // The generation of the open the management thread is making, 0 when none. Set with
    // its last check for a newer choice, and a new generation is started and any open
    // interrupted under the same lock, so a newer choice always sees an open it overtook
    // and its own open never starts before such an interruption is over.
    juce::CriticalSection openCheckLock;
    std::atomic<std::uint32_t> openInProgress { 0 };

    // Interrupts an overtaken open as soon as the library has taken it on: until then the
    // library has nothing to interrupt. Message thread, under openCheckLock.
    struct AbortRetry : juce::Timer
    {
        explicit AbortRetry (Kelvo& k) : owner (k) {}
        void timerCallback() override;
        Kelvo& owner;
    };
    AbortRetry abortRetry { *this };

    juce::CriticalSection openedLock;
    // Opens ended as the newest choice, with their generation, from the management thread
    // to the message thread.
    std::vector<std::pair<std::uint32_t, juce::String>> openedUrls;

    int carriedFrames = 0;     // unconsumed input at the start of resamplerInput

    wmk::CommandFifo jobs { 8192 };
    wmk::AuditionPlayer audition;

    KelvoConvolverPair::Ptr pendingPair;
    // Audio thread: the heard pair, the one warming up or fading in, and the newest
    // arrival waiting for that fade to end. Both running pairs are fed even while
    // Vintage is off, so every switch is a fade between two running signals.
    KelvoConvolverPair::Ptr activePair, incomingPair, queuedPair;
    int incomingFed = 0;
    float incomingShare = 0.0f, wetShare = 0.0f;
    float wet[2][maxSubBlock] {}, incomingWet[2][maxSubBlock] {};

    // Without a parameter database the player runs at unity volume, unmuted, dry.
    std::atomic<float> fallbackTargets[3] { { 1.0f }, { 0.0f }, { 0.0f } };
    float fallbackSmoothed[3] { 1.0f, 0.0f, 0.0f }, fallbackCurrent[3] { 1.0f, 0.0f, 0.0f };
    Parameter parameters[3];
    int stepCounter = 0;

    JUCE_DECLARE_NON_COPYABLE (Kelvo)
};

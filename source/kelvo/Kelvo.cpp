#include "kelvo/Kelvo.h"

#include "wmk_core/objects/audio_sample_file.h"
#include "wmk_core/utils/error_reporter.h"
#include "wmk_plugin/interthread/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
    constexpr int metadataInterval = 300;
    constexpr int checkedTextBytes = 500;

    enum { volumeIndex = 0, muteIndex = 1, vintageIndex = 2 };

    static_assert (Kelvo::resamplerFrames <= StereoLagrangeResampler::maxInputFrames
                    && Kelvo::maxSubBlock <= StereoLagrangeResampler::maxOutputFrames,
                   "the resampler must take every read and every sub-block");

    bool sameBits (float a, float b) noexcept
    {
        std::uint32_t x, y;
        std::memcpy (&x, &a, sizeof (x));
        std::memcpy (&y, &b, sizeof (y));
        return x == y;
    }

    std::uint32_t generationOf (std::uint64_t packed) noexcept   { return (std::uint32_t) (packed >> 32); }
    DWORD handleOf (std::uint64_t packed) noexcept               { return (DWORD) (packed & 0xffffffffu); }

    /** Only the first 500 bytes of a network text are checked, as far as the text goes. */
    bool startsAsValidUtf8 (const char* text) noexcept
    {
        size_t length = 0;
        while (length < (size_t) checkedTextBytes && text[length] != 0)
            ++length;
        return juce::CharPointer_UTF8::isValidString (text, (int) length);
    }

    /** Header names match ignoring case (HTTP header names do); blanks after the colon go. */
    const char* valueAfterPrefix (const char* text, const char* prefix) noexcept
    {
        const size_t n = std::strlen (prefix);
        for (size_t i = 0; i < n; ++i)
            if (text[i] == 0 || juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) text[i]) != (juce::juce_wchar) prefix[i])
                return nullptr;

        const char* value = text + n;
        while (*value == ' ' || *value == '\t')
            ++value;
        return value;
    }
}

//==============================================================================
Kelvo::Kelvo (wmk::WembrikProcessorInit& initRecord, wmk::WembrikProcessor& ownerProcessor, juce::ValueTree statusTree)
    : juce::Thread ("kelvomanagement"),
      init (initRecord),
      owner (ownerProcessor),
      library (libraryHolder->isOk() ? BassBinding::getFunctions() : nullptr),
      state (std::move (statusTree)),
      audition (ownerProcessor.getRouter(), ownerProcessor.getCriticalRouter())
{
    for (int i = 0; i < 3; ++i)
    {
        if (init.parameterEntries != nullptr && init.parameterEntries[i].target != nullptr)
            parameters[i] = { init.parameterEntries[i].target, &init.parameterEntries[i].smoothed, &init.parameterEntries[i].current };
        else
            parameters[i] = { &fallbackTargets[i], &fallbackSmoothed[i], &fallbackCurrent[i] };
    }

    owner.getStreamRegistry().add ("recording", &recording);
    owner.getStreamRegistry().add ("metering", &metering);

    // Presets and host state set the response object; the watcher follows "/current"
    // when a preset replaces it, and the current response is taken at once.
    const wmk::ValueTreePath irPath ("/current/other/convolution[ir]", owner.getStore().getStore());
    irPath.resolveCreating();
    impulseResponseWatcher.watchValue (irPath, [this] (const juce::var& v) { loadImpulseResponse (v); });
    impulseResponseWatcher.refreshAll();

    if (library != nullptr)
        startThread (juce::Thread::Priority::low);
    else
        wmk::reportError (2, juce::String (__LINE__), "Kelvo.cpp", libraryHolder->getErrorText(), {});

    startTimer (250);
}

Kelvo::~Kelvo()
{
    stopTimer();
    abortRetry.stopTimer();

    {
        // With the open's last check: from here on the thread starts no open.
        const juce::ScopedLock sl (openCheckLock);
        signalThreadShouldExit();
    }
    notify();

    // An open that passed its check before would hold the host for as long as the network
    // takes: it is interrupted until it has ended, since the library may not have taken it
    // on yet. Everything else the thread waits for ends when told to.
    if (library != nullptr && library->AbortOpening != nullptr)
        while (openInProgress.load() != 0 && isThreadRunning())
        {
            library->AbortOpening (this);
            waitForThreadToExit (2);
        }

    stopThread (35000);

    if (library != nullptr)
        if (const auto handle = handleOf (openStream.exchange (0)))
            library->StreamFree (handle);

    cancelPendingUpdate();

    // Queued jobs are discarded with the queue, releasing their address copies.
}

//==============================================================================
juce::String Kelvo::openErrorText (int code)
{
    switch (code)
    {
        case BASS_ERROR_FILEOPEN:  return "Can not open URL";
        case BASS_ERROR_ILLPARAM:  return "Illegal URL format";
        case BASS_ERROR_FREQ:      return "Illegal Sample Rate";
        case BASS_ERROR_NONET:     return "No Internet Connection";
        case BASS_ERROR_TIMEOUT:   return "Connection Timed Out";
        case BASS_ERROR_FILEFORM:  return "Unsupported Format";
        case BASS_ERROR_ENDED:     return "Transmission Ended";
        default:                   return "Error code " + juce::String (code);
    }
}

void Kelvo::connect (const juce::String& url)
{
    const auto gen = beginChoice (&url);
    connectedUrl = url;

    // Without a running thread nothing would ever take the job (and its address copy).
    if (isThreadRunning() && jobs.pushMessage<&Kelvo::connectJob> (*this, { (int) gen, url }))
        notify();
}

void Kelvo::disconnect()
{
    const auto gen = beginChoice (nullptr);
    connectedUrl.clear();

    if (isThreadRunning() && jobs.pushMessage<&Kelvo::disconnectJob> (*this, { (int) gen, {} }))
        notify();
}

std::uint32_t Kelvo::beginChoice (const juce::String* url)
{
    // Under the lock of connectJob's last check: either that open sees the new
    // generation and gives up, or this sees the open and interrupts it.
    const juce::ScopedLock sl (openCheckLock);
    const auto gen = url != nullptr ? state.connect (url->toRawUTF8()) : state.disconnect();
    interruptOvertakenOpen();
    return gen;
}

void Kelvo::interruptOvertakenOpen()
{
    // Called with openCheckLock held, which the newest choice's open needs before it
    // starts: whatever this player is opening now is an overtaken one, never the newest.
    const auto opening = openInProgress.load();

    if (opening == 0 || opening == state.getGeneration() || library == nullptr || library->AbortOpening == nullptr)
        abortRetry.stopTimer();
    else if (library->AbortOpening (this) > 0)
        abortRetry.stopTimer();
    else
        abortRetry.startTimer (2);   // not yet taken on by the library: again once it is
}

void Kelvo::AbortRetry::timerCallback()
{
    const juce::ScopedLock sl (owner.openCheckLock);
    owner.interruptOvertakenOpen();
}

void Kelvo::handleAsyncUpdate()
{
    std::vector<std::pair<std::uint32_t, juce::String>> opened;
    {
        const juce::ScopedLock sl (openedLock);
        opened.swap (openedUrls);
    }

    // A choice made since the open ended replaced it: nobody chose to hear that one.
    for (const auto& [gen, url] : opened)
        if (gen == state.getGeneration())
            reportOpening (url);
}

bool Kelvo::isConnectedTo (const juce::String& url) const
{
    const auto status = state.getStatus();
    return url == connectedUrl && (status == KelvoState::statusConnecting || status == KelvoState::statusPlaying);
}

void Kelvo::run()
{
    while (! threadShouldExit())
    {
        jobs.drain();
        wait (1000);
    }
}

void Kelvo::connectJob (const wmk::Msg& msg)
{
    const auto gen = (std::uint32_t) msg.id;

    // Shutting down: opens still queued are dropped (their address copies go with the record).
    // A choice made since this one was queued supersedes it: only the newest is opened.
    if (threadShouldExit() || gen != state.getGeneration())
        return;

    // Choices that follow each other closely (a host restoring again and again, a burst
    // of station choices) settle first, so only the last of them is ever requested; a
    // choice on its own is opened at once.
    const auto now = juce::Time::getMillisecondCounter();
    const bool inBurst = now - lastConnectJobMs < (juce::uint32) settleMs;
    lastConnectJobMs = now;

    if (inBurst)
    {
        const auto deadline = now + (juce::uint32) settleMs;

        for (auto t = now; t < deadline && gen == state.getGeneration() && ! threadShouldExit(); t = juce::Time::getMillisecondCounter())
            wait ((int) (deadline - t));

        if (threadShouldExit() || gen != state.getGeneration())
            return;
    }

    if (const auto old = handleOf (openStream.exchange (0)))
        library->StreamFree (old);

    {
        // Marked with the last check: a newer choice from here on finds this open to
        // interrupt, even while the library has not yet taken it on.
        const juce::ScopedLock sl (openCheckLock);
        if (threadShouldExit() || gen != state.getGeneration())
            return;
        openInProgress.store (gen);
    }

    newStream.store (true);

    const auto url = msg.payload.toString();
    if (openHook)
        openHook (url);

    // Only a newer choice interrupts an open, so an interrupted open is never the newest.
    DWORD handle = library->StreamCreateURL (url.toRawUTF8(), 0, openFlags, &Kelvo::downloadCallback, this);
    const int error = handle == 0 ? library->ErrorGetCode() : 0;

    openInProgress.store (0);

    // Only an open that ended as the newest choice (playing or failed) was a station
    // anybody chose to hear; one a newer choice interrupted or replaced was not.
    if (gen == state.getGeneration() && ! threadShouldExit())
    {
        {
            const juce::ScopedLock sl (openedLock);
            openedUrls.emplace_back (gen, url);
        }
        triggerAsyncUpdate();
    }

    // Superseded while it opened: nobody will hear it, so its connection goes at once.
    if (handle != 0 && gen != state.getGeneration())
    {
        library->StreamFree (handle);
        handle = 0;
    }

    // An open interrupted because the player closes is nobody's failure.
    if (handle == 0 && ! threadShouldExit())
        state.setError (openErrorText (error).toRawUTF8(), gen);

    openStream.store (((std::uint64_t) gen << 32) | handle);
}

bool Kelvo::hasOpenStream() const noexcept
{
    const auto packed = openStream.load();
    return handleOf (packed) != 0 && generationOf (packed) == state.getGeneration();
}

void Kelvo::disconnectJob (const wmk::Msg&)
{
    if (const auto old = handleOf (openStream.exchange (0)))
        library->StreamFree (old);
}

void Kelvo::downloadCallback (const void* buffer, DWORD length, void* user)
{
    // Only the status text (a buffer with length 0) matters; data and the end notice do not.
    if (buffer == nullptr || length != 0 || user == nullptr)
        return;

    auto& self = *static_cast<Kelvo*> (user);
    char line[512];
    copyTruncated (line, static_cast<const char*> (buffer));
    for (auto& c : line)
        if (c == '\r' || c == '\n')
            c = 0;

    // The library hands the status over only while the open is in progress.
    self.state.setHttpStatus (line, self.openInProgress.load());
}

//==============================================================================
void Kelvo::loadImpulseResponse (const juce::var& value)
{
    auto* sample = dynamic_cast<wmk::AudioSampleFile*> (value.getObject());
    const auto* audio = sample != nullptr ? sample->getBuffer() : nullptr;

    if (audio == nullptr || audio->getNumChannels() < 1 || audio->getNumSamples() < 1)
        return;

    KelvoConvolverPair::Ptr pair (new KelvoConvolverPair());
    const auto length = (size_t) juce::jmin (audio->getNumSamples(), maxImpulseSamples);

    for (int i = 0; i < 2; ++i)
    {
        const auto* channel = audio->getReadPointer (juce::jmin (i, audio->getNumChannels() - 1));
        if (! pair->convolvers[i].init (64, 512, channel, length))
            return;
        pair->warmUpSamples = juce::jmax (pair->warmUpSamples, warmUpLength (channel, length));
    }

    // A newer response replaces one still waiting for room in the queue.
    pendingPair = nullptr;
    if (! pushConvolvers (pair))
        pendingPair = pair;
}

bool Kelvo::pushConvolvers (const KelvoConvolverPair::Ptr& pair)
{
    return owner.getJobQueues().toAudioThread().pushSwap<&Kelvo::swapConvolvers> (*this, pair);
}

void Kelvo::swapConvolvers (KelvoConvolverPair::Ptr& pair)
{
    // Every pair keeps the collector's reference, so releasing one here frees nothing.
    queuedPair = pair;
}

int Kelvo::warmUpLength (const float* response, size_t length) noexcept
{
    double total = 0.0;
    for (size_t i = 0; i < length; ++i)
        total += (double) response[i] * response[i];

    double sum = 0.0;
    size_t n = 0;
    while (n < length && n < (size_t) maxWarmUpSamples && sum < 0.999 * total)
    {
        sum += (double) response[n] * response[n];
        ++n;
    }
    return (int) n;
}

void Kelvo::timerCallback()
{
    if (pendingPair != nullptr && pushConvolvers (pendingPair))
        pendingPair = nullptr;
}

//==============================================================================
void Kelvo::smoothingSteps (int steps) noexcept
{
    for (auto& p : parameters)
    {
        const float target = p.target->load (std::memory_order_relaxed);
        float smoothed = *p.smoothed;

        // Once a step leaves the value as it is (to the bit), so would every further one.
        for (int i = 0; i < steps; ++i)
        {
            const float next = target * smoothingCoefficient + smoothed * 0.99f;
            if (sameBits (next, smoothed))
                break;
            smoothed = next;
        }

        *p.smoothed = smoothed;
        *p.current = smoothed;
    }
    stepCounter += steps;
}

int Kelvo::maxSamplesPerRead (double ratio, int streamChannels) noexcept
{
    if (ratio <= 0.0 || streamChannels <= 0)
        return 0;

    // frames = ceil (n * ratio), plus one carried frame, must fit both buffers.
    const int maxFrames = juce::jmin (readBufferFloats / streamChannels, resamplerFrames - 1);
    int n = (int) std::floor ((double) maxFrames / ratio);
    while (n > 0 && (int) std::ceil ((double) n * ratio) > maxFrames)
        --n;
    return juce::jmin (n, maxSubBlock);
}

float Kelvo::fillPercent (QWORD buffered, QWORD end) noexcept
{
    if (buffered == (QWORD) -1 || end == (QWORD) -1 || end == 0)
        return 0.0f;
    return (float) juce::jmin (100.0, 100.0 * (double) buffered / (double) end);
}

void Kelvo::reportBufferSizeError (int frames, std::uint32_t gen) noexcept
{
    char text[64];
    std::snprintf (text, sizeof (text), "Unexpected buffer size error %d", frames);
    state.setError (text, gen);
}

double Kelvo::hostRate() const noexcept
{
    return *init.sampleRate > 0 ? *init.sampleRate : owner.getCurrentSampleRate();
}

void Kelvo::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto gen = state.getGeneration();
    const int total = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    if (newStream.exchange (false))
    {
        resampler.reset();
        carriedFrames = 0;
        metadataCounter = 0;
        announced = false;
        endReported = false;

        // A new station starts through the response from silence: against the history
        // of the last one, the jump between the two signals clicks through the response.
        for (auto* pair : { activePair.get(), incomingPair.get() })
            if (pair != nullptr)
                for (auto& convolver : pair->convolvers)
                    convolver.reset();
        incomingFed = 0;
    }

    StreamInfo stream;
    int chunk = maxSubBlock;

    if (library != nullptr)
    {
        const auto packed = openStream.load();
        stream.handle = generationOf (packed) == gen ? handleOf (packed) : 0;

        if (stream.handle != 0)
        {
            const auto active = library->ChannelIsActive (stream.handle);

            if (active == BASS_ACTIVE_STOPPED && ! endReported)
            {
                state.setError ("Transmission Ended", gen);
                endReported = true;
            }

            if (active == BASS_ACTIVE_PLAYING && library->ChannelGetInfo (stream.handle, &stream.info)
                 && stream.info.freq > 0 && stream.info.chans > 0)
            {
                stream.ratio = (double) stream.info.freq / hostRate();
                chunk = maxSamplesPerRead (stream.ratio, (int) stream.info.chans);

                if (chunk < 1)
                    reportBufferSizeError ((int) std::ceil (stream.ratio), gen);
                else
                    stream.usable = true;
            }
        }
    }

    if (chunk < 1)
        chunk = maxSubBlock;

    float* pointers[64] {};
    const int usedChannels = juce::jmin (channels, 64);

    for (int start = 0; start < total; start += chunk)
    {
        const int n = juce::jmin (chunk, total - start);
        for (int c = 0; c < usedChannels; ++c)
            pointers[c] = buffer.getWritePointer (c, start);

        juce::AudioBuffer<float> block (pointers, usedChannels, n);
        processSubBlock (block, stream, gen);
    }
}

void Kelvo::processSubBlock (juce::AudioBuffer<float>& block, StreamInfo& stream, std::uint32_t gen) noexcept
{
    const int n = block.getNumSamples();
    const double rate = hostRate();
    const bool paused = state.isPaused();

    stepCounter = 0;
    smoothingSteps (1);
    block.clear();

    const int frames = (library != nullptr && stream.usable) ? readStreamData (stream, n, gen) : -1;

    if (library != nullptr)
    {
        if (frames >= 0)
        {
            pollMetadata (stream, gen);
            deinterleaveAndResample (frames, (int) stream.info.chans, stream.ratio, n);
            state.setBufferFill (fillPercent (library->StreamGetFilePosition (stream.handle, BASS_FILEPOS_BUFFER),
                                              library->StreamGetFilePosition (stream.handle, BASS_FILEPOS_END)));
            applyVintage (block, n);
            block.applyGain (fixedGain);
        }

        if (! paused)
        {
            recording.sampleRate.store (rate);
            wmk::streamFifoWrite (recording, block);
        }
    }

    const float volume = *parameters[volumeIndex].current;
    block.applyGain (paused ? 0.0f : volume);

    smoothingSteps (n);

    if (*parameters[muteIndex].current > 0.5f)
        block.clear();

    audition.postPendingReports();
    if (audition.isPlayingWithBuffer())
    {
        audition.render (block, rate);
        block.applyGain (volume);
    }
}

int Kelvo::readStreamData (StreamInfo& stream, int n, std::uint32_t gen) noexcept
{
    const int c = (int) stream.info.chans;
    // Input still held from the last block counts towards this one.
    const int frames = (int) std::ceil ((double) n * stream.ratio) - carriedFrames;

    if (frames < 1)
        return 0;

    if (frames * c > readBufferFloats || carriedFrames + frames > resamplerFrames)
    {
        reportBufferSizeError (frames, gen);
        return -1;
    }

    const DWORD wanted = (DWORD) (frames * c) * (DWORD) sizeof (float);
    const DWORD got = library->ChannelGetData (stream.handle, readBuffer, wanted | BASS_DATA_FLOAT);

    if (got == (DWORD) -1)
    {
        stream.usable = false;
        // A handle freed under this block is refused: a block without data, not a failure.
        if (library->ErrorGetCode() != BASS_ERROR_HANDLE && state.setError ("Connection Error", gen))
            announced = false;
        return -1;
    }

    // The buffer ran dry within the block (the library re-buffers): silence until the
    // next block asks whether the stream plays again.
    if ((int) (got / sizeof (float)) < frames * c)
        stream.usable = false;

    if (got == 0)
        return -1;

    // A short read must not replay the previous block's samples.
    const int readFloats = juce::jmin ((int) (got / sizeof (float)), frames * c);
    const int whole = readFloats / c * c;
    std::fill (readBuffer + whole, readBuffer + frames * c, 0.0f);
    return frames;
}

void Kelvo::pollMetadata (const StreamInfo& stream, std::uint32_t gen) noexcept
{
    if (! announced || announcedGeneration != gen)
    {
        if (state.setConnected (gen))
        {
            char text[512];
            copyTruncated (text, channelTypeName (stream.info.ctype));

            if (const char* id3 = library->ChannelGetTags (stream.handle, BASS_TAG_ID3))
            {
                if (std::strncmp (id3, "TAG", 3) == 0)
                {
                    const size_t used = std::strlen (text);
                    size_t i = 0;
                    while (i < 30 && id3[3 + i] != 0 && used + i < sizeof (text) - 1)
                    {
                        text[used + i] = id3[3 + i];
                        ++i;
                    }
                    text[used + i] = 0;
                }
            }

            state.setStreamData (text, gen);
        }

        announced = true;
        announcedGeneration = gen;
    }

    if (metadataCounter++ % metadataInterval == 0)
    {
        parseIcyHeaders (library->ChannelGetTags (stream.handle, BASS_TAG_HTTP), gen);
        parseIcyHeaders (library->ChannelGetTags (stream.handle, BASS_TAG_ICY), gen);

        const char* meta = library->ChannelGetTags (stream.handle, BASS_TAG_META);
        if (meta != nullptr && meta[0] != 0 && startsAsValidUtf8 (meta))
        {
            char title[512];
            extractStreamTitle (meta, title);
            state.setMetaData (title, gen);
        }
    }

    state.useDescriptionAsMissingName (gen);
}

void Kelvo::parseIcyHeaders (const char* list, std::uint32_t gen) noexcept
{
    if (list == nullptr)
        return;

    for (const char* text = list; *text != 0; text += std::strlen (text) + 1)
    {
        if (! startsAsValidUtf8 (text))
            continue;

        if (const char* v = valueAfterPrefix (text, "icy-description:"))
            state.setDescription (v, gen);
        else if (const char* g = valueAfterPrefix (text, "icy-genre:"))
            state.setGenre (g, gen);
        else if (const char* name = valueAfterPrefix (text, "icy-name:"))
            state.setName (name, gen);
    }
}

void Kelvo::extractStreamTitle (const char* meta, char (&title)[512]) noexcept
{
    title[0] = 0;
    static constexpr char key[] = "StreamTitle='";
    const char* start = meta != nullptr ? std::strstr (meta, key) : nullptr;

    if (start == nullptr)
        return;

    start += sizeof (key) - 1;
    const char* end = std::strstr (start, "';");

    if (end == nullptr)
        end = std::strrchr (start, '\'');

    if (end == nullptr)
        end = start + std::strlen (start);

    const size_t length = juce::jmin ((size_t) (end - start), sizeof (title) - 1);
    std::memcpy (title, start, length);
    title[length] = 0;
}

void Kelvo::deinterleaveAndResample (int frames, int c, double ratio, int n) noexcept
{
    const int used = juce::jmin (c, 2);
    const int available = carriedFrames + frames;

    for (int i = 0; i < used; ++i)
    {
        float* in = resamplerInput.getWritePointer (i, carriedFrames);
        for (int j = 0; j < frames; ++j)
            in[j] = readBuffer[j * c + i];
    }

    const int consumed = resampler.process (ratio, resamplerInput.getReadPointer (0), resamplerInput.getReadPointer (used > 1 ? 1 : 0),
                                            resampled.getWritePointer (0), resampled.getWritePointer (1), n, available);

    // Everything not consumed is the start of the next block's input: at high ratios the
    // interpolator can leave many frames, and dropping them would be heard as a skip.
    carriedFrames = juce::jmax (0, available - consumed);
    for (int i = 0; i < used; ++i)
    {
        float* in = resamplerInput.getWritePointer (i);
        std::memmove (in, in + consumed, (size_t) carriedFrames * sizeof (float));
    }
}

void Kelvo::convolve (KelvoConvolverPair* pair, float* const (&out)[2], int n) noexcept
{
    for (int i = 0; i < 2; ++i)
    {
        if (pair != nullptr)
            pair->convolvers[i].process (resampled.getReadPointer (i), out[i], (size_t) n);
        else
            std::fill (out[i], out[i] + n, 0.0f);
    }
}

void Kelvo::applyVintage (juce::AudioBuffer<float>& block, int n) noexcept
{
    // The newest response replaces one still warming up; one already fading in finishes first.
    if (queuedPair != nullptr && incomingShare == 0.0f)
    {
        incomingPair = queuedPair;
        queuedPair = nullptr;
        incomingFed = 0;
    }

    const int outputs = juce::jmin (block.getNumChannels(), 2);
    const float target = *parameters[vintageIndex].current > 0.5f ? 1.0f : 0.0f;

    // Wet and settled: the heard pair convolves straight into the block.
    if (wetShare == target && target > 0.0f && incomingPair == nullptr)
    {
        float* const out[2] = { outputs > 0 ? block.getWritePointer (0) : wet[0], outputs > 1 ? block.getWritePointer (1) : wet[1] };
        convolve (activePair.get(), out, n);
        block.applyGain (vintageGain);
        return;
    }

    const float step = (float) (1.0 / juce::jmax (1.0, vintageFadeSeconds * hostRate()));

    convolve (activePair.get(), { wet[0], wet[1] }, n);

    if (incomingPair != nullptr)
    {
        convolve (incomingPair.get(), { incomingWet[0], incomingWet[1] }, n);

        // After no response at all there is nothing to click against, so no warm-up.
        const int warmUp = activePair != nullptr ? incomingPair->warmUpSamples : 0;
        const int heardFrom = juce::jlimit (0, n, warmUp - incomingFed);
        incomingFed = juce::jmin (warmUp, incomingFed + n);

        float share = incomingShare;
        for (int j = heardFrom; j < n; ++j)
        {
            share = juce::jmin (1.0f, share + step);
            for (int i = 0; i < 2; ++i)
                wet[i][j] += (incomingWet[i][j] - wet[i][j]) * share;
        }
        incomingShare = share;

        if (share >= 1.0f)
        {
            activePair = incomingPair;
            incomingPair = nullptr;
            incomingShare = 0.0f;
        }
    }

    if (wetShare == target)
    {
        for (int i = 0; i < outputs; ++i)
        {
            if (target > 0.0f)
                juce::FloatVectorOperations::copyWithMultiply (block.getWritePointer (i), wet[i], vintageGain, n);
            else
                block.copyFrom (i, 0, resampled, i, 0, n);
        }
        return;
    }

    // Linear, so a tone whose dry and wet sounds agree keeps its level through the fade.
    float share = wetShare;
    for (int j = 0; j < n; ++j)
    {
        share = target > share ? juce::jmin (target, share + step) : juce::jmax (target, share - step);
        for (int i = 0; i < outputs; ++i)
        {
            const float dry = resampled.getSample (i, j);
            block.setSample (i, j, dry + (wet[i][j] * vintageGain - dry) * share);
        }
    }
    wetShare = share;
}

const char* Kelvo::channelTypeName (DWORD type) noexcept
{
    return BassBinding::getChannelTypeName ((int) type);
}

// The library's exported functions: handle table, settings, add-ons and errors.

#include "Library.h"
#include "Http.h"
#include "Stream.h"

extern "C"
{
#include <libavutil/log.h>
}

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define STREAMLIB_EXPORT extern "C" __attribute__ ((visibility ("default")))

namespace streamlib
{

namespace
{
    // Initial-exec TLS: the first use on a thread must not allocate (the audio thread calls in).
    thread_local int lastError __attribute__ ((tls_model ("initial-exec"))) = 0;

    constexpr size_t maxStreams = 64;
    constexpr auto reclaimDelay = std::chrono::milliseconds (1500);
    constexpr auto createLimit = std::chrono::milliseconds (14500);

    // A creating slot becomes live or aborted by one exchange, so an abort and an open's
    // success cannot both win: an aborted open never hands out a handle.
    enum SlotState { slotFree, slotCreating, slotAborted, slotLive, slotRetired };

    struct Slot
    {
        std::atomic<DWORD> handle { 0 };
        std::atomic<int> users { 0 };
        std::atomic<Stream*> stream { nullptr };
        std::atomic<int> state { slotFree };
        std::chrono::steady_clock::time_point retiredAt;   // under tableMutex
    };

    struct Plugin
    {
        std::string path;
        void* module = nullptr;
        HPLUGIN handle = 0;
        uint32_t features = 0;
    };

    std::array<Slot, maxStreams> slots;
    std::atomic<DWORD> lastHandle { 0 };
    std::atomic<DWORD> lastPluginHandle { 0 };
    std::atomic<int> createsInFlight { 0 };
    std::atomic<bool> initialised { false };
    int users = 0;           // under apiMutex: the starter and every caller that joined

    std::mutex apiMutex;     // Init, Free, PluginLoad and the feature set
    std::mutex tableMutex;   // slot retirement times, janitor
    std::vector<Plugin> plugins;
    FeatureSet features;

    std::thread* janitor = nullptr;   // never destroyed at exit: a joinable thread would abort
    std::condition_variable janitorWake;
    bool janitorStop = false;

    Config globalConfig;

    // Slot lookup for every call on a handle: count in, then check the handle again,
    // so that a slot is only recycled once no call can still see its stream.
    class StreamRef
    {
    public:
        explicit StreamRef (DWORD handle) noexcept
        {
            if (handle == 0)
                return;
            for (auto& s : slots)
            {
                if (s.handle.load() != handle)
                    continue;
                s.users.fetch_add (1);
                if (s.handle.load() == handle)
                {
                    slot = &s;
                    stream = s.stream.load();
                    if (stream != nullptr)
                        return;
                }
                s.users.fetch_sub (1);
                slot = nullptr;
                stream = nullptr;
                return;
            }
        }

        ~StreamRef()
        {
            if (slot != nullptr)
                slot->users.fetch_sub (1);
        }

        Stream* get() const noexcept        { return stream; }
        Stream* operator->() const noexcept { return stream; }
        explicit operator bool() const noexcept { return stream != nullptr; }

    private:
        Slot* slot = nullptr;
        Stream* stream = nullptr;
    };

    void sweep (bool everything)
    {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock (tableMutex);

        for (auto& s : slots)
        {
            const int state = s.state.load();
            if (state == slotLive && s.users.load() == 0)
            {
                if (auto* st = s.stream.load())
                    st->reclaimRetiredTags (now - reclaimDelay);
            }
            else if (state == slotRetired && s.users.load() == 0 && (everything || now - s.retiredAt >= reclaimDelay))
            {
                if (auto* st = s.stream.exchange (nullptr))
                    st->release();
                s.state.store (slotFree);
            }
        }
    }

    void janitorLoop()
    {
        std::unique_lock<std::mutex> lock (apiMutex);
        while (! janitorStop)
        {
            janitorWake.wait_for (lock, std::chrono::milliseconds (200));
            if (janitorStop)
                break;
            lock.unlock();
            sweep (false);
            lock.lock();
        }
    }

    bool retire (Slot& s, DWORD handle)
    {
        DWORD expected = handle;
        if (! s.handle.compare_exchange_strong (expected, 0))
            return false;

        if (auto* st = s.stream.load())
            st->stop();

        std::lock_guard<std::mutex> lock (tableMutex);
        s.retiredAt = std::chrono::steady_clock::now();
        s.state.store (slotRetired);
        return true;
    }

    /** Stops the streams being created (only those of *user when given); how many.
        Counted in like any call, so that a failing create cannot delete a stream meanwhile. */
    int stopCreatingStreams (void* const* user) noexcept
    {
        int count = 0;
        for (auto& s : slots)
        {
            if (s.state.load() != slotCreating)
                continue;
            s.users.fetch_add (1);
            auto* st = s.stream.load();
            int expected = slotCreating;
            if (st != nullptr && (user == nullptr || st->getUser() == *user)
                 && s.state.compare_exchange_strong (expected, slotAborted))
            {
                st->stop();
                ++count;
            }
            s.users.fetch_sub (1);
        }
        return count;
    }

    template <typename T>
    T fail (int code, T value) noexcept
    {
        lastError = code;
        return value;
    }
}

void setError (int code) noexcept   { lastError = code; }
Config& config() noexcept           { return globalConfig; }

FeatureSet currentFeatures() noexcept
{
    std::lock_guard<std::mutex> lock (apiMutex);
    return features;
}

} // namespace streamlib

using namespace streamlib;

//==============================================================================
STREAMLIB_EXPORT BOOL BASS_Init (int device, DWORD, DWORD, void*, const void*)
{
    if (device != 0)
        return fail (BASS_ERROR_DEVICE, 0);

    std::lock_guard<std::mutex> lock (apiMutex);
    if (initialised.load())
        return fail (BASS_ERROR_ALREADY, 0);

    // The host process has no console; FFmpeg's own messages would only clutter stderr.
    av_log_set_level (AV_LOG_QUIET);
    janitorStop = false;
    janitor = new std::thread (janitorLoop);
    users = 1;
    initialised.store (true);
    lastError = BASS_OK;
    return 1;
}

STREAMLIB_EXPORT BOOL BASS_Free (void)
{
    std::unique_lock<std::mutex> lock (apiMutex);
    if (! initialised.load())
        return fail (BASS_ERROR_INIT, 0);

    // Another user still streams: its streams and the add-ons stay.
    if (users > 1)
    {
        --users;
        lastError = BASS_OK;
        return 1;
    }

    users = 0;
    initialised.store (false);
    janitorStop = true;
    janitorWake.notify_all();
    lock.unlock();
    if (janitor != nullptr)
    {
        janitor->join();
        delete janitor;
        janitor = nullptr;
    }

    // Streams still being created give up; every live one is freed. A create counts
    // itself in before it checks the library, so every create that missed the free is
    // counted here; its stream may not be in the table yet, so look again until it ends.
    while (createsInFlight.load() > 0)
    {
        stopCreatingStreams (nullptr);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    for (auto& s : slots)
    {
        const DWORD h = s.handle.load();
        if (h != 0)
            retire (s, h);
    }

    // Wait for calls still inside, then drop the table's references.
    for (auto& s : slots)
        while (s.users.load() != 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

    sweep (true);

    // Stream threads are not waited for: each has been told to stop, calls no callback
    // any more and ends when its last blocking call returns (a name lookup may take its
    // time). They run no code of the add-ons, and the library itself is never unloaded.
    lock.lock();
    for (auto& p : plugins)
        dlclose (p.module);
    plugins.clear();
    features = FeatureSet();
    lastError = BASS_OK;
    return 1;
}

STREAMLIB_EXPORT HPLUGIN BASS_PluginLoad (const char* file, DWORD)
{
    if (file == nullptr || *file == 0)
        return fail (BASS_ERROR_FILEOPEN, (HPLUGIN) 0);

    std::lock_guard<std::mutex> lock (apiMutex);

    void* module = dlopen (file, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return fail (BASS_ERROR_FILEOPEN, (HPLUGIN) 0);

    for (auto& p : plugins)
    {
        if (p.module == module || p.path == file)
        {
            dlclose (module);
            return fail (BASS_ERROR_ALREADY, p.handle);
        }
    }

    auto* entry = reinterpret_cast<STREAMLIB_ADDON_FORMATSPROC*> (dlsym (module, STREAMLIB_ADDON_ENTRY_NAME));
    const uint32_t mask = entry != nullptr ? parseFeatureList (entry()) : 0;
    if (mask == 0)
    {
        dlclose (module);
        return fail (BASS_ERROR_FILEFORM, (HPLUGIN) 0);
    }

    Plugin p;
    p.path = file;
    p.module = module;
    p.handle = ++lastPluginHandle;
    p.features = mask;
    plugins.push_back (p);

    features.mask |= mask;
    for (int i = 0; i < numFeatures; ++i)
        if ((mask & (1u << i)) != 0)
            features.plugins[i] = p.handle;

    lastError = BASS_OK;
    return p.handle;
}

STREAMLIB_EXPORT BOOL BASS_SetConfig (DWORD option, DWORD value)
{
    auto& c = globalConfig;
    switch (option)
    {
        case BASS_CONFIG_NET_TIMEOUT:
            if (value < 500 || value > 60000) return fail (BASS_ERROR_ILLPARAM, 0);
            c.netTimeoutMs.store (value);
            break;
        case BASS_CONFIG_NET_BUFFER:
            if (value < 1000 || value > 60000) return fail (BASS_ERROR_ILLPARAM, 0);
            c.netBufferMs.store (value);
            break;
        case BASS_CONFIG_NET_PREBUF:
            if (value > 100) return fail (BASS_ERROR_ILLPARAM, 0);
            c.netPrebufPercent.store (value);
            break;
        case BASS_CONFIG_NET_PLAYLIST:
            if (value > 1) return fail (BASS_ERROR_ILLPARAM, 0);
            c.netPlaylist.store (value);
            break;
        default:
            return fail (BASS_ERROR_ILLPARAM, 0);
    }
    lastError = BASS_OK;
    return 1;
}

STREAMLIB_EXPORT HSTREAM BASS_StreamCreateURL (const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user)
{
    // Counted in before the check: a free either is seen here or waits for this create.
    createsInFlight.fetch_add (1);
    struct CountedOut { ~CountedOut() { createsInFlight.fetch_sub (1); } } countedOut;

    if (! initialised.load())
        return fail (BASS_ERROR_INIT, (HSTREAM) 0);

    if (offset != 0 || url == nullptr)
        return fail (BASS_ERROR_ILLPARAM, (HSTREAM) 0);

    // Refused addresses never reach a socket.
    Url parsed;
    if (! Url::parse (url, parsed))
        return fail (BASS_ERROR_ILLPARAM, (HSTREAM) 0);

    Slot* slot = nullptr;
    for (auto& s : slots)
    {
        int expected = slotFree;
        if (s.state.compare_exchange_strong (expected, slotCreating))
        {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr)
        return fail (BASS_ERROR_MEM, (HSTREAM) 0);

    Stream::Settings settings;
    settings.timeoutMs = globalConfig.netTimeoutMs.load();
    settings.bufferMs = globalConfig.netBufferMs.load();
    settings.prebufPercent = globalConfig.netPrebufPercent.load();
    settings.playlists = globalConfig.netPlaylist.load() != 0;
    settings.features = currentFeatures();

    auto* stream = new Stream (url, flags, proc, user, settings);
    slot->stream.store (stream);
    // A free that looked at the table before the store has already set this.
    if (! initialised.load())
        stream->stop();
    stream->start();

    int rc = stream->waitForOpen (createLimit);
    if (! initialised.load())
        rc = BASS_ERROR_INIT;   // freed meanwhile

    // An abort that came after the open succeeded has already stopped the stream.
    int creating = slotCreating;
    if (rc == 0 && ! slot->state.compare_exchange_strong (creating, slotLive))
        rc = BASS_ERROR_HANDLE;

    if (rc != 0)
    {
        stream->stop();
        slot->stream.store (nullptr);
        while (slot->users.load() != 0)
            std::this_thread::yield();
        stream->release();
        slot->state.store (slotFree);
        return fail (rc, (HSTREAM) 0);
    }

    const DWORD handle = ++lastHandle;
    slot->handle.store (handle);
    lastError = BASS_OK;
    return handle;
}

STREAMLIB_EXPORT BOOL BASS_StreamFree (HSTREAM handle)
{
    if (handle != 0)
        for (auto& s : slots)
            if (s.handle.load() == handle && retire (s, handle))
            {
                lastError = BASS_OK;
                return 1;
            }

    return fail (BASS_ERROR_HANDLE, 0);
}

STREAMLIB_EXPORT DWORD BASS_ChannelIsActive (DWORD handle)
{
    StreamRef s (handle);
    if (! s)
        return fail (BASS_ERROR_HANDLE, (DWORD) BASS_ACTIVE_STOPPED);
    lastError = BASS_OK;
    return s->isActive();
}

STREAMLIB_EXPORT BOOL BASS_ChannelGetInfo (DWORD handle, BASS_CHANNELINFO* info)
{
    if (info == nullptr)
        return fail (BASS_ERROR_ILLPARAM, 0);

    StreamRef s (handle);
    if (! s)
        return fail (BASS_ERROR_HANDLE, 0);

    info->freq = s->rate;
    info->chans = s->channels;
    info->flags = s->createFlags;
    info->ctype = s->ctype;
    info->origres = 0;
    info->plugin = s->plugin;
    info->sample = 0;
    info->filename = nullptr;
    lastError = BASS_OK;
    return 1;
}

STREAMLIB_EXPORT DWORD BASS_ChannelGetData (DWORD handle, void* buffer, DWORD length)
{
    if ((length & ~(DWORD) BASS_DATA_LENGTH_MASK) != BASS_DATA_FLOAT || (buffer == nullptr && (length & BASS_DATA_LENGTH_MASK) != 0))
        return fail (BASS_ERROR_ILLPARAM, (DWORD) -1);

    StreamRef s (handle);
    if (! s)
        return fail (BASS_ERROR_HANDLE, (DWORD) -1);

    const size_t bytes = length & BASS_DATA_LENGTH_MASK;
    const size_t frameBytes = (size_t) s->channels * sizeof (float);
    const long frames = s->readFrames (static_cast<float*> (buffer), bytes / frameBytes);

    // A call that raced a free finds the stream stopped: that is the handle going, not
    // the end of the transmission.
    if (frames < 0)
        return fail (s->wasFreed() ? BASS_ERROR_HANDLE : BASS_ERROR_ENDED, (DWORD) -1);

    lastError = BASS_OK;
    return (DWORD) ((size_t) frames * frameBytes);
}

STREAMLIB_EXPORT QWORD BASS_StreamGetFilePosition (HSTREAM handle, DWORD mode)
{
    StreamRef s (handle);
    if (! s)
        return fail (BASS_ERROR_HANDLE, (QWORD) -1);

    switch (mode)
    {
        case BASS_FILEPOS_END:     lastError = BASS_OK; return s->getCapacityBytes();
        case BASS_FILEPOS_BUFFER:  lastError = BASS_OK; return s->getBufferedBytes();
        default:                   return fail (BASS_ERROR_ILLPARAM, (QWORD) -1);
    }
}

STREAMLIB_EXPORT const char* BASS_ChannelGetTags (DWORD handle, DWORD tags)
{
    StreamRef s (handle);
    if (! s)
        return fail (BASS_ERROR_HANDLE, (const char*) nullptr);

    if (const char* t = s->getTags (tags))
    {
        lastError = BASS_OK;
        return t;
    }
    return fail (BASS_ERROR_NOTAVAIL, (const char*) nullptr);
}

STREAMLIB_EXPORT int STREAMLIB_AbortOpening (void* user)
{
    return stopCreatingStreams (&user);
}

STREAMLIB_EXPORT BOOL STREAMLIB_Join (void)
{
    std::lock_guard<std::mutex> lock (apiMutex);
    if (! initialised.load())
        return fail (BASS_ERROR_INIT, 0);

    ++users;
    lastError = BASS_OK;
    return 1;
}

STREAMLIB_EXPORT int BASS_ErrorGetCode (void)
{
    return lastError;
}

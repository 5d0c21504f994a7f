// A scriptable stand-in for the streaming library with the same C interface, for
// deterministic player and binding tests. Built as its own shared objects (the
// source is .cc so the test support library's *.cpp glob leaves it out).
//
// FakeBass_Control(script) takes lines "key=value":
//   reset                      forget everything (log, streams, settings)
//   init=<code>                BASS_Init fails with <code> (0: succeeds)
//   plugin=<name>:<code>       BASS_PluginLoad of a path containing <name> fails with <code>
//   create=<code>              BASS_StreamCreateURL fails with <code> (0: succeeds)
//   create_delay_ms=<n>        the create waits this long
//   hold=<t1>|<t2>|...         creates of an address containing one of the texts log
//                              CreateHeld("<address>") and wait, after their status replies,
//                              until the hold no longer names them or an abort ends them
//   abort_delay_ms=<n>         the next STREAMLIB_AbortOpening logs AbortDelayed() and waits
//                              this long before it looks (its caller held up between deciding
//                              and interrupting)
//   status=<l1>|<l2>|...       one reply handed to the download callback (repeatable; empty clears)
//   rate=<hz> chans=<n> ctype=<n>
//   generator=ramp|sine:<hz>|osc:<hz>|const:<v0>,<v1>,...   ramp: the frame index in every channel;
//                              osc: sine:'s wave within 1e-6 from a rotating phasor, for benchmarks
//                              (std::sin per frame would dominate what they time)
//   active=<v>,<v>,...         BASS_ChannelIsActive results in order, the last repeats
//   reads=<r>,<r>,...          GetData results in order, the last repeats:
//                              full | short:<frames> | zero | fail:<code>
//   tag<type>=<l1>|<l2>...     tag list of that type (texts separated by '|'); empty: absent
//   pos_end=<n> pos_buffer=<n> file positions (-1: the call fails with 20)
//   log=0|1                    stop or resume the call log (on after reset); benchmarks turn
//                              it off, since formatting a line and asking the thread's name
//                              per call costs more than the calls themselves
// STREAMLIB_AbortOpening(user) ends the creates of that user waiting on a hold (each fails
// with BASS_ERROR_HANDLE; the abort logs CreateAborted("<address>") for each, then itself
// with their number).
// FakeBass_Log() returns every call so far, one per line: "<call> @<thread name>".
// Calls on the audio thread neither allocate nor wait (a short spin lock only).

#include "streamlib_api.h"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

// C linkage and default visibility make each of these names an exported symbol of the shared
// object under the same name as in the library's interface.
#define FAKE_EXPORT extern "C" __attribute__ ((visibility ("default")))

namespace
{
    // Each thread sees the code of its own last call. The initial-exec model makes access a fixed
    // offset, with no lazy allocation on a thread's first use.
    thread_local int lastError __attribute__ ((tls_model ("initial-exec"))) = 0;

    class SpinLock
    {
    public:
        // Waiters yield instead of blocking in the kernel, and every critical section below is
        // short, so audio-thread calls never sleep on a mutex.
        void lock() noexcept    { while (flag.test_and_set (std::memory_order_acquire)) std::this_thread::yield(); }
        void unlock() noexcept  { flag.clear (std::memory_order_release); }
    private:
        std::atomic_flag flag = ATOMIC_FLAG_INIT;
    };

    struct Guard
    {
        explicit Guard (SpinLock& l) : lock (l) { lock.lock(); }
        ~Guard() { lock.unlock(); }
        SpinLock& lock;
    };

    // Log: a fixed ring so that logging allocates nothing.
    constexpr int logCapacity = 8192;
    constexpr int logLineSize = 240;
    // Line n goes to slot n % 8192. Once more than 8192 lines are logged, the oldest are
    // overwritten.
    char logLines[logCapacity][logLineSize];
    std::atomic<long> logCount { 0 };
    std::atomic<bool> logging { true };
    SpinLock logLock;

    void logCall (const char* format, ...)
    {
        if (! logging.load (std::memory_order_relaxed))
            return;

        char thread[32] = "";
        pthread_getname_np (pthread_self(), thread, sizeof (thread));
        // 200 bytes for the call leave room for " @" plus a thread name of up to 31 characters
        // within the 240-byte line.
        char call[logLineSize - 40];
        va_list args;
        va_start (args, format);
        std::vsnprintf (call, sizeof (call), format, args);
        va_end (args);

        // Formatting and the thread-name lookup happen before the lock, so the lock covers only
        // the copy into the ring.
        Guard g (logLock);
        const long n = logCount.load();
        std::snprintf (logLines[n % logCapacity], logLineSize, "%s @%s", call, thread);
        logCount.store (n + 1);
    }

    constexpr int maxSequence = 64;
    constexpr int maxStreams = 256;
    constexpr int maxText = 4096;

    enum ReadKind { readFull, readShort, readZero, readFail };
    // value is the frame cap for readShort and the error code for readFail, and it is unused
    // otherwise.
    struct ReadStep { ReadKind kind; int value; };

    // Every scripted behaviour lives here, and "reset" restores these defaults: init, create and
    // plugin loads succeed, one stream plays, and every read is full.
    struct Script
    {
        int initResult = 0;
        std::vector<std::pair<std::string, int>> pluginResults;
        int createResult = 0;
        int createDelayMs = 0;
        std::vector<std::string> statusReplies;   // each already zero-separated
        DWORD rate = 44100, chans = 2, ctype = BASS_CTYPE_STREAM_MP3;
        int generator = 0;                        // 0 ramp, 1 sine, 2 const, 3 osc
        double sineHz = 440;
        float constants[8] {};
        // Only the first entry is set, matching activeCount 1: BASS_ACTIVE_PLAYING on every call.
        DWORD active[maxSequence] { BASS_ACTIVE_PLAYING };
        int activeCount = 1;
        ReadStep reads[maxSequence] { { readFull, 0 } };
        int readCount = 1;
        // Indexed by tag type 0 to 5. Each holds a zero-separated block made by zeroSeparated().
        char tags[6][maxText] {};
        bool hasTag[6] {};
        long long posEnd = 1000000, posBuffer = 500000;
        std::vector<std::string> hold;
        int abortDelayMs = 0;
    };

    // script, initialised, loadedPlugins, streams and held are all read and written under
    // scriptLock.
    Script script;
    SpinLock scriptLock;
    bool initialised = false;
    std::vector<std::string> loadedPlugins;

    // A slot is free while freed is set. activeIndex and readIndex are this stream's positions in
    // the scripted sequences, and frame counts the frames it has produced.
    struct FakeStream
    {
        DWORD handle = 0;
        bool freed = true;
        unsigned long long frame = 0;
        int activeIndex = 0, readIndex = 0;
        DWORD flags = 0;
        double phasorCos = 1.0, phasorSin = 0.0;   // osc: the phase at `frame`
    };

    // A fixed table, so a create allocates nothing. With all 256 slots live, a further create
    // fails with BASS_ERROR_MEM.
    FakeStream streams[maxStreams];

    // Creates waiting on a hold, under scriptLock.
    struct HeldCreate
    {
        bool used = false, aborted = false;
        void* user = nullptr;
        char url[160] {};
    };
    constexpr int maxHeld = 16;
    // At most 16 creates wait at once. A create that finds no free slot is not held.
    HeldCreate held[maxHeld];
    // The pre-increment makes handles start at 1, so 0 is never issued and find() rejects it.
    // "reset" does not rewind the counter, so handles are never reused.
    std::atomic<DWORD> nextHandle { 0 };
    std::atomic<DWORD> nextPlugin { 0 };

    // A linear scan that matches only live streams, so a freed handle fails like an unknown one.
    FakeStream* find (DWORD h) noexcept
    {
        if (h == 0)
            return nullptr;
        for (auto& s : streams)
            if (s.handle == h && ! s.freed)
                return &s;
        return nullptr;
    }

    // Each failure path returns through here, so lastError always matches the failure value
    // returned.
    template <typename T>
    T fail (int code, T value) noexcept { lastError = code; return value; }

    // Each '|'-separated text is followed by a zero, and one more zero ends the block. For
    // example, "a|b" gives "a\0b\0\0" and "" gives "\0\0".
    std::string zeroSeparated (const std::string& text)
    {
        std::string out;
        size_t start = 0;
        while (start <= text.size())
        {
            auto bar = text.find ('|', start);
            if (bar == std::string::npos) bar = text.size();
            out += text.substr (start, bar - start);
            out.push_back ('\0');
            start = bar + 1;
        }
        out.push_back ('\0');
        return out;
    }

    // Empty pieces are kept: "a,,b" gives {"a", "", "b"}, and "" gives {""}.
    std::vector<std::string> splitList (const std::string& s, char sep)
    {
        std::vector<std::string> out;
        size_t start = 0;
        while (start <= s.size())
        {
            auto p = s.find (sep, start);
            if (p == std::string::npos) p = s.size();
            out.push_back (s.substr (start, p - start));
            start = p + 1;
        }
        return out;
    }

    // Returns false for a line without '=', an unknown key or an unparsable value. Settings
    // applied earlier on the same line, such as reads parsed before a bad entry, stay applied.
    bool applyLine (const std::string& line)
    {
        if (line.empty())
            return true;
        if (line == "reset")
        {
            // All streams return to the freed state, but nextHandle and nextPlugin keep counting.
            script = Script();
            for (auto& s : streams) s = FakeStream();
            initialised = false;
            loadedPlugins.clear();
            logCount.store (0);
            logging.store (true);
            return true;
        }
        const auto eq = line.find ('=');
        if (eq == std::string::npos)
            return false;
        const auto key = line.substr (0, eq);
        const auto value = line.substr (eq + 1);
        // Parsed once for the numeric keys. atoll yields 0 for text that is not a number.
        const long long number = std::atoll (value.c_str());

        if (key == "init")                 script.initResult = (int) number;
        else if (key == "plugin")
        {
            // rfind makes the code the part after the last colon, so a name that contains ':'
            // stays whole.
            const auto colon = value.rfind (':');
            if (colon == std::string::npos) return false;
            script.pluginResults.emplace_back (value.substr (0, colon), std::atoi (value.c_str() + colon + 1));
        }
        else if (key == "create")          script.createResult = (int) number;
        else if (key == "create_delay_ms") script.createDelayMs = (int) number;
        else if (key == "hold")
        {
            // Each hold line replaces the earlier list rather than adding to it.
            script.hold.clear();
            if (! value.empty())
                script.hold = splitList (value, '|');
        }
        else if (key == "abort_delay_ms")  script.abortDelayMs = (int) number;
        else if (key == "status")
        {
            // Unlike the other keys, status adds one reply per line, and only an empty value
            // clears them.
            if (value.empty()) script.statusReplies.clear();
            else script.statusReplies.push_back (zeroSeparated (value));
        }
        else if (key == "rate")            script.rate = (DWORD) number;
        else if (key == "chans")           script.chans = (DWORD) number;
        else if (key == "ctype")           script.ctype = (DWORD) number;
        else if (key == "generator")
        {
            if (value == "ramp") script.generator = 0;
            else if (value.rfind ("sine:", 0) == 0) { script.generator = 1; script.sineHz = std::atof (value.c_str() + 5); }
            else if (value.rfind ("osc:", 0) == 0)  { script.generator = 3; script.sineHz = std::atof (value.c_str() + 4); }
            else if (value.rfind ("const:", 0) == 0)
            {
                // Values are parsed into the first eight channels, and any not given keep their
                // earlier values.
                script.generator = 2;
                auto parts = splitList (value.substr (6), ',');
                for (size_t i = 0; i < parts.size() && i < 8; ++i)
                    script.constants[i] = (float) std::atof (parts[i].c_str());
            }
            else return false;
        }
        else if (key == "active")
        {
            // splitList never returns an empty vector, so activeCount ends at 1 or more. "active="
            // gives one entry of 0.
            auto parts = splitList (value, ',');
            script.activeCount = 0;
            for (auto& p : parts)
                if (script.activeCount < maxSequence)
                    script.active[script.activeCount++] = (DWORD) std::atoi (p.c_str());
        }
        else if (key == "reads")
        {
            auto parts = splitList (value, ',');
            script.readCount = 0;
            for (auto& p : parts)
            {
                // Steps past the 64th are dropped silently, while an unknown step makes the whole
                // line fail.
                if (script.readCount >= maxSequence) break;
                ReadStep step { readFull, 0 };
                if (p == "full") step.kind = readFull;
                else if (p == "zero") step.kind = readZero;
                else if (p.rfind ("short:", 0) == 0) { step.kind = readShort; step.value = std::atoi (p.c_str() + 6); }
                else if (p.rfind ("fail:", 0) == 0) { step.kind = readFail; step.value = std::atoi (p.c_str() + 5); }
                else return false;
                script.reads[script.readCount++] = step;
            }
        }
        else if (key.size() == 4 && key.compare (0, 3, "tag") == 0 && key[3] >= '0' && key[3] <= '5')
        {
            const int type = key[3] - '0';
            if (value.empty())
                script.hasTag[type] = false;
            else
            {
                const auto block = zeroSeparated (value);
                // The block includes its own closing zeros, so a shorter block written over a
                // longer one still ends where it should.
                if (block.size() > (size_t) maxText) return false;
                // META (5) is a single text; the lists (3, 4) keep their separators.
                std::memcpy (script.tags[type], block.data(), block.size());
                script.hasTag[type] = true;
            }
        }
        else if (key == "pos_end")         script.posEnd = number;
        else if (key == "pos_buffer")      script.posBuffer = number;
        else if (key == "log")
        {
            // Only exactly "0" or "1" is accepted.
            if (value != "0" && value != "1") return false;
            logging.store (value == "1");
        }
        else return false;
        return true;
    }

    // FakeBass_Log returns a pointer into this string, which is valid until the next FakeBass_Log
    // call.
    std::string logText;

    // Under scriptLock.
    bool isHeld (const std::string& address)
    {
        for (auto& text : script.hold)
            if (! text.empty() && address.find (text) != std::string::npos)
                return true;
        return false;
    }
}

//==============================================================================
FAKE_EXPORT int FakeBass_Control (const char* text)
{
    if (text == nullptr)
        return -1;
    // The whole script is applied under one lock, so no library call sees it half applied. A
    // failing line does not stop the lines after it, but the result becomes -1.
    Guard g (scriptLock);
    int failures = 0;
    for (auto& line : splitList (text, '\n'))
        if (! applyLine (line))
            ++failures;
    return failures == 0 ? 0 : -1;
}

FAKE_EXPORT const char* FakeBass_Log (void)
{
    Guard g (logLock);
    logText.clear();
    const long n = logCount.load();
    for (long i = n > logCapacity ? n - logCapacity : 0; i < n; ++i)
    {
        logText += logLines[i % logCapacity];
        logText += '\n';
    }
    return logText.c_str();
}

#ifndef FAKEBASS_NO_INIT
FAKE_EXPORT BOOL BASS_Init (int device, DWORD freq, DWORD flags, void* win, const void* clsid)
{
    logCall ("BASS_Init(%d,%u,%u,%s,%s)", device, freq, flags, win ? "win" : "NULL", clsid ? "clsid" : "NULL");
    Guard g (scriptLock);
    // A scripted failure takes precedence over the already-initialised check.
    if (script.initResult != 0)
        return fail (script.initResult, 0);
    if (initialised)
        return fail (BASS_ERROR_ALREADY, 0);
    initialised = true;
    lastError = 0;
    return 1;
}
#endif

FAKE_EXPORT BOOL BASS_Free (void)
{
    logCall ("BASS_Free()");
    Guard g (scriptLock);
    if (! initialised)
        return fail (BASS_ERROR_INIT, 0);
    initialised = false;
    loadedPlugins.clear();
    // Every stream is marked freed, so their handles become invalid while the slots stay reusable.
    for (auto& s : streams)
        s.freed = true;
    lastError = 0;
    return 1;
}

FAKE_EXPORT HPLUGIN BASS_PluginLoad (const char* file, DWORD flags)
{
    logCall ("BASS_PluginLoad(\"%s\",%u)", file ? file : "NULL", flags);
    Guard g (scriptLock);
    const std::string path = file ? file : "";
    // The first scripted entry whose name occurs in the path and whose code is not zero decides
    // the failure.
    for (auto& r : script.pluginResults)
        if (path.find (r.first) != std::string::npos && r.second != 0)
            return fail (r.second, (HPLUGIN) 0);
    for (size_t i = 0; i < loadedPlugins.size(); ++i)
        if (loadedPlugins[i] == path)
            return fail (BASS_ERROR_ALREADY, (HPLUGIN) (i + 1));
    loadedPlugins.push_back (path);
    lastError = 0;
    return ++nextPlugin;
}

FAKE_EXPORT BOOL BASS_SetConfig (DWORD option, DWORD value)
{
    // Every option and value is accepted and only logged.
    logCall ("BASS_SetConfig(%u,%u)", option, value);
    lastError = 0;
    return 1;
}

FAKE_EXPORT HSTREAM BASS_StreamCreateURL (const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user)
{
    // %.150s keeps a long address from overflowing the 200-byte call buffer.
    logCall ("BASS_StreamCreateURL(\"%.150s\",%u,0x%X)", url ? url : "NULL", offset, flags);

    int delay, result;
    std::vector<std::string> replies;
    {
        // The settings are copied and the lock is released before the delay and the status
        // callbacks, so those run unlocked and FakeBass_Control can change the script meanwhile.
        Guard g (scriptLock);
        delay = script.createDelayMs;
        result = script.createResult;
        replies = script.statusReplies;
    }

    if (delay > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (delay));

    // Replies go to the callback only when the caller asked for status and passed one.
    if (proc != nullptr && (flags & BASS_STREAM_STATUS) != 0)
        for (auto& r : replies)
            proc (r.data(), 0, user);

    const std::string address = url ? url : "";
    HeldCreate* entry = nullptr;
    {
        Guard g (scriptLock);
        if (isHeld (address))
            for (auto& h : held)
                if (! h.used)
                {
                    // The slot remembers the caller's user pointer, which STREAMLIB_AbortOpening
                    // matches against.
                    h = HeldCreate { true, false, user, {} };
                    std::snprintf (h.url, sizeof (h.url), "%s", address.c_str());
                    entry = &h;
                    break;
                }
    }
    if (entry != nullptr)
        logCall ("CreateHeld(\"%.150s\")", address.c_str());

    if (entry != nullptr)
    {
        // Polls once a millisecond under the lock. The wait ends when an abort has marked the
        // entry or a new hold list no longer names the address.
        for (;;)
        {
            {
                Guard g (scriptLock);
                if (entry->aborted || ! isHeld (address))
                {
                    const bool aborted = entry->aborted;
                    *entry = HeldCreate();
                    if (aborted)
                        return fail (BASS_ERROR_HANDLE, (HSTREAM) 0);
                    break;
                }
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    // The scripted create result is applied after any hold, so a held create can still fail with
    // it.
    if (result != 0)
        return fail (result, (HSTREAM) 0);

    Guard g (scriptLock);
    for (auto& s : streams)
    {
        if (s.freed)
        {
            // The first freed slot is reused with fresh state (frame 0, sequence indexes 0, phasor
            // at phase 0) but given a new handle.
            s = FakeStream();
            s.handle = ++nextHandle;
            s.freed = false;
            s.flags = flags;
            lastError = 0;
            return s.handle;
        }
    }
    return fail (BASS_ERROR_MEM, (HSTREAM) 0);
}

FAKE_EXPORT int STREAMLIB_AbortOpening (void* user)
{
    int delay;
    {
        Guard g (scriptLock);
        delay = script.abortDelayMs;
        // The delay applies to the next abort only.
        script.abortDelayMs = 0;
    }
    if (delay > 0)
    {
        logCall ("AbortDelayed()");
        std::this_thread::sleep_for (std::chrono::milliseconds (delay));
    }

    int count = 0;
    char ended[maxHeld][160];
    {
        Guard g (scriptLock);
        for (auto& h : held)
            if (h.used && ! h.aborted && h.user == user)
            {
                // The entry is only marked here, and the waiting create clears the slot itself. A
                // second abort before that finds it already aborted and does not count it again.
                h.aborted = true;
                std::memcpy (ended[count++], h.url, sizeof (h.url));
            }
    }
    // The log lines are written after the lock is released, from the copies in ended.
    for (int i = 0; i < count; ++i)
        logCall ("CreateAborted(\"%.150s\")", ended[i]);
    logCall ("STREAMLIB_AbortOpening()=%d", count);
    return count;
}

FAKE_EXPORT BOOL BASS_StreamFree (HSTREAM handle)
{
    logCall ("BASS_StreamFree(%u)", handle);
    Guard g (scriptLock);
    if (auto* s = find (handle))
    {
        s->freed = true;
        lastError = 0;
        return 1;
    }
    return fail (BASS_ERROR_HANDLE, 0);
}

FAKE_EXPORT DWORD BASS_ChannelIsActive (DWORD handle)
{
    logCall ("BASS_ChannelIsActive(%u)", handle);
    Guard g (scriptLock);
    auto* s = find (handle);
    if (s == nullptr)
        return fail (BASS_ERROR_HANDLE, (DWORD) 0);
    // The index advances until the last scripted value, which then repeats. For example,
    // active=1,0 gives 1, 0, 0, and so on.
    const int i = s->activeIndex < script.activeCount ? s->activeIndex++ : script.activeCount - 1;
    lastError = 0;
    return script.active[i];
}

FAKE_EXPORT BOOL BASS_ChannelGetInfo (DWORD handle, BASS_CHANNELINFO* info)
{
    logCall ("BASS_ChannelGetInfo(%u)", handle);
    Guard g (scriptLock);
    auto* s = find (handle);
    if (s == nullptr || info == nullptr)
        return fail (BASS_ERROR_HANDLE, 0);
    *info = BASS_CHANNELINFO { script.rate, script.chans, s->flags, script.ctype, 0, 0, 0, nullptr };
    lastError = 0;
    return 1;
}

FAKE_EXPORT DWORD BASS_ChannelGetData (DWORD handle, void* buffer, DWORD length)
{
    logCall ("BASS_ChannelGetData(%u,0x%X)", handle, length);
    Guard g (scriptLock);
    auto* s = find (handle);
    if (s == nullptr)
        return fail (BASS_ERROR_HANDLE, (DWORD) -1);
    // Only float requests are served: beyond the length bits, the request may carry
    // BASS_DATA_FLOAT and nothing else.
    if ((length & ~(DWORD) BASS_DATA_LENGTH_MASK) != BASS_DATA_FLOAT)
        return fail (BASS_ERROR_ILLPARAM, (DWORD) -1);

    const auto step = script.reads[s->readIndex < script.readCount ? s->readIndex++ : script.readCount - 1];
    // A scripted channel count of 0 is treated as 1, so the division below never divides by zero.
    const DWORD chans = script.chans == 0 ? 1 : script.chans;
    // For example, 4096 bytes at 2 channels of 4-byte floats give 512 frames.
    size_t frames = (length & BASS_DATA_LENGTH_MASK) / (sizeof (float) * chans);

    switch (step.kind)
    {
        // Fail and zero steps produce no samples and leave frame and the phasor where they were.
        case readFail:  return fail (step.value, (DWORD) -1);
        case readZero:  lastError = 0; return 0;
        // For example, short:100 against 512 requested frames gives 100 frames, returned as 800
        // bytes in stereo.
        case readShort: frames = std::min (frames, (size_t) step.value); break;
        case readFull:  break;
    }

    auto* out = static_cast<float*> (buffer);

    if (script.generator == 3)
    {
        // The phasor turns by one frame's angle per frame and is put back on the unit
        // circle per call, so rounding never grows into an audible drift.
        const double step = 2.0 * M_PI * script.sineHz / script.rate;
        const double stepCos = std::cos (step), stepSin = std::sin (step);
        double re = s->phasorCos, im = s->phasorSin;
        for (size_t f = 0; f < frames; ++f)
        {
            // The imaginary part is the sine of the current phase, scaled by 0.5 like the sine
            // generator, so the two waves agree to within rounding.
            const auto v = (float) (0.5 * im);
            for (DWORD c = 0; c < chans; ++c)
                out[f * chans + c] = v;
            const double next = re * stepCos - im * stepSin;
            im = re * stepSin + im * stepCos;
            re = next;
        }
        const double norm = std::sqrt (re * re + im * im);
        s->phasorCos = re / norm;
        s->phasorSin = im / norm;
        s->frame += frames;
        lastError = 0;
        return (DWORD) (frames * chans * sizeof (float));
    }

    // The ramp writes the frame index to every channel, and the sine computes std::sin afresh for
    // each frame. The constant generator gives each channel its own value, and channels beyond 8
    // reuse the eighth.
    for (size_t f = 0; f < frames; ++f, ++s->frame)
        for (DWORD c = 0; c < chans; ++c)
            out[f * chans + c] = script.generator == 0 ? (float) s->frame
                               : script.generator == 1 ? (float) (0.5 * std::sin (2.0 * M_PI * script.sineHz * (double) s->frame / script.rate))
                                                       : script.constants[c < 8 ? c : 7];
    lastError = 0;
    // The return is the byte count of whole frames written, frames times channels times four.
    return (DWORD) (frames * chans * sizeof (float));
}

FAKE_EXPORT QWORD BASS_StreamGetFilePosition (HSTREAM handle, DWORD mode)
{
    logCall ("BASS_StreamGetFilePosition(%u,%u)", handle, mode);
    Guard g (scriptLock);
    if (find (handle) == nullptr)
        return fail (BASS_ERROR_HANDLE, (QWORD) -1);
    // Only the end and buffer modes are served. Any other mode, or a negative scripted position,
    // fails with BASS_ERROR_ILLPARAM.
    const long long v = mode == BASS_FILEPOS_END ? script.posEnd : mode == BASS_FILEPOS_BUFFER ? script.posBuffer : -1;
    if (v < 0)
        return fail (BASS_ERROR_ILLPARAM, (QWORD) -1);
    lastError = 0;
    return (QWORD) v;
}

#ifndef FAKEBASS_NO_GETTAGS
FAKE_EXPORT const char* BASS_ChannelGetTags (DWORD handle, DWORD tags)
{
    logCall ("BASS_ChannelGetTags(%u,%u)", handle, tags);
    Guard g (scriptLock);
    if (find (handle) == nullptr)
        return fail (BASS_ERROR_HANDLE, (const char*) nullptr);
    // Types above 5, and types the script never gave, fail with BASS_ERROR_NOTAVAIL. The returned
    // pointer refers to the script's own storage, so a later tag line changes what it points to.
    if (tags > 5 || ! script.hasTag[tags])
        return fail (BASS_ERROR_NOTAVAIL, (const char*) nullptr);
    lastError = 0;
    return script.tags[tags];
}
#endif

FAKE_EXPORT int BASS_ErrorGetCode (void)
{
    // The code of this thread's last call, as set by fail() or cleared on success.
    return lastError;
}

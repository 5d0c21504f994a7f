#pragma once

#include "streamlib_api.h"
#include "support/BuildPaths.h"
#include "support/QuietProgram.h"
#include "support/ToneFrequency.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace streamlibtest
{

inline std::string stageFile (const std::string& name)
{
    return std::string (kelvotest::build::streamlibStageDir) + "/" + name;
}

using kelvotest::readFile;
using kelvotest::runProgram;

/** A program running for the life of the object; killed by process id. */
class ChildProcess
{
public:
    explicit ChildProcess (const std::vector<std::string>& args) : pid (kelvotest::startQuietly (args)) {}

    ~ChildProcess()
    {
        if (pid <= 0)
            return;
        kill (pid, SIGTERM);
        for (int i = 0; i < 40; ++i)
        {
            if (waitpid (pid, nullptr, WNOHANG) == pid)
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

private:
    pid_t pid = -1;
};

/** A sine tone encoded by the ffmpeg program; returns the file's bytes. */
inline std::string encodeTone (const std::vector<std::string>& outputArgs, const std::string& extension,
                               double seconds, int rate, int channels, int frequency = 440)
{
    char pattern[] = "/tmp/kelvo-tone-XXXXXX";
    const std::string dir = mkdtemp (pattern);
    const std::string file = dir + "/tone." + extension;
    std::vector<std::string> args { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                    "sine=frequency=" + std::to_string (frequency) + ":sample_rate=" + std::to_string (rate)
                                        + ":duration=" + std::to_string (seconds),
                                    "-ac", std::to_string (channels) };
    args.insert (args.end(), outputArgs.begin(), outputArgs.end());
    args.push_back (file);
    EXPECT_EQ (runProgram (args), 0) << "ffmpeg failed for " << extension;
    auto bytes = readFile (file);
    std::remove (file.c_str());
    rmdir (dir.c_str());
    return bytes;
}

/** Ends a wait on a stream once nothing has arrived for a quiet spell, however long the
    whole wait has taken: a loaded machine makes the data come slower, never stop. The
    spell is far longer than any pause a loaded machine puts into a loopback stream. */
class QuietClock
{
public:
    explicit QuietClock (std::chrono::milliseconds spellToUse = std::chrono::seconds (10)) : spell (spellToUse) {}

    void progress()         { last = std::chrono::steady_clock::now(); }
    bool expired() const    { return std::chrono::steady_clock::now() - last > spell; }
    std::string describe() const { return std::to_string (spell.count()) + " ms"; }

private:
    std::chrono::milliseconds spell;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
};

/** The library initialised for one test, with settings reset and chosen add-ons loaded. */
class LibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (BASS_Init (0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        BASS_SetConfig (BASS_CONFIG_NET_TIMEOUT, 5000);
        BASS_SetConfig (BASS_CONFIG_NET_BUFFER, 5000);
        BASS_SetConfig (BASS_CONFIG_NET_PREBUF, 75);
        BASS_SetConfig (BASS_CONFIG_NET_PLAYLIST, 1);
    }

    void TearDown() override
    {
        EXPECT_TRUE (BASS_Free());
    }

    static HPLUGIN loadAddon (const std::string& name)
    {
        return BASS_PluginLoad (stageFile ("lib" + name + ".so").c_str(), 0);
    }

    static void loadAllAddons()
    {
        for (auto* n : { "bassopus", "bassalac", "bassdsd", "bassflac", "basshls", "basswma", "basswv" })
            EXPECT_NE (loadAddon (n), 0u) << n;
    }

    static HSTREAM open (const std::string& url, DOWNLOADPROC* proc = nullptr, void* user = nullptr)
    {
        return BASS_StreamCreateURL (url.c_str(), 0, 0xB00100, proc, user);
    }

    /** Pulls everything until the stream ends; returns the frames read. Gives up, as a
        test failure saying how far it got, only after a quiet spell without data. */
    static size_t drain (HSTREAM h, unsigned channels, std::vector<float>* out = nullptr)
    {
        std::vector<float> buffer (4096 * channels);
        size_t frames = 0;
        QuietClock quiet;
        for (;;)
        {
            const DWORD got = BASS_ChannelGetData (h, buffer.data(), (DWORD) (buffer.size() * sizeof (float)) | BASS_DATA_FLOAT);
            if (got == (DWORD) -1)
                break;
            if (out != nullptr)
                out->insert (out->end(), buffer.begin(), buffer.begin() + got / sizeof (float));
            frames += got / (sizeof (float) * channels);
            if (got > 0)
            {
                quiet.progress();
                continue;
            }
            if (quiet.expired())
            {
                ADD_FAILURE() << "no data for " << quiet.describe() << " after " << frames << " frames; the stream never ended (state "
                              << BASS_ChannelIsActive (h) << ")";
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return frames;
    }
};

/** Collects the download callback's status texts. */
struct CallbackLog
{
    std::vector<std::string> replies;   // each: the raw block, zeros included
    std::mutex mutex;

    static void proc (const void* buffer, DWORD length, void* user)
    {
        auto* self = static_cast<CallbackLog*> (user);
        if (buffer == nullptr || length != 0)
            return;
        const char* p = static_cast<const char*> (buffer);
        std::string block;
        while (*p != 0)
        {
            const size_t n = std::strlen (p);
            block.append (p, n + 1);
            p += n + 1;
        }
        block.push_back ('\0');
        std::lock_guard<std::mutex> lock (self->mutex);
        self->replies.push_back (block);
    }
};

/** Copies a tag list (zero-terminated texts ending with an empty one) into one string. */
inline std::string tagBlock (const char* tags)
{
    if (tags == nullptr)
        return "(null)";
    std::string block;
    const char* p = tags;
    while (*p != 0)
    {
        const size_t n = std::strlen (p);
        block.append (p, n + 1);
        p += n + 1;
    }
    block.push_back ('\0');
    return block;
}

/** The frequency of a sine tone from its upward crossings of channel 0, with
    hysteresis so that coding noise around zero is not counted. */
inline double measureFrequency (const std::vector<float>& interleaved, unsigned channels, unsigned rate, size_t skipFrames = 4096)
{
    const size_t frames = interleaved.size() / channels;
    if (frames <= skipFrames + rate / 10)
        return 0;
    kelvotest::ZeroCrossingCounter counter;
    counter.add (interleaved.data() + skipFrames * channels, (frames - skipFrames) * channels, channels);
    return counter.getFrequency (rate);
}

} // namespace streamlibtest

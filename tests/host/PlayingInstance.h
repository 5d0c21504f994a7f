#pragma once

#include "HostSupport.h"
#include "support/JuceTestEnvironment.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace hosttest
{

/** An instance playing on a host audio thread of its own, paced to real time as a sound
    card would call it. For every block it keeps the output peak of channel 0 and how
    long processBlock took, so a case can look at exactly the blocks during which
    something else happened in the process. The log is made before the thread starts
    and never grows: the audio thread only writes into it.
*/
class PlayingInstance
{
public:
    struct Block { float peak; float ms; };

    static constexpr float soundLevel = 0.02f;   // the tone peaks near 0.07; silence is 0
    static constexpr double blockMs = 1000.0 * Host::blockSize / Host::sampleRate;

    /** Prepares the instance at the rate and starts its blocks; `afterPrepare` runs on this
        thread straight after the prepare, in the same call, as a host restoring a project
        into a running graph does. */
    explicit PlayingInstance (std::unique_ptr<juce::AudioPluginInstance> p, int maxMinutes = 4,
                              double sampleRate = Host::sampleRate,
                              const std::function<void (juce::AudioPluginInstance&)>& afterPrepare = {})
        : instance (std::move (p)),
          rate (sampleRate),
          log ((size_t) (maxMinutes * 60 * rate / Host::blockSize))
    {
        instance->prepareToPlay (rate, Host::blockSize);
        thread = std::thread ([this] { run(); });
        if (afterPrepare)
            afterPrepare (*instance);
    }

    ~PlayingInstance()
    {
        stopping = true;
        thread.join();
        instance->releaseResources();
    }

    juce::AudioPluginInstance& getInstance() const noexcept  { return *instance; }

    double getSampleRate() const noexcept    { return rate; }

    /** Blocks run so far (the log holds each of them up to its capacity). */
    int getBlockCount() const noexcept       { return count.load(); }
    Block getBlock (int index) const         { return log[(size_t) index]; }

    /** Runs the message loop until `run` blocks in a row from `from` on have peaked at the
        tone's level; the block after that run, or -1 after timeoutMs. */
    int waitForSound (int timeoutMs, int from = 0, int run = 48) const
    {
        int loudInARow = 0, next = from, soundFrom = -1;
        kelvotest::pumpUntil ([&]
        {
            for (const int end = getBlockCount(); next < end; ++next)
            {
                loudInARow = log[(size_t) next].peak >= soundLevel ? loudInARow + 1 : 0;
                if (loudInARow >= run)
                {
                    soundFrom = next + 1;
                    return true;
                }
            }
            return false;
        }, timeoutMs);
        return soundFrom;
    }

    /** The first block in [from, to) whose peak is below the tone's level; -1 when none. */
    int firstQuietBlock (int from, int to) const
    {
        for (int i = from; i < to; ++i)
            if (log[(size_t) i].peak < soundLevel)
                return i;
        return -1;
    }

    /** How many blocks in [from, to) were below the tone's level. */
    int quietBlocks (int from, int to) const
    {
        int n = 0;
        for (int i = from; i < to; ++i)
            n += log[(size_t) i].peak < soundLevel ? 1 : 0;
        return n;
    }

    /** The longest processBlock in [from, to), in milliseconds. */
    float worstMs (int from, int to) const
    {
        float worst = 0.0f;
        for (int i = from; i < to; ++i)
            worst = std::max (worst, log[(size_t) i].ms);
        return worst;
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, instance->getTotalNumOutputChannels()), Host::blockSize);
        juce::MidiBuffer midi;
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const auto period = std::chrono::duration<double, std::milli> (1000.0 * Host::blockSize / rate);

        for (long n = 0; ! stopping; ++n)
        {
            buffer.clear();
            midi.clear();
            const auto before = Clock::now();
            instance->processBlock (buffer, midi);
            const auto took = std::chrono::duration<float, std::milli> (Clock::now() - before).count();

            if (const int i = count.load(); (size_t) i < log.size())
            {
                log[(size_t) i] = { buffer.getMagnitude (0, 0, buffer.getNumSamples()), took };
                count.store (i + 1);
            }

            std::this_thread::sleep_until (start + std::chrono::duration_cast<Clock::duration> (period * (double) (n + 1)));
        }
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    double rate;
    std::vector<Block> log;
    std::atomic<int> count { 0 };
    std::atomic<bool> stopping { false };
    std::thread thread;
};

/** What a host's scan does with a plug-in file: finds its type, makes an instance, reads
    its name and parameters, deletes it. False when the file offers no single type. */
inline bool scanAsAHostDoes (Host& host, const PluginFile& plugin)
{
    const auto description = host.scan (plugin);
    if (description == nullptr)
        return false;
    auto instance = host.load (*description);
    if (instance == nullptr)
        return false;
    juce::StringArray names { instance->getName() };
    for (auto* parameter : instance->getParameters())
        names.add (parameter->getName (64));
    return names.size() > 1;
}

} // namespace hosttest

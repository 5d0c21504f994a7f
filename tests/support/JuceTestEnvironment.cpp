#include "support/JuceTestEnvironment.h"

#include <atomic>
#include <cstdio>

namespace kelvotest
{

namespace
{
    std::atomic<StallReporter> stallReporter { nullptr };

    /** Runs one slice of the message loop; returns its length on the clock, or a negative
        value after reporting a stall. */
    double runSlice (int sliceMs, const char* file, int line)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (sliceMs);
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;

        if (took < messageThreadStallMs)
            return took;

        const auto description = "the message thread stalled: one " + juce::String (sliceMs)
                                + " ms slice of the message loop took " + juce::String (juce::roundToInt (took))
                                + " ms (a stall is " + juce::String (messageThreadStallMs) + " ms or more)";

        if (auto* reporter = stallReporter.load())
            reporter (file, line, description.toRawUTF8());
        else
            std::fprintf (stderr, "%s:%d: %s\n", file, line, description.toRawUTF8());

        return -1.0;
    }
}

void setStallReporter (StallReporter reporter)
{
    stallReporter = reporter;
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs, const char* file, int line)
{
    // The time allowed is counted in the loop's own slices rather than on the wall clock:
    // a slice that comes back late (the machine busy with other work, or the loop's own
    // work taking its time) counts only its planned length, up to a quarter of what it
    // took. A loaded machine so stretches the wait, at most fourfold, instead of failing
    // it, and a condition that never comes still ends it. A slice long enough to be a
    // stall ends it as a failure, however much time was left.
    constexpr int sliceMs = 5;
    constexpr double maxStretch = 4.0;
    double counted = 0.0;

    for (;;)
    {
        if (condition())
            return true;

        if (counted >= timeoutMs)
            return condition();

        const auto took = runSlice (sliceMs, file, line);

        if (took < 0.0)
            return false;

        counted += juce::jmax (juce::jmin (took, (double) sliceMs), took / maxStretch);
    }
}

void pumpFor (int ms, const char* file, int line)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + ms;

    while (juce::Time::getMillisecondCounterHiRes() < deadline)
        if (runSlice (5, file, line) < 0.0)
            return;
}

} // namespace kelvotest

#include "support/JuceTestEnvironment.h"

namespace kelvotest
{

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    // The time allowed is counted in the loop's own slices rather than on the wall clock:
    // a slice that comes back late (the machine busy with other work, or the loop's own
    // work taking its time) counts only its planned length, up to a quarter of what it
    // took. A loaded machine so stretches the wait, at most fourfold, instead of failing
    // it, and a condition that never comes still ends it.
    constexpr double sliceMs = 5.0, maxStretch = 4.0;
    auto* mm = juce::MessageManager::getInstance();
    double counted = 0.0;

    for (;;)
    {
        if (condition())
            return true;

        if (counted >= timeoutMs)
            return condition();

        const auto sliceStart = juce::Time::getMillisecondCounterHiRes();
        mm->runDispatchLoopUntil ((int) sliceMs);
        const auto took = juce::Time::getMillisecondCounterHiRes() - sliceStart;
        counted += juce::jmax (juce::jmin (took, sliceMs), took / maxStretch);
    }
}

void pumpFor (int ms)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + ms;
    auto* mm = juce::MessageManager::getInstance();

    while (juce::Time::getMillisecondCounterHiRes() < deadline)
        mm->runDispatchLoopUntil (5);
}

} // namespace kelvotest

#include "support/JuceTestEnvironment.h"

namespace kelvotest
{

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (;;)
    {
        if (condition())
            return true;

        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return condition();

        mm->runDispatchLoopUntil (5);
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

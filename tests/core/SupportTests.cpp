#include "support/AudioThreadRunner.h"
#include "support/JuceTestEnvironment.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

using namespace kelvotest;

TEST (TempHome, TestsRunInATemporaryHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_NE (home.getFullPathName(), TempHome::getRealHome());
    EXPECT_TRUE (home.getFullPathName().startsWith ("/tmp/kelvo-home-"));
    EXPECT_TRUE (juce::File (juce::SystemStats::getEnvironmentVariable ("KELVO_INSTALL_DIR", {})).isDirectory());
}

TEST (ScopedEnvironmentVariable, RestoresTheOldValueOrUnsetsWhenThereWasNone)
{
    const char* name = "KELVO_SUPPORT_TEST_VARIABLE";
    struct Case { const char* before; };
    for (const auto& c : { Case { nullptr }, Case { "old" }, Case { "" } })
    {
        SCOPED_TRACE (c.before != nullptr ? c.before : "(unset)");
        if (c.before != nullptr)
            ::setenv (name, c.before, 1);
        else
            ::unsetenv (name);

        {
            ScopedEnvironmentVariable outer (name, "outer");
            {
                ScopedEnvironmentVariable inner (name, "inner");
                EXPECT_STREQ (std::getenv (name), "inner");
            }
            EXPECT_STREQ (std::getenv (name), "outer");
        }

        if (c.before != nullptr)
            EXPECT_STREQ (std::getenv (name), c.before);
        else
            EXPECT_EQ (std::getenv (name), nullptr);
    }
    ::unsetenv (name);
}

TEST (MessagePump, DeliversTimerCallbacksUntilConditionHolds)
{
    std::atomic<int> fired { 0 };
    juce::Timer::callAfterDelay (50, [&] { ++fired; });
    EXPECT_FALSE (fired.load());
    EXPECT_TRUE (pumpUntil ([&] { return fired.load() == 1; }, 2000));
    EXPECT_FALSE (pumpUntil ([] { return false; }, 20));
}

TEST (AudioThreadRunner, CountsAllocationsOnItsOwnThreadOnly)
{
    AudioThreadRunner runner;
    std::atomic<bool> allocate { false };
    runner.start ([&]
    {
        if (allocate.exchange (false))
        {
            auto* p = new int (3);
            asm volatile ("" : : "g" (p) : "memory"); // keep the pair from being elided
            delete p;
        }
    }, 100);

    ASSERT_TRUE (pumpUntil ([&] { return runner.getCallCount() > 5; }, 2000));
    EXPECT_EQ (runner.getAllocationCount(), 0);

    allocate = true;
    ASSERT_TRUE (pumpUntil ([&] { return runner.getAllocationCount() == 1; }, 2000));
    EXPECT_NE (runner.getThreadId(), std::this_thread::get_id());
    runner.stop();
    EXPECT_FALSE (runner.isRunning());
}

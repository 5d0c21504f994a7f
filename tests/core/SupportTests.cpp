/*
 * Exercises the shared test helpers: the temporary home, scoped environment variables, the
 * zero-crossing tone counter, message-thread pumping with stall detection, and the audio thread
 * runner's allocation counting. Each test builds its own helper objects and drives them directly.
 * The pumping tests post work to the message thread and then use pumpUntil or pumpFor to run it,
 * so those calls must come after the work is queued. The runner test starts the runner before it
 * polls the counters and stops it before it checks isRunning.
 */
#include "support/AudioThreadRunner.h"
#include "support/JuceTestEnvironment.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TempHome.h"
#include "support/ToneFrequency.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>
#include <algorithm>
#include <cmath>
#include <vector>
#include <juce_events/juce_events.h>

using namespace kelvotest;

TEST (TempHome, TestsRunInATemporaryHome)
{
    // JUCE's idea of the home directory must be the temporary one, not the real one, and
    // KELVO_INSTALL_DIR must point at a directory that exists.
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
            // The nested scopes check that each destructor restores the value the enclosing scope
            // set, in reverse order of construction.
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

TEST (ZeroCrossingCounter, FindsTheToneAndIgnoresNoiseAroundZero)
{
    constexpr double rate = 48000.0, pi = 3.14159265358979323846;
    // Produces n samples of a sine at f Hz at 48 kHz. One second of signal holds f cycles, which
    // is why each case's expected count equals its frequency, with one count per period.
    const auto tone = [&] (double f, double amplitude, size_t n)
    {
        std::vector<float> x (n);
        for (size_t i = 0; i < n; ++i)
            x[i] = (float) (amplitude * std::sin (2.0 * pi * f * (double) i / rate));
        return x;
    };
    // Noise that flips sign every sample, below the threshold.
    const auto withNoise = [] (std::vector<float> x, float level)
    {
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += (i % 2 == 0 ? level : -level);
        return x;
    };

    struct Case { const char* what; std::vector<float> signal; double frequency; long count; };
    const Case cases[] = {
        { "1 kHz",              tone (1000.0, 0.1, 48000),                    1000.0, 1000 },
        { "440 Hz, faint hiss", withNoise (tone (440.0, 0.1, 48000), 0.01f),  440.0,  440 },
        { "hiss alone",         withNoise (std::vector<float> (48000), 0.01f), 0.0,   0 },
        { "silence",            std::vector<float> (48000),                   0.0,    0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ZeroCrossingCounter whole;
        whole.add (c.signal.data(), c.signal.size());
        // The tolerance is 0.1% of the expected frequency, so for the hiss and silence cases it is
        // 0 and the frequency must be exactly zero.
        EXPECT_NEAR (whole.getFrequency (rate), c.frequency, c.frequency * 0.001);
        EXPECT_NEAR (whole.getCount(), c.count, 1);

        // Fed in odd pieces, as blocks arrive, it counts the same.
        ZeroCrossingCounter pieces;
        // 48000 is 144 × 333 + 48, so the last piece is 48 samples, and crossings that straddle a
        // piece boundary must carry over between add calls.
        for (size_t at = 0; at < c.signal.size(); at += 333)
            pieces.add (c.signal.data() + at, std::min<size_t> (333, c.signal.size() - at));
        EXPECT_EQ (pieces.getCount(), whole.getCount());
    }

    // One channel of interleaved frames: the other channel's samples are skipped.
    const auto left = tone (1000.0, 0.1, 4800), right = tone (3000.0, 0.1, 4800);
    std::vector<float> interleaved;
    for (size_t i = 0; i < left.size(); ++i)
        interleaved.insert (interleaved.end(), { left[i], right[i] });
    ZeroCrossingCounter channel;
    // A stride of 2 reads every second sample from the start pointer, which is only the left
    // channel. The result must be about 1000 Hz, not 3000.
    channel.add (interleaved.data(), interleaved.size(), 2);
    // 4800 samples is 0.1 s, about 100 cycles, so the tolerance is 1 Hz here instead of the 0.1%
    // used above.
    EXPECT_NEAR (channel.getFrequency (rate), 1000.0, 1.0);
}

TEST (MessagePump, DeliversTimerCallbacksUntilConditionHolds)
{
    std::atomic<int> fired { 0 };
    juce::Timer::callAfterDelay (50, [&] { ++fired; });
    EXPECT_FALSE (fired.load());
    // The timer fires only while the message loop is pumped. pumpUntil returns true once the
    // predicate holds inside the 2000 ms limit.
    EXPECT_TRUE (pumpUntil ([&] { return fired.load() == 1; }, 2000));
    // A condition that never holds makes pumpUntil return false after 20 ms instead of reporting a
    // failure.
    EXPECT_FALSE (pumpUntil ([] { return false; }, 20));
}

TEST (MessagePump, LateSlicesStretchTheWait)
{
    // Eight slices of 250 ms each, as a loaded machine returns them, inside a 1 s wait.
    std::atomic<int> done { 0 };
    for (int i = 0; i < 8; ++i)
        juce::MessageManager::callAsync ([&] { juce::Thread::sleep (250); ++done; });

    // Together the callbacks block pumping for 8 × 250 ms = 2 s, which is twice the 1 s limit. The
    // wait can only pass if late slices are not charged at their full length.
    EXPECT_TRUE (pumpUntil ([&] { return done.load() == 8; }, 1000));
}

TEST (MessagePump, AStalledMessageThreadFailsTheWaitAtOnce)
{
    // The message thread frozen past the stall limit, as by a hung timer callback, after
    // which the condition holds at once: counted at a quarter, the frozen slice alone
    // would leave a 20 s wait going and passing.
    std::atomic<bool> thawed { false };
    const auto freeze = [&]
    {
        thawed = false;
        // The sleep goes 500 ms past messageThreadStallMs so that the freeze definitely exceeds
        // the stall limit.
        juce::MessageManager::callAsync ([&] { juce::Thread::sleep (messageThreadStallMs + 500); thawed = true; });
        return juce::Time::getMillisecondCounterHiRes();
    };
    const auto secondsSince = [] (double start) { return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0; };

    auto start = freeze();
    bool held = true;
    // EXPECT_NONFATAL_FAILURE captures the failure that pumpUntil reports, matched by the given
    // substring. The assignment inside it lets the result be checked afterwards.
    EXPECT_NONFATAL_FAILURE (held = pumpUntil ([&] { return thawed.load(); }, 20000), "the message thread stalled");
    EXPECT_FALSE (held);
    // 15 s is well under the 20 s limit, so finishing sooner shows that the stall ended the wait,
    // not a timeout.
    EXPECT_LT (secondsSince (start), 15.0) << "the stall ended the wait";

    start = freeze();
    EXPECT_NONFATAL_FAILURE (pumpFor (20000), "the message thread stalled");
    EXPECT_LT (secondsSince (start), 15.0) << "the stall ended the pumping";
}

TEST (AudioThreadRunner, CountsAllocationsOnItsOwnThreadOnly)
{
    AudioThreadRunner runner;
    std::atomic<bool> allocate { false };
    runner.start ([&]
    {
        // exchange(false) clears the flag as it reads it, so exactly one callback performs the
        // allocation.
        if (allocate.exchange (false))
        {
            auto* p = new int (3);
            asm volatile ("" : : "g" (p) : "memory"); // keep the pair from being elided
            delete p;
        }
    }, 100);

    // More than five calls without a single allocation shows two things: the test thread's own
    // allocations here (the predicates, the pump) are not counted, and the idle callback does not
    // allocate.
    ASSERT_TRUE (pumpUntil ([&] { return runner.getCallCount() > 5; }, 2000));
    EXPECT_EQ (runner.getAllocationCount(), 0);

    allocate = true;
    // The single new in one callback must register as exactly one allocation.
    ASSERT_TRUE (pumpUntil ([&] { return runner.getAllocationCount() == 1; }, 2000));
    // The callback runs on a thread other than the test's.
    EXPECT_NE (runner.getThreadId(), std::this_thread::get_id());
    runner.stop();
    EXPECT_FALSE (runner.isRunning());
}

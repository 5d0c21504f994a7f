#include <kelvo/KelvoState.h>

#include "support/ThreadWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
    bool isUniform (const juce::String& s)
    {
        for (int i = 1; i < s.length(); ++i)
            if (s[i] != s[0])
                return false;
        return true;
    }
}

// Writers on several threads (download callback, audio thread, management thread)
// against connects and the status copy: no data race, and no text is ever seen half
// written.
TEST (KelvoStateStress, ConcurrentWritersNeverTearTexts)
{
    juce::ValueTree status ("status");
    KelvoState state (status);
    state.connect ("http://stress");

    // Without the lock a torn text shows up within a few thousand checks on two cores
    // (within dozens on more). The sanitizer reports the race at the first overlap, and
    // runs the checks many times slower.
   #if defined (__SANITIZE_THREAD__)
    constexpr int wantedChecks = 500;
   #else
    constexpr int wantedChecks = 3000;
   #endif
    constexpr int wantedWrites = 3000;
    std::atomic<bool> stop { false };
    std::atomic<int> writes { 0 };
    std::vector<std::thread> writers;

    for (int w = 0; w < 3; ++w)
        writers.emplace_back ([&, w]
        {
            char text[700];
            for (int round = 0; ! stop; ++round)
            {
                const auto length = (size_t) (100 + (round * 37 + w * 11) % 580);
                std::memset (text, 'a' + (round + w) % 26, length);
                text[length] = 0;
                const auto gen = state.getGeneration();
                state.setName (text, gen);
                state.setMetaData (text, gen);
                state.setHttpStatus (text, gen);
                if (round % 5 == 0)
                    state.setError (text, gen);
                state.setBufferFill ((float) (round % 100));
                ++writes;

                // Three writers spinning on one lock would starve the checker on two
                // cores (and under the sanitizer).
                std::this_thread::yield();
            }
        });

    // Ends when both sides have done their share; only a check or the writers making no
    // progress for far longer than a loaded machine's pause ends it sooner, as a failure.
    using Clock = kelvotest::ProgressWatch::Clock;
    kelvotest::ProgressWatch writerProgress;
    int checks = 0, torn = 0;

    while (checks < wantedChecks || writes.load() < wantedWrites)
    {
        const auto checkStart = Clock::now();
        if (checks % 50 == 0)
            state.connect ("http://stress");
        state.copyToStatusTree();
        for (auto* name : { "name", "meta_data", "http_status", "error_text" })
            if (! isUniform (status[name].toString()))
                ++torn;

        const auto copy = state.getRecordCopy();
        if (! isUniform (juce::String (copy.name)))
            ++torn;
        ++checks;

        if (Clock::now() - checkStart > kelvotest::ProgressWatch::limit)
        {
            ADD_FAILURE() << "stalled: check " << checks << " alone took longer than "
                          << kelvotest::ProgressWatch::limitSeconds() << " s";
            break;
        }

        if (writerProgress.stalled (writes.load()))
        {
            ADD_FAILURE() << "stalled: the writers made no progress for " << kelvotest::ProgressWatch::limitSeconds()
                          << " s after " << writes.load() << " writes and " << checks << " checks";
            break;
        }
    }

    stop = true;
    for (auto& t : writers)
        t.join();

    EXPECT_EQ (torn, 0);
}

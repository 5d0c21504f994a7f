#include <kelvo/KelvoState.h>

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

    // Enough checks while enough writes happen (the writers may start late on two
    // cores), cut short by time on a slow or loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    int torn = 0, checks = 0;
    for (; (checks < 3000 || writes.load() < 3000) && std::chrono::steady_clock::now() < deadline; ++checks)
    {
        if (checks % 50 == 0)
            state.connect ("http://stress");
        state.copyToStatusTree();
        for (auto* name : { "name", "meta_data", "http_status", "error_text" })
            if (! isUniform (status[name].toString()))
                ++torn;

        const auto copy = state.getRecordCopy();
        if (! isUniform (juce::String (copy.name)))
            ++torn;
    }

    stop = true;
    for (auto& t : writers)
        t.join();

    EXPECT_GT (checks, 100);
    EXPECT_GT (writes.load(), 100) << "the writers ran alongside the checks";
    EXPECT_EQ (torn, 0);
}

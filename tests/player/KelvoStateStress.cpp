#include <kelvo/KelvoState.h>

#include <gtest/gtest.h>

#include <atomic>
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
            }
        });

    int torn = 0;
    for (int i = 0; i < 3000; ++i)
    {
        if (i % 50 == 0)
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

    EXPECT_EQ (torn, 0);
}

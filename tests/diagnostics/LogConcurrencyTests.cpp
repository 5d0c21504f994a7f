// Reporters and tracers on several threads at once (also run under ThreadSanitizer).

#include "DiagnosticsTestSupport.h"

#include <regex>
#include <thread>
#include <vector>

using diagtest::LogTest;

namespace
{
    // Each thread receives its index t. fn is captured by reference, which holds because every
    // thread is joined before the function returns.
    template <typename Fn>
    void runOnThreads (int threads, Fn&& fn)
    {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back ([&fn, t] { fn (t); });
        for (auto& th : pool)
            th.join();
    }
}

class SystemErrorBufferConcurrency : public LogTest {};

TEST_F (SystemErrorBufferConcurrency, ConcurrentReportersNeverQueueMoreThanFive)
{
    wmk::SystemErrorBuffer::getInstance();

    runOnThreads (8, [] (int t)
    {
        for (int i = 0; i < 100; ++i)
            wmk::reportError (2, juce::String (i), "thread " + juce::String (t), "failure", "");
    });

    // 8 threads × 100 reports = 800 reports, yet the pending queue holds only five.
    EXPECT_EQ (wmk::SystemErrorBuffer::getInstance()->pending.size(), 5);
}

class DebugLogConcurrency : public LogTest {};

TEST_F (DebugLogConcurrency, ConcurrentTracesKeepEveryLineWhole)
{
    // The trace file must exist before the first getInstance, or the log stays disabled.
    ASSERT_TRUE (traceFile().create());

    runOnThreads (4, [] (int t)
    {
        for (int i = 0; i < 500; ++i)
            wmk::DebugLog::getInstance()->writeLine (0, "void Worker::run(int)",
                                                     "thread " + juce::String (t) + " line " + juce::String (i));
    });

    const auto content = traceFile().loadFileAsString();
    juce::StringArray lines;
    lines.addTokens (content, "\n", {});
    lines.removeEmptyStrings();
    // 4 threads × 500 lines = 2000 lines, so no line was lost or merged.
    ASSERT_EQ (lines.size(), 2000);

    // Every line must match one complete record ending in \r, which shows no two threads' writes
    // interleaved within a line.
    const std::regex whole (R"(--  \d{1,2} [A-Z][a-z]{2} \d{4} \d{1,2}:\d{2}:\d{2}:thread [0-3] line \d{1,3} --- void Worker::run\r)");
    int bad = 0;
    for (const auto& l : lines)
        if (! std::regex_match (l.toStdString(), whole))
            ++bad;
    EXPECT_EQ (bad, 0);
    // The content is the joined lines plus one final \n, so there are no empty lines between
    // records and no stray fragments.
    EXPECT_EQ (content.length(), lines.joinIntoString ("\n").length() + 1);
}

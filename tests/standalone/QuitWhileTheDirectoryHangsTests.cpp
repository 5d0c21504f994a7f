#include "ProgramTestSupport.h"

#include "support/HangingConnectPort.h"

#include <csignal>

using namespace programtest;

// The directory's address drops every connect (a firewall that drops packets) while the
// program runs: closing the window and SIGTERM both end it at once, its state saved.
// Waiting for the directory's request instead held the window on screen for the rest
// of a 30 s connection time-out.
TEST_F (ProgramTest, QuitsAtOnceWhileTheDirectoryDropsConnects)
{
    // A quit takes 0.1 s here and several times that on a loaded machine; waiting for
    // the directory took 29 s.
    constexpr double quitBoundMs = 3000.0;
    kelvotest::HangingConnectPort directory;
    ASSERT_TRUE (directory.connectsHang());
    {
        juce::ValueTree root ("store");
        wmk::GlobalConfig config (root);
        config.getConfigNode().setProperty ("server", directory.getAddress(), nullptr);
        config.write();
    }

    const struct { const char* what; bool closeWindow; } cases[] = {
        { "window closed", true },
        { "SIGTERM",       false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settingsFile().deleteFile();
        const auto connectsBefore = directory.pendingConnects();

        kelvotest::ChildProgram program;
        ASSERT_TRUE (start (program, noDevice()));
        const auto window = waitForWindow (program);
        ASSERT_NE (window, 0u) << program.describeEnd() << "\n" << output();
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return directory.pendingConnects() > connectsBefore; }, 20000))
            << "the program never tried the directory";

        const auto started = juce::Time::getMillisecondCounterHiRes();
        if (c.closeWindow)
            sendDeleteWindow (display, window);
        else
            program.sendSignal (SIGTERM);

        // Nudged often: JUCE's loop may sit on an event Xlib read ahead (see waitForExitNudging).
        bool ended = false;
        while (! (ended = program.waitForExit (20)) && juce::Time::getMillisecondCounterHiRes() - started < 40000.0)
            sendNudge (display, window);
        const auto quitMs = juce::Time::getMillisecondCounterHiRes() - started;

        ASSERT_TRUE (ended) << "still running 40 s after the quit";
        EXPECT_LT (quitMs, quitBoundMs);
        EXPECT_EQ (program.getExitCode(), 0) << program.describeEnd() << "\n" << output();

        const auto values = readSettings (settingsFile());
        EXPECT_TRUE (values.containsKey ("windowX")) << settingsFile().loadFileAsString();
        if (c.closeWindow)
        {
            EXPECT_TRUE (values["filterState"].isNotEmpty()) << settingsFile().loadFileAsString();
        }
    }
}

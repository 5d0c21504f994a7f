/*
 * Runs the built program as a child process with no audio device and checks its exit code, its
 * terminal output, its log and the settings file it leaves behind. The cases cover quit signals,
 * the window manager's close request, an unreadable settings file and two instances at once. Each
 * test starts the child and waits for its window. It then ends the child with a signal or a close
 * request and allows at most 10 s for the exit. Before the start, the settings file is seeded with
 * a marker state, so a test can tell whether the program wrote its processor state on the way out.
 */
#include "ProgramTestSupport.h"

#include <csignal>

using namespace programtest;

namespace
{
    // The program must print this line to the terminal and also write it to the log file; both
    // places are checked.
    const juce::String noDeviceText ("No audio output device could be opened");

    // A fixed Base64 marker that no real processor state equals. Finding it unchanged after exit
    // shows the state was not written, and finding anything else shows it was.
    juce::String stateBefore()
    {
        return juce::MemoryBlock ("not a state", 11).toBase64Encoding();
    }

    // Creates the settings folder, then writes a properties document whose only value is the
    // marker under filterState.
    void writeSettingsWithState (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"filterState\" val=\""
                              + stateBefore() + "\"/>\n</PROPERTIES>\n");
    }
}

// A session logging out sends SIGTERM, a terminal Ctrl+C sends SIGINT: both end the
// program through its shutdown, which saves the device and the position but, as for
// any quit the system asks for, not the processor state.
TEST_F (ProgramTest, WithoutADeviceItRunsAndQuitsCleanlyOnSignals)
{
    // aliveForMs is how long the program must keep running before the signal. SIGTERM waits 5 s,
    // so a program that ends by itself fails the isRunning check. SIGINT is sent as soon as the
    // window is up.
    struct Case { const char* name; int signal; int aliveForMs; };
    const Case cases[] = { { "SIGTERM", SIGTERM, 5000 }, { "SIGINT", SIGINT, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case rewrites the marker and empties the log, so the checks see only this run.
        writeSettingsWithState (settingsFile());
        logFile().replaceWithText ({});

        kelvotest::ChildProgram program;
        const auto started = juce::Time::getMillisecondCounter();
        ASSERT_TRUE (start (program, noDevice()));
        ASSERT_NE (waitForWindow (program), 0u) << program.describeEnd() << "\n" << output();

        // The elapsed time is an unsigned 32-bit difference, which stays right across a counter
        // wrap. The loop also stops early if the child exits, and the next assertion then reports
        // that.
        while (juce::Time::getMillisecondCounter() - started < (juce::uint32) c.aliveForMs && program.isRunning())
            kelvotest::pumpFor (100);
        ASSERT_TRUE (program.isRunning()) << program.describeEnd() << "\n" << output();

        program.sendSignal (c.signal);
        ASSERT_TRUE (program.waitForExit (10000)) << "still running 10 s after the signal";
        EXPECT_EQ (program.getExitCode(), 0) << program.describeEnd() << "\n" << output();

        EXPECT_TRUE (output().contains (noDeviceText)) << output();
        EXPECT_TRUE (logFile().loadFileAsString().contains (noDeviceText)) << logFile().loadFileAsString();

        // A saved window position and audio setup show that the shutdown ran. filterState still
        // equal to the marker shows the processor state was left alone.
        const auto values = readSettings (settingsFile());
        EXPECT_TRUE (values.containsKey ("windowX")) << settingsFile().loadFileAsString();
        EXPECT_TRUE (values.containsKey ("windowY"));
        EXPECT_TRUE (values.containsKey ("audioSetup"));
        EXPECT_EQ (values["filterState"], stateBefore());
    }
}

// Without a JACK server libjack complains on stderr each time JUCE looks for JACK
// devices; those lines belong in the trace file, the terminal gets only Kelvo's own.
TEST_F (ProgramTest, WithoutAJackServerLibjacksMessagesGoToTheTraceNotTheTerminal)
{
    // The test creates this file before the start and at the end expects libjack's complaint
    // inside it.
    const auto traceFile = home.getHome().getChildFile ("WembrikDebugLog.txt");
    ASSERT_TRUE (traceFile.create());

    kelvotest::ChildProgram program;
    ASSERT_TRUE (start (program, noDevice()));
    ASSERT_NE (waitForWindow (program), 0u) << program.describeEnd() << "\n" << output();
    program.sendSignal (SIGTERM);
    ASSERT_TRUE (program.waitForExit (10000));
    EXPECT_EQ (program.getExitCode(), 0) << program.describeEnd() << "\n" << output();

    EXPECT_TRUE (output().contains (noDeviceText)) << output();
    // Lines libjack writes to stderr when no server is running; none may reach the captured
    // terminal output.
    for (const auto* libjackText : { "Cannot connect to server", "jack server is not running", "JackShmReadWritePtr" })
        EXPECT_FALSE (output().contains (libjackText)) << output();

    EXPECT_TRUE (traceFile.loadFileAsString().contains ("Cannot connect to server")) << traceFile.loadFileAsString();
}

TEST_F (ProgramTest, TheWindowManagersCloseRequestStoresTheState)
{
    writeSettingsWithState (settingsFile());

    kelvotest::ChildProgram program;
    ASSERT_TRUE (start (program, noDevice()));
    const auto window = waitForWindow (program);
    ASSERT_NE (window, 0u) << program.describeEnd() << "\n" << output();

    // The close request goes to the window, and the wait keeps nudging that window. On failure the
    // settings file is printed to show what was saved.
    sendDeleteWindow (display, window);
    ASSERT_TRUE (waitForExitNudging (program, window, 10000)) << "still running 10 s after the close request\n" << output() << settingsFile().loadFileAsString();
    EXPECT_EQ (program.getExitCode(), 0) << program.describeEnd() << "\n" << output();

    const auto values = readSettings (settingsFile());
    // Unlike a signal, a close request stores the processor state: the value must be present and
    // differ from the marker.
    EXPECT_TRUE (values["filterState"].isNotEmpty());
    EXPECT_NE (values["filterState"], stateBefore());
    EXPECT_TRUE (values.containsKey ("windowX"));
}

TEST_F (ProgramTest, AnUnreadableSettingsFileIsKeptAndReplaced)
{
    settingsFile().getParentDirectory().createDirectory();
    // "<<<" is not a readable properties document. The program must keep it byte for byte as the
    // .bad file, log where it went, and still save fresh settings at exit.
    settingsFile().replaceWithText ("<<<");

    kelvotest::ChildProgram program;
    ASSERT_TRUE (start (program, noDevice()));
    ASSERT_NE (waitForWindow (program), 0u) << program.describeEnd() << "\n" << output();

    program.sendSignal (SIGTERM);
    ASSERT_TRUE (program.waitForExit (10000));
    EXPECT_EQ (program.getExitCode(), 0) << program.describeEnd() << "\n" << output();

    EXPECT_EQ (keptFile().loadFileAsString(), "<<<");
    EXPECT_TRUE (logFile().loadFileAsString().contains ("Could not read the settings file. It was kept as " + keptFile().getFullPathName()))
        << logFile().loadFileAsString();
    EXPECT_TRUE (readSettings (settingsFile()).containsKey ("windowX")) << settingsFile().loadFileAsString();
}

TEST_F (ProgramTest, TwoInstancesRunSideBySide)
{
    kelvotest::ChildProgram first, second;
    // Each instance writes its output to its own file, so failures show which one misbehaved.
    ASSERT_TRUE (start (first, noDevice(), "first.txt"));
    ASSERT_TRUE (start (second, noDevice(), "second.txt"));
    const auto started = juce::Time::getMillisecondCounter();

    EXPECT_NE (waitForWindow (first), 0u) << first.describeEnd() << "\n" << output ("first.txt");
    EXPECT_NE (waitForWindow (second), 0u) << second.describeEnd() << "\n" << output ("second.txt");
    // Both must stay up for 3 s from the start, not just show a window, before they are ended
    // together.
    while (juce::Time::getMillisecondCounter() - started < 3000)
        kelvotest::pumpFor (100);

    EXPECT_TRUE (first.isRunning()) << first.describeEnd();
    EXPECT_TRUE (second.isRunning()) << second.describeEnd();

    first.sendSignal (SIGTERM);
    second.sendSignal (SIGTERM);
    ASSERT_TRUE (first.waitForExit (10000));
    ASSERT_TRUE (second.waitForExit (10000));
    EXPECT_EQ (first.getExitCode(), 0) << first.describeEnd() << "\n" << output ("first.txt");
    EXPECT_EQ (second.getExitCode(), 0) << second.describeEnd() << "\n" << output ("second.txt");
}

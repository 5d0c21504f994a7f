// scripts/xvfb.sh, which every window test runs under (the whole suite, and each case
// that needs a display of its own): the command's status comes back, and the server
// it started is gone when the script returns.

#include "support/BuildPaths.h"
#include "support/ScopedEnvironmentVariable.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>

// Its own namespace: the test programs compile their sources in batches.
namespace virtual_display_tests
{

namespace
{
    // The script takes well under a second; one that waits for a server that never ends
    // never returns.
    constexpr int scriptLimitMs = 30000;

    struct Folder
    {
        explicit Folder (const juce::String& name)
            : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getNonexistentChildFile (name, {}, false))
        {
            dir.createDirectory();
        }
        ~Folder() { dir.deleteRecursively(); }
        juce::File dir;
    };

    struct Run
    {
        bool finished = false;
        int exitCode = -1;
        juce::String output;
    };

    Run runScript (const juce::StringArray& args)
    {
        juce::StringArray command { "bash", juce::File (kelvotest::build::sourceDir).getChildFile ("scripts/xvfb.sh").getFullPathName() };
        command.addArray (args);

        juce::ChildProcess child;
        Run run;
        if (! child.start (command))
            return run;

        run.finished = child.waitForProcessToFinish (scriptLimitMs);
        if (! run.finished)
        {
            child.kill();
            return run;
        }
        run.output = child.readAllProcessOutput();
        run.exitCode = (int) child.getExitCode();
        return run;
    }

    bool processExists (int pid)
    {
        return ::kill (pid, 0) == 0 || errno != ESRCH;
    }
}

TEST (VirtualDisplay, RunsTheCommandOnAFreshDisplayAndLeavesNothingBehind)
{
    struct Case { const char* folderName; int status; };
    const Case cases[] = { { "kelvo-display", 0 }, { "kelvo display with spaces", 3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folderName);
        Folder tmp (c.folderName);
        kelvotest::ScopedEnvironmentVariable tmpdir ("TMPDIR", tmp.dir.getFullPathName().toStdString());

        const auto run = runScript ({ "sh", "-c", "echo \"on $DISPLAY\"; test -S /tmp/.X11-unix/X${DISPLAY#:} || echo unreachable; exit "
                                                      + juce::String (c.status) });
        ASSERT_TRUE (run.finished);
        EXPECT_EQ (run.exitCode, c.status) << run.output;
        EXPECT_FALSE (run.output.contains ("unreachable")) << run.output;

        const auto display = run.output.fromFirstOccurrenceOf ("on :", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
        ASSERT_TRUE (display.containsOnly ("0123456789") && display.isNotEmpty()) << run.output;

        // A server that ended as asked removes its lock; one killed leaves it.
        EXPECT_FALSE (juce::File ("/tmp/.X" + display + "-lock").exists()) << display;
        EXPECT_EQ (tmp.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

// Xvfb only notes a SIGTERM and acts on it when it next wakes, so one that lands just
// as it goes to sleep is seen only at its next timer, minutes later. The stand-in
// behaves like such a server: it ends at the second SIGTERM, never at the first.
TEST (VirtualDisplay, AServerThatMissesTheFirstStopSignalIsAskedAgain)
{
    Folder bin ("kelvo-fake-xvfb");
    const auto pidFile = bin.dir.getChildFile ("pid");
    const auto fake = bin.dir.getChildFile ("Xvfb");
    ASSERT_TRUE (fake.replaceWithText (
        "#!/usr/bin/env bash\n"
        "terms=0\n"
        "trap 'terms=$((terms + 1))' TERM\n"
        "while [ $# -gt 0 ]; do [ \"$1\" = -displayfd ] && fd=$2; shift; done\n"
        "echo $$ > '" + pidFile.getFullPathName() + "'\n"
        "echo 97 >&\"$fd\"\n"
        "eval \"exec $fd>&-\"\n"
        "while [ \"$terms\" -lt 2 ]; do sleep 0.05; done\n", false, false, "\n"));
    ASSERT_TRUE (fake.setExecutePermission (true));

    kelvotest::ScopedEnvironmentVariable path ("PATH", (bin.dir.getFullPathName() + ":" + juce::String (std::getenv ("PATH"))).toStdString());
    const auto run = runScript ({ "sh", "-c", "exit 5" });

    const int pid = pidFile.loadFileAsString().trim().getIntValue();
    if (pid > 0 && ! run.finished)
        ::kill (pid, SIGKILL);

    ASSERT_TRUE (run.finished) << "the script still waits for a server that missed its stop signal";
    EXPECT_EQ (run.exitCode, 5) << run.output;
    ASSERT_GT (pid, 0);
    EXPECT_FALSE (processExists (pid));
}

TEST (VirtualDisplay, AServerThatCannotStartIsReportedAndTheCommandNeverRuns)
{
    Folder tmp ("kelvo-display-fails");
    const auto marker = tmp.dir.getChildFile ("ran");

    const auto run = runScript ({ "-s", "-screen 0 1280x1024x24 -no-such-option", "touch", marker.getFullPathName() });
    ASSERT_TRUE (run.finished);
    EXPECT_NE (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("Xvfb did not start")) << run.output;
    EXPECT_TRUE (run.output.contains ("-no-such-option")) << "the server's own complaint is shown";
    EXPECT_FALSE (marker.exists());
}

} // namespace virtual_display_tests

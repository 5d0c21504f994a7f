#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <map>

namespace
{
    const juce::File binaryDir (KELVO_TEST_BINARY_DIR);

    /** The standard output and error of a command run to its end, or why it failed. */
    struct Run { bool ok = false; juce::String output; };

    Run run (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        if (! process.start (command))
            return { false, "could not start " + command.joinIntoString (" ") };
        auto output = process.readAllProcessOutput();
        return { process.getExitCode() == 0, output };
    }

    /** The steps a dry run of the build tree would take, one per line; ninja's check of
        the configure-time globs is always on the list and is left out. */
    juce::StringArray pendingSteps (const juce::String& dryRunOutput)
    {
        juce::StringArray steps;
        for (const auto& line : juce::StringArray::fromLines (dryRunOutput))
            if (line.startsWith ("[") && ! line.contains ("Re-checking globbed directories")
                                      && ! line.contains ("Re-running CMake"))
                steps.add (line);
        return steps;
    }
}

// Starting the program from a clone configures and builds every time; with nothing
// changed that must cost nothing, so configuring must not rewrite a file that anything
// is built from. Run after the whole tree was built, as the test script does.
TEST (BuildTree, ConfiguringAgainLeavesEveryOutputUpToDate)
{
    if (juce::String (KELVO_TEST_GENERATOR) != "Ninja")
        GTEST_SKIP() << "the check asks ninja for a dry run";

    // Files written at configure time that sources or build steps depend on.
    const char* const generated[] = {
        "generated/KelvoBuildInfo.h",
        "vst2sdk/pluginterfaces/vst2.x/aeffect.h",
        "vst2sdk/pluginterfaces/vst2.x/aeffectx.h",
        "juce_binarydata_WmkEmbedded/JuceLibraryCode/input_file_list",
        "juce_binarydata_KelvoBinaryData/JuceLibraryCode/input_file_list",
    };
    std::map<juce::String, juce::int64> before;
    for (auto* name : generated)
    {
        const auto file = binaryDir.getChildFile (name);
        ASSERT_TRUE (file.existsAsFile()) << name;
        before[name] = file.getLastModificationTime().toMilliseconds();
    }

    // Keeps the tree's cached options: nothing is passed but the folder.
    const auto configure = run ({ KELVO_TEST_CMAKE_COMMAND, binaryDir.getFullPathName() });
    ASSERT_TRUE (configure.ok) << configure.output;

    for (auto* name : generated)
        EXPECT_EQ (binaryDir.getChildFile (name).getLastModificationTime().toMilliseconds(), before[name]) << name << " was rewritten";

    const auto dryRun = run ({ KELVO_TEST_MAKE_PROGRAM, "-n", "-C", binaryDir.getFullPathName() });
    ASSERT_TRUE (dryRun.ok) << dryRun.output;
    EXPECT_EQ (pendingSteps (dryRun.output).joinIntoString ("\n"), "")
        << "a build after configuring again would run these steps (or the tree was not fully built)";
}

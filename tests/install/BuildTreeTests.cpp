#include "support/BuildPaths.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <map>

namespace
{
    const juce::File binaryDir (kelvotest::build::binaryDir);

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

    /** The steps a build of the tree would take now, one per line. The dry run reads the
        tree's build.ninja through another file name: under its own name ninja would first
        "regenerate" it (the glob check is always due), and a dry run stops there. */
    juce::String pendingSteps()
    {
        const juce::TemporaryFile manifest (".ninja");
        if (! manifest.getFile().replaceWithText ("include build.ninja\n"))
            return "could not write " + manifest.getFile().getFullPathName();

        const auto dryRun = run ({ KELVO_TEST_MAKE_PROGRAM, "-n", "-C", binaryDir.getFullPathName(),
                                   "-f", manifest.getFile().getFullPathName() });
        if (! dryRun.ok)
            return dryRun.output;

        juce::StringArray steps;
        for (const auto& line : juce::StringArray::fromLines (dryRun.output))
            if (line.startsWith ("["))
                steps.add (line);
        return steps.joinIntoString ("\n");
    }
}

// Starting the program from a clone configures and builds every time; with nothing
// changed that must cost nothing, so configuring again must not rewrite a file that
// anything is built from. The first configure catches the tree up with the sources (a
// commit since the last build changes the build information); the second must add no
// work to what a build would do then.
TEST (BuildTree, ConfiguringAgainAddsNoWork)
{
    if (juce::String (KELVO_TEST_GENERATOR) != "Ninja")
        GTEST_SKIP() << "the check asks ninja for a dry run";

    // Keeps the tree's cached options: nothing is passed but the folder.
    const juce::StringArray configure { KELVO_TEST_CMAKE_COMMAND, binaryDir.getFullPathName() };

    const auto first = run (configure);
    ASSERT_TRUE (first.ok) << first.output;

    // Files written at configure time that sources or build steps depend on.
    const char* const generated[] = {
        "generated/KelvoBuildInfo.h",
        "vst2sdk/pluginterfaces/vst2.x/aeffect.h",
        "vst2sdk/pluginterfaces/vst2.x/aeffectx.h",
        "juce_binarydata_WmkEmbedded/JuceLibraryCode/input_file_list",
        "juce_binarydata_KelvoBinaryData/JuceLibraryCode/input_file_list",
        "Kelvo_batches/batch_1.cpp",
    };
    std::map<juce::String, juce::int64> before;
    for (auto* name : generated)
    {
        const auto file = binaryDir.getChildFile (name);
        ASSERT_TRUE (file.existsAsFile()) << name;
        before[name] = file.getLastModificationTime().toMilliseconds();
    }
    const auto pendingBefore = pendingSteps();

    const auto second = run (configure);
    ASSERT_TRUE (second.ok) << second.output;

    for (auto* name : generated)
        EXPECT_EQ (binaryDir.getChildFile (name).getLastModificationTime().toMilliseconds(), before[name]) << name << " was rewritten";

    EXPECT_EQ (pendingSteps(), pendingBefore) << "configuring again added build steps";
}

// A clone at another path reuses the compiler cache only if no object's compile command
// names where the tree is: include paths are made relative by the cache, definitions are
// not. The tree's paths come from the one generated source instead.
TEST (BuildTree, NoCompileDefinitionNamesTheTreesLocation)
{
    const auto database = binaryDir.getChildFile ("compile_commands.json");
    ASSERT_TRUE (database.existsAsFile());
    const auto commands = juce::JSON::parse (database);
    ASSERT_TRUE (commands.isArray());
    ASSERT_GT (commands.size(), 100);

    const juce::StringArray locations { kelvotest::build::sourceDir, kelvotest::build::binaryDir };
    for (const auto& entry : *commands.getArray())
    {
        juce::StringArray arguments;
        arguments.addTokens (entry["command"].toString(), " ", "\"");
        for (const auto& argument : arguments)
        {
            if (! argument.startsWith ("-D"))
                continue;
            for (const auto& location : locations)
            {
                EXPECT_FALSE (argument.contains (location)) << argument << " compiling " << entry["file"].toString();
            }
        }
    }
}

// Sources the build writes are compiled like the tree's own: one that names where the
// tree is (a batch including its sources by absolute path, say) gives every clone its own
// cache keys and debug information that points into another clone. The paths file is
// the one source that must name them.
TEST (BuildTree, NoGeneratedSourceNamesTheTreesLocation)
{
    const auto database = binaryDir.getChildFile ("compile_commands.json");
    const auto commands = juce::JSON::parse (database);
    ASSERT_TRUE (commands.isArray()) << database.getFullPathName();

    const juce::StringArray locations { kelvotest::build::sourceDir, kelvotest::build::binaryDir };
    int generated = 0;
    for (const auto& entry : *commands.getArray())
    {
        const juce::File source (entry["file"].toString());
        if (! source.isAChildOf (binaryDir) || source.getFileName() == "kelvo_build_paths.cpp")
            continue;
        ++generated;
        const auto text = source.loadFileAsString();
        for (const auto& location : locations)
        {
            EXPECT_FALSE (text.contains (location)) << source.getFullPathName() << " names " << location;
        }
    }
    EXPECT_GT (generated, 0) << "no source compiled from the build tree: the product's batches are gone";
}

namespace
{
    /** A scratch project that batches the product's source list as the tree does: the
        same relative names under corelib/ and source/, as empty files, so that only the
        batching is configured and nothing is compiled. */
    struct ScratchProduct
    {
        ScratchProduct()
        {
            root.createDirectory();
            const juce::File tree (kelvotest::build::sourceDir);
            for (const auto* folder : { "corelib", "source" })
                for (const auto& file : tree.getChildFile (folder).findChildFiles (juce::File::findFiles, true, "*.cpp"))
                    add (file.getRelativePathFrom (tree));

            root.getChildFile ("CMakeLists.txt").replaceWithText (juce::String (
                "cmake_minimum_required(VERSION 3.22)\n"
                "project(ScratchProduct LANGUAGES NONE)\n"
                "include(\"") + tree.getChildFile ("cmake/KelvoHelpers.cmake").getFullPathName() + "\")\n"
                "file(GLOB_RECURSE sources \"${CMAKE_SOURCE_DIR}/corelib/*.cpp\" \"${CMAKE_SOURCE_DIR}/source/*.cpp\")\n"
                "list(FILTER sources EXCLUDE REGEX \"/source/fftconvolver/\")\n"
                "add_custom_target(Kelvo SOURCES ${sources})\n"
                "kelvo_unity_build(Kelvo corelib source)\n"
                "set_source_files_properties(\"${CMAKE_SOURCE_DIR}/corelib/wmk_core/utils/ProductInfo.cpp\" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)\n");
        }

        ~ScratchProduct()  { root.deleteRecursively(); }

        bool add (const juce::String& relative)
        {
            const auto file = root.getChildFile (relative);
            return file.getParentDirectory().createDirectory() && file.create();
        }

        bool remove (const juce::String& relative)  { return root.getChildFile (relative).deleteFile(); }

        Run configure() const
        {
            return run ({ KELVO_TEST_CMAKE_COMMAND, "-S", root.getFullPathName(), "-B", root.getChildFile ("build").getFullPathName(),
                          "-G", KELVO_TEST_GENERATOR, "-DCMAKE_MAKE_PROGRAM=" KELVO_TEST_MAKE_PROGRAM });
        }

        /** Every batch file written so far, with its text and when it was written. */
        std::map<juce::String, std::pair<juce::String, juce::int64>> batches() const
        {
            std::map<juce::String, std::pair<juce::String, juce::int64>> result;
            for (const auto& file : root.getChildFile ("build/Kelvo_batches").findChildFiles (juce::File::findFiles, false, "*.cpp"))
                result[file.getFileName()] = { file.loadFileAsString(), file.getLastModificationTime().toMilliseconds() };
            return result;
        }

        const juce::File root { juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kelvo-batches", "") };
    };
}

// The compiler cache keeps an object as long as its batch file reads the same: a source
// added to or removed from the product must leave every batch but its own untouched,
// wherever it sits in the list.
TEST (BuildTree, AddingOrRemovingOneProductSourceRewritesOnlyItsOwnBatch)
{
    ScratchProduct product;
    const auto first = product.configure();
    ASSERT_TRUE (first.ok) << first.output;
    const auto initial = product.batches();
    ASSERT_GT (initial.size(), 4u) << "the product is no longer batched";

    struct Change { const char* source; bool added; };
    const Change changes[] = {
        { "corelib/wmk_core/AAAFirstOfAll.cpp", true },      // before every other source
        { "source/kelvo/Added.cpp", true },
        { "source/zzz/LastOfAll.cpp", true },                // in a folder of its own, after all
        { "corelib/wmk_core/messages/MessageRouter.cpp", false },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.source);
        const juce::String name (change.source);
        ASSERT_TRUE (change.added || product.root.getChildFile (name).existsAsFile()) << "pick another product source to remove";

        const auto before = product.batches();
        ASSERT_TRUE (change.added ? product.add (name) : product.remove (name));
        const auto again = product.configure();
        ASSERT_TRUE (again.ok) << again.output;
        const auto after = product.batches();

        juce::StringArray rewritten;
        for (const auto& [file, written] : after)
        {
            const auto old = before.find (file);
            if (old == before.end() || old->second != written)
                rewritten.add (file);
        }
        // A removal that empties its batch leaves the old file unused rather than rewritten.
        ASSERT_LE (rewritten.size(), 1) << rewritten.joinIntoString (" ");
        ASSERT_TRUE (! change.added || rewritten.size() == 1) << "the added source is in no batch";
        if (! rewritten.isEmpty())
        {
            const auto& text = after.at (rewritten[0]).first;
            EXPECT_EQ (text.contains (name.fromLastOccurrenceOf ("/", false, false) + "\""), change.added) << text;
        }

        // Put back, so that each change starts from the product as it is.
        ASSERT_TRUE (change.added ? product.remove (name) : product.add (name));
        ASSERT_TRUE (product.configure().ok);
    }
}

#include "support/BuildPaths.h"
#include "support/ScopedEnvironmentVariable.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <set>

// Its own namespace: the test programs compile their sources in batches.
namespace install_tests
{

namespace
{
    // The eight libraries are staged once the streaming library is part of the build.
    constexpr bool streamlibBuilt = KELVO_TEST_STREAMLIB_BUILT != 0;

    const juce::StringArray streamingLibraries { "libbass.so",     "libbassopus.so", "libbassalac.so",
                                                 "libbassdsd.so",  "libbassflac.so", "libbasshls.so",
                                                 "libbasswma.so",  "libbasswv.so" };

    const juce::StringArray factoryImpulses { "Gramophone Horn.wav", "Tape Echo Room.wav",
                                              "Telephone Line.wav",  "Valve Radio.wav" };

    // Every file below root, as paths relative to it.
    std::set<juce::String> filesBelow (const juce::File& root)
    {
        std::set<juce::String> result;
        for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFiles))
            result.insert (entry.getFile().getRelativePathFrom (root));
        return result;
    }

    const juce::StringArray iconSizes { "128", "256", "512" };

    /** The value of key in a desktop entry's text, or empty. */
    juce::String desktopValue (const juce::String& entry, const juce::String& key)
    {
        for (const auto& line : juce::StringArray::fromLines (entry))
            if (line.startsWith (key + "="))
                return line.fromFirstOccurrenceOf ("=", false, false);
        return {};
    }

    /** desktop-file-validate's complaints, or empty when it accepts the file. */
    juce::String validateDesktopEntry (const juce::File& file)
    {
        juce::ChildProcess validator;
        if (! validator.start (juce::StringArray { "desktop-file-validate", file.getFullPathName() }))
            return "desktop-file-validate is missing: run scripts/setup.sh";
        const auto output = validator.readAllProcessOutput();
        return validator.getExitCode() == 0 ? output.trim() : "exit code " + juce::String (validator.getExitCode()) + ": " + output;
    }

    struct TempFolder
    {
        juce::File dir = juce::File::createTempFile ("kelvo-install");
        TempFolder()  { dir.createDirectory(); }
        ~TempFolder() { dir.deleteRecursively(); }
    };
}

TEST (Install, StagingFolderHoldsTheInstallationLayout)
{
    const juce::File staging (kelvotest::build::stagingDir);
    ASSERT_TRUE (staging.isDirectory()) << staging.getFullPathName();

    for (const auto& name : factoryImpulses)
        EXPECT_TRUE (staging.getChildFile ("Library/Impulses").getChildFile (name).existsAsFile()) << name;

    if (streamlibBuilt)
    {
        for (const auto& name : streamingLibraries)
            EXPECT_TRUE (staging.getChildFile (name).existsAsFile()) << name;
    }
}

TEST (Install, DestdirInstallPutsEveryFileWhereHostsLook)
{
    TempFolder dest;
    const auto destdir = dest.dir.getFullPathName();

    juce::ChildProcess install;
    juce::StringArray command { KELVO_TEST_CMAKE_COMMAND, "--install", kelvotest::build::binaryDir };
    juce::String output;
    {
        kelvotest::ScopedEnvironmentVariable destdirVariable ("DESTDIR", destdir.toStdString());
        ASSERT_STREQ (std::getenv ("DESTDIR"), destdir.toRawUTF8());
        ASSERT_TRUE (install.start (command));
        output = install.readAllProcessOutput();
    }
    ASSERT_EQ (install.getExitCode(), 0u) << output;

    // The configured destinations, below DESTDIR: relative to it, without the leading "/".
    auto below = [] (const char* destination) { return juce::String (destination).trimCharactersAtStart ("/") + "/"; };
    const auto vst3 = below (KELVO_TEST_VST3_DEST) + "Kelvo.vst3/", vst = below (KELVO_TEST_VST_DEST),
               bin = below (KELVO_TEST_BIN_DEST), shared = below (KELVO_TEST_SHARED_DEST),
               desktop = below (KELVO_TEST_DESKTOP_DEST), icons = below (KELVO_TEST_ICONS_DEST);

    std::set<juce::String> expected {
        vst3 + "Contents/x86_64-linux/Kelvo.so",
        vst + "Kelvo.so",
        bin + "Kelvo",
        desktop + "kelvo.desktop",
    };
    for (const auto& size : iconSizes)
        expected.insert (icons + size + "x" + size + "/apps/kelvo.png");
    for (const auto& name : factoryImpulses)
        expected.insert (shared + "Library/Impulses/" + name);
    if (streamlibBuilt)
    {
        for (const auto& name : streamingLibraries)
            expected.insert (shared + name);
    }

    const auto installed = filesBelow (dest.dir);
    for (const auto& path : expected)
        EXPECT_EQ (installed.count (path), 1u) << "missing " << path;

    // Nothing may land outside the configured destinations.
    for (const auto& path : installed)
        EXPECT_TRUE (path.startsWith (vst3) || path.startsWith (vst) || path.startsWith (bin) || path.startsWith (shared)
                     || path.startsWith (desktop) || path.startsWith (icons))
            << "unexpected " << path;

    EXPECT_EQ (access (dest.dir.getChildFile (bin + "Kelvo").getFullPathName().toRawUTF8(), X_OK), 0);

    // The menu entry starts the installed program (not the DESTDIR copy) with its icon.
    const auto entryFile = dest.dir.getChildFile (desktop + "kelvo.desktop");
    const auto entry = entryFile.loadFileAsString();
    EXPECT_EQ (validateDesktopEntry (entryFile), "");
    const auto program = juce::String (KELVO_TEST_BIN_DEST) + "/Kelvo";
    EXPECT_EQ (desktopValue (entry, "Exec"), KELVO_TEST_USER_INSTALL ? "env KELVO_INSTALL_DIR=" KELVO_TEST_SHARED_DEST " " + program : program);
    EXPECT_EQ (desktopValue (entry, "Icon"), "kelvo");
    EXPECT_EQ (desktopValue (entry, "StartupWMClass"), "Kelvo");

    for (const auto& size : iconSizes)
    {
        const auto icon = juce::ImageFileFormat::loadFrom (dest.dir.getChildFile (icons + size + "x" + size + "/apps/kelvo.png"));
        EXPECT_EQ (icon.getWidth(), size.getIntValue()) << size;
        EXPECT_EQ (icon.getHeight(), size.getIntValue()) << size;
    }
}

// A menu entry never reads ~/.profile, so a user install names its shared folder in
// the entry, and paths with spaces stay one argument each.
TEST (Install, AUserInstallsMenuEntryNamesItsSharedFolder)
{
    TempFolder dest;
    const auto entryFile = dest.dir.getChildFile ("kelvo.desktop");
    const juce::String home ("/home/a user");

    juce::ChildProcess generate;
    ASSERT_TRUE (generate.start (juce::StringArray { KELVO_TEST_CMAKE_COMMAND,
                                                     "-DKELVO_DESKTOP_OUTPUT=" + entryFile.getFullPathName(),
                                                     "-DKELVO_DESKTOP_PROGRAM=" + home + "/.local/bin/Kelvo",
                                                     "-DKELVO_DESKTOP_INSTALL_DIR=" + home + "/.local/share/Wembrik/Kelvo",
                                                     "-P", juce::String (kelvotest::build::sourceDir) + "/cmake/KelvoDesktopEntry.cmake" }));
    const auto output = generate.readAllProcessOutput();
    ASSERT_EQ (generate.getExitCode(), 0u) << output;

    const auto entry = entryFile.loadFileAsString();
    EXPECT_EQ (desktopValue (entry, "Exec"),
               "env \"KELVO_INSTALL_DIR=/home/a user/.local/share/Wembrik/Kelvo\" \"/home/a user/.local/bin/Kelvo\"");
    EXPECT_EQ (validateDesktopEntry (entryFile), "");
}

}  // namespace install_tests

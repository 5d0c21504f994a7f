#include "support/ScopedEnvironmentVariable.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <set>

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

    struct TempFolder
    {
        juce::File dir = juce::File::createTempFile ("kelvo-install");
        TempFolder()  { dir.createDirectory(); }
        ~TempFolder() { dir.deleteRecursively(); }
    };
}

TEST (Install, StagingFolderHoldsTheInstallationLayout)
{
    const juce::File staging (KELVO_TEST_STAGING_DIR);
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
    juce::StringArray command { KELVO_TEST_CMAKE_COMMAND, "--install", KELVO_TEST_BINARY_DIR };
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
               bin = below (KELVO_TEST_BIN_DEST), shared = below (KELVO_TEST_SHARED_DEST);

    std::set<juce::String> expected {
        vst3 + "Contents/x86_64-linux/Kelvo.so",
        vst + "Kelvo.so",
        bin + "Kelvo",
    };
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

    // Nothing may land outside the four destinations.
    for (const auto& path : installed)
        EXPECT_TRUE (path.startsWith (vst3) || path.startsWith (vst) || path.startsWith (bin) || path.startsWith (shared))
            << "unexpected " << path;

    EXPECT_EQ (access (dest.dir.getChildFile (bin + "Kelvo").getFullPathName().toRawUTF8(), X_OK), 0);
}

/*
 * Points HOME and KELVO_INSTALL_DIR at a fresh /tmp directory while a TempHome lives. The HOME
 * seen at first use is remembered, so that running with the real home can be refused.
 */
#include "support/TempHome.h"

#include <cstdio>
#include <cstdlib>

namespace kelvotest
{

namespace
{
    // present separates an unset variable from an empty one.
    juce::String readEnv (const char* name, bool& present)
    {
        const char* v = std::getenv (name);
        present = v != nullptr;
        return present ? juce::String::fromUTF8 (v) : juce::String();
    }

    const juce::String& realHomeAtStartup()
    {
        static const juce::String real = [] { bool p; return readEnv ("HOME", p); }();
        return real;
    }
}

juce::String TempHome::getRealHome() { return realHomeAtStartup(); }

void TempHome::abortIfRealHome()
{
    const char* now = std::getenv ("HOME");
    // An unset HOME also aborts.
    if (now == nullptr || juce::String (now) == realHomeAtStartup())
    {
        std::fprintf (stderr, "tests refuse to run with the real HOME\n");
        std::abort();
    }
}

TempHome::TempHome()
{
    // Captures the real HOME before this constructor replaces it.
    realHomeAtStartup();
    bool hadHome = false;
    oldHome = readEnv ("HOME", hadHome);
    oldInstall = readEnv ("KELVO_INSTALL_DIR", hadInstall);

    // mkdtemp replaces the XXXXXX in place and creates the directory.
    char pattern[] = "/tmp/kelvo-home-XXXXXX";
    const char* made = mkdtemp (pattern);
    jassert (made != nullptr);
    home = juce::File (juce::String (made != nullptr ? made : "/tmp/kelvo-home-fallback"));
    home.createDirectory();
    getInstallDir().createDirectory();

    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("KELVO_INSTALL_DIR", getInstallDir().getFullPathName().toRawUTF8(), 1);
}

TempHome::~TempHome()
{
    setenv ("HOME", oldHome.toRawUTF8(), 1);
    if (hadInstall)
        setenv ("KELVO_INSTALL_DIR", oldInstall.toRawUTF8(), 1);
    else
        unsetenv ("KELVO_INSTALL_DIR");

    home.deleteRecursively();
}

ProgramHome::ProgramHome (const char* fallbackInstallDir)
{
    // Read before the temporary HOME replaces it.
    const char* install = std::getenv ("KELVO_INSTALL_DIR");
    // An empty variable counts as unset.
    const juce::String installDir (install != nullptr && *install != 0 ? install : fallbackInstallDir);

    unsetenv ("XDG_DATA_HOME");
    unsetenv ("XDG_CONFIG_HOME");

    home = std::make_unique<TempHome>();
    // Checked after the temporary HOME is installed; the line below then replaces TempHome's
    // install folder with the real installation.
    TempHome::abortIfRealHome();
    setenv ("KELVO_INSTALL_DIR", installDir.toRawUTF8(), 1);
}

} // namespace kelvotest

#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kelvotest
{

/** A fresh temporary HOME, with KELVO_INSTALL_DIR at <tmp>/install.

    While it lives, JUCE's special folders (documents, application data) resolve
    below it. Destruction restores both variables and deletes the folder.
*/
class TempHome
{
public:
    TempHome();
    ~TempHome();

    juce::File getHome() const           { return home; }
    juce::File getInstallDir() const     { return home.getChildFile ("install"); }

    /** The real home captured before any TempHome was installed. */
    static juce::String getRealHome();

    /** Ends the process when HOME is unset or still the real home: tests must never
        write into the user's own folders. */
    static void abortIfRealHome();

private:
    juce::File home;
    juce::String oldHome, oldInstall;
    bool hadInstall = false;

    JUCE_DECLARE_NON_COPYABLE (TempHome)
};

/** A whole program's temporary HOME (a benchmark, the screenshot program), with
    KELVO_INSTALL_DIR at a real installation: the one the environment names, else
    fallbackInstallDir. The XDG folders are unset first, since GLib reads them once per
    process and must follow the temporary HOME. Refuses to run with the real HOME.
*/
class ProgramHome
{
public:
    explicit ProgramHome (const char* fallbackInstallDir);

    juce::File getHome() const  { return home->getHome(); }

private:
    std::unique_ptr<TempHome> home;

    JUCE_DECLARE_NON_COPYABLE (ProgramHome)
};

} // namespace kelvotest

#pragma once

#include "support/BuildPaths.h"
#include "support/ScopedEnvironmentVariable.h"

#include <juce_core/juce_core.h>

#include <memory>

#include <unistd.h>

namespace kelvotest
{

/** The scriptable fake streaming library linked into a folder as "libbass.so" and opened
    from there, so it is the same module the product's binding opens from that folder.
*/
class FakeStreamingLibrary
{
public:
    explicit FakeStreamingLibrary (const juce::File& folder)
    {
        const juce::File library (juce::String (kelvotest::build::fakeBassDir) + "/libfakebass.so");
        const auto link = folder.getChildFile ("libbass.so");

        if (! library.existsAsFile())
            problem = "no fake library at " + library.getFullPathName();
        else if (symlink (library.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) != 0)
            problem = "cannot link " + link.getFullPathName();
        else if (! module.open (link.getFullPathName()))
            problem = "cannot open " + link.getFullPathName();
        else
        {
            controlFunction = reinterpret_cast<int (*) (const char*)> (module.getFunction ("FakeBass_Control"));
            logFunction = reinterpret_cast<const char* (*)()> (module.getFunction ("FakeBass_Log"));
            if (controlFunction == nullptr || logFunction == nullptr)
                problem = "the fake library lacks its control functions";
        }
    }

    /** Empty when the library is in place and open. */
    const juce::String& getProblem() const noexcept   { return problem; }

    /** Runs a control script ("reset", "key=value" lines); 0 when the fake took it. */
    int control (const juce::String& script) const
    {
        return controlFunction != nullptr ? controlFunction (script.toRawUTF8()) : -1;
    }

    /** Every call logged since the last reset, one a line. */
    juce::String log() const
    {
        return logFunction != nullptr ? juce::String::fromUTF8 (logFunction()) : juce::String();
    }

private:
    juce::String problem;
    juce::DynamicLibrary module;
    int (*controlFunction) (const char*) = nullptr;
    const char* (*logFunction)() = nullptr;
};

/** A temporary installation folder whose libbass.so is the scriptable fake (or nothing),
    set as KELVO_INSTALL_DIR while it lives. Free of the test framework, so benchmarks
    use it too; tests use FakeLibrary, which checks each step.
*/
class FakeInstallation
{
public:
    explicit FakeInstallation (bool present = true)
    {
        folder = juce::File::createTempFile ("kelvo-fake-install");
        folder.createDirectory();
        if (present)
            fake = std::make_unique<FakeStreamingLibrary> (folder);
        installDir = std::make_unique<ScopedEnvironmentVariable> ("KELVO_INSTALL_DIR", folder.getFullPathName().toStdString());
    }

    ~FakeInstallation()
    {
        installDir.reset();
        folder.deleteRecursively();
    }

    const juce::File& getFolder() const noexcept   { return folder; }

    /** Empty when the fake is in place and open; also when the folder was meant to stay empty. */
    juce::String getProblem() const                { return fake != nullptr ? fake->getProblem() : juce::String(); }

    /** Runs a control script; 0 when the fake took it, -1 without a fake. */
    int control (const juce::String& script) const { return fake != nullptr ? fake->control (script) : -1; }

    bool hasFake() const noexcept                  { return fake != nullptr; }

    /** Logged calls, optionally only those containing a text. */
    juce::StringArray calls (const juce::String& containing = {}) const
    {
        juce::StringArray lines;
        if (fake != nullptr)
            lines.addLines (fake->log());
        lines.removeEmptyStrings();
        juce::StringArray result;
        for (auto& l : lines)
            if (containing.isEmpty() || l.contains (containing))
                result.add (l);
        return result;
    }

private:
    juce::File folder;
    std::unique_ptr<FakeStreamingLibrary> fake;
    std::unique_ptr<ScopedEnvironmentVariable> installDir;

    JUCE_DECLARE_NON_COPYABLE (FakeInstallation)
};

} // namespace kelvotest

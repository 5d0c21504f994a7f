#pragma once

// Needs KELVO_FAKEBASS_DIR, the folder the scriptable fake is built into.

#include <juce_core/juce_core.h>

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
        const juce::File library (juce::String (KELVO_FAKEBASS_DIR) + "/libfakebass.so");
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

} // namespace kelvotest

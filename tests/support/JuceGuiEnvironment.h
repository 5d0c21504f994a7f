#pragma once

#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

#include <dlfcn.h>

namespace kelvotest
{

/** Holds the JUCE GUI runtime for the whole run; the test thread is the message thread.
    A message thread that stalls inside a wait fails the running test at the wait's line.
*/
class JuceGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ignoreXErrors();
        setStallReporter ([] (const char* file, int line, const char* description) { ADD_FAILURE_AT (file, line) << description; });
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        juce.reset();
        setStallReporter (nullptr);
    }

private:
    /** ctest runs the GUI test programs side by side on one X server. Asking about the
        focused window fails with BadWindow when that window belonged to a program that
        has just ended, and Xlib's default handler then exits this program mid-test.
        JUCE installs a handler that ignores X errors only in applications, so tests
        install the same one, in the libX11 that JUCE loads. */
    static void ignoreXErrors()
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
            if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                set ([] (void*, void*) { return 0; });
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

} // namespace kelvotest

// Entry point of the plug-in host tests. Before anything is loaded: a temporary HOME,
// and the built streaming library as the installation folder the plug-ins search.

#include "support/BuildPaths.h"
#include "support/JuceGuiEnvironment.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>


// The plug-ins stay loaded with their JUCE singletons until the process ends, so what is
// still held at exit is not a leak; cases that look for leaks ask for a check themselves.
// The runtime's tracking of blocks of run-time-loaded modules' thread-locals guesses
// their extent from the C library's layout, and a block that lands 16 bytes into a page
// gets a range read from the allocator's own bookkeeping, which kills the check. Without
// it the check still scans those blocks: the dynamic loader allocated them, and it takes
// whatever the loader allocated as reachable.
extern "C" const char* __asan_default_options() { return "detect_leaks=1:leak_check_at_exit=0:intercept_tls_get_addr=0"; }

// JUCE 7.0.5's VST 2 hosting (getChildWindow) never frees the child list it asks the X
// server for, once per editor it opens. Unwinding stops in libX11, so the host's leak is
// known by the call that made it.
extern "C" const char* __lsan_default_suppressions() { return "leak:XQueryTree\n"; }

int main (int argc, char** argv)
{
    kelvotest::TempHome home;
    kelvotest::TempHome::abortIfRealHome();

    setenv ("KELVO_INSTALL_DIR", kelvotest::build::streamlibStageDir, 1);
    setenv ("TZ", "UTC", 1);

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new kelvotest::JuceGuiEnvironment());
    return RUN_ALL_TESTS();
}

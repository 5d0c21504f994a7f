// Entry point of the plug-in host tests. Before anything is loaded: a temporary HOME,
// and the built streaming library as the installation folder the plug-ins search.

#include "support/JuceGuiEnvironment.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>


// The plug-ins stay loaded with their JUCE singletons until the process ends; only
// overruns and use-after-free matter here, not what is still held at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main (int argc, char** argv)
{
    kelvotest::TempHome home;
    kelvotest::TempHome::abortIfRealHome();

    setenv ("KELVO_INSTALL_DIR", KELVO_STREAMLIB_STAGE_DIR, 1);
    setenv ("TZ", "UTC", 1);

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new kelvotest::JuceGuiEnvironment());
    return RUN_ALL_TESTS();
}

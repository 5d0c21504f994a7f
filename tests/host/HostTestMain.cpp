// Entry point of the plug-in host tests. Before anything is loaded: a temporary HOME,
// and the built streaming library as the installation folder the plug-ins search.

#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
    /** The host's JUCE runtime; this thread is the host's message thread. */
    class HostJuceEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override    { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { juce.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    };
}

// The plug-ins stay loaded with their JUCE singletons until the process ends; only
// overruns and use-after-free matter here, not what is still held at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main (int argc, char** argv)
{
    const auto realHome = kelvotest::TempHome::getRealHome();
    kelvotest::TempHome home;

    const char* now = std::getenv ("HOME");
    if (now == nullptr || juce::String (now) == realHome)
    {
        std::fprintf (stderr, "tests refuse to run with the real HOME\n");
        std::abort();
    }

    setenv ("KELVO_INSTALL_DIR", KELVO_STREAMLIB_STAGE_DIR, 1);
    setenv ("TZ", "UTC", 1);

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new HostJuceEnvironment());
    return RUN_ALL_TESTS();
}

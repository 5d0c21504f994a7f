// The real binaries while their station's host name never resolves (a name server that
// does not answer): deleting the instance and a host's scan beside it return at once,
// and the lookup that is let go after the instance has gone harms nothing.

#include "HostSupport.h"
#include "PlayingInstance.h"
#include "support/HangingNameLookup.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace
{

using namespace hosttest;
using kelvotest::HangingNameLookup;

// A delete takes well under 0.2 s on an idle machine and under 0.5 s on two cores loaded
// four times over (the host runs under AddressSanitizer): far below the 3.3 s and more
// that a delete waiting for the lookup took. Creating and reading the state wait for
// nothing of the network but take up to a second under that load; a step that waited for
// the lookup would wait as long as the case holds it.
constexpr juce::uint32 boundMs = 1500;
constexpr juce::uint32 createBoundMs = 5000;
constexpr int waitMs = 20000;

juce::String hangingStation()
{
    return "http://" + juce::String (HangingNameLookup::host()) + ":"
           + juce::String (kelvotest::StationDirectoryServer::unusedPort()) + "/x.mp3";
}

template <typename Action>
juce::uint32 millisecondsFor (Action&& action)
{
    const auto started = juce::Time::getMillisecondCounter();
    action();
    return juce::Time::getMillisecondCounter() - started;
}

/** Whether the plug-in's binary (or one inside its bundle) is mapped into the process. */
bool isMapped (const juce::File& file)
{
    std::ifstream maps ("/proc/self/maps");
    const auto path = file.getFullPathName().toStdString();
    for (std::string line; std::getline (maps, line);)
        if (line.find (path) != std::string::npos)
            return true;
    return false;
}

class StationLookupHang : public ::testing::TestWithParam<PluginFile>
{
protected:
    /** An instance prepared on the hanging station, once its lookup is being held. */
    std::unique_ptr<juce::AudioPluginInstance> instanceInALookup (const juce::PluginDescription& description)
    {
        const int before = HangingNameLookup::started();
        auto instance = host.load (description);
        if (instance == nullptr)
            return {};
        instance->prepareToPlay (Host::sampleRate, Host::blockSize);
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return HangingNameLookup::started() > before && HangingNameLookup::held() > 0; }, waitMs))
            << "the station's lookup never began";
        return instance;
    }

    LoopbackDirectory directory { hangingStation(), "Default Hanging" };
    Host host;
};

INSTANTIATE_TEST_SUITE_P (Formats, StationLookupHang, ::testing::Values (vst3File(), vst2File()), formatLabel);

TEST_P (StationLookupHang, DeletingAndScanningReturnAtOnce)
{
    const auto description = host.scan (GetParam());
    ASSERT_NE (description, nullptr);

    HangingNameLookup lookups;

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        auto instance = instanceInALookup (*description);
        ASSERT_NE (instance, nullptr);

        const auto deleteMs = millisecondsFor ([&] { instance->releaseResources(); instance.reset(); });
        EXPECT_LT (deleteMs, boundMs);

        // A scan while the lookup is still held: create, read the state, delete.
        std::unique_ptr<juce::AudioPluginInstance> scanned;
        juce::MemoryBlock state;
        const auto createMs = millisecondsFor ([&] { scanned = host.load (*description); });
        ASSERT_NE (scanned, nullptr);
        const auto readMs = millisecondsFor ([&] { scanned->getStateInformation (state); });
        const auto scanDeleteMs = millisecondsFor ([&] { scanned.reset(); });
        EXPECT_GT (state.getSize(), 0u);
        EXPECT_LT (createMs, createBoundMs);
        EXPECT_LT (readMs, createBoundMs);
        EXPECT_LT (scanDeleteMs, boundMs);

        EXPECT_GT (HangingNameLookup::held(), 0) << "the lookup ended: the case showed nothing";
        std::printf ("[ figure ] %s round %d: delete %u ms; scan: create %u ms, read %u ms, delete %u ms\n",
                     GetParam().formatName, round, deleteMs, createMs, readMs, scanDeleteMs);
    }
}

// The lookups are let go only after every instance, and with them the library's users,
// have gone: whatever was left waiting in them finishes without harm, and the binary
// works as before.
TEST_P (StationLookupHang, ALookupEndingAfterTheInstanceHarmsNothing)
{
    const auto description = host.scan (GetParam());
    ASSERT_NE (description, nullptr);

    {
        HangingNameLookup lookups;
        auto first = instanceInALookup (*description);
        ASSERT_NE (first, nullptr);
        auto second = instanceInALookup (*description);
        ASSERT_NE (second, nullptr);
        EXPECT_LT (millisecondsFor ([&] { first.reset(); second.reset(); }), boundMs);
        kelvotest::pumpFor (200);

        std::printf ("[ figure ] %s: plug-in module %s mapped when the lookups are let go\n",
                     GetParam().formatName, isMapped (GetParam().file) ? "still" : "no longer");
        ASSERT_GT (HangingNameLookup::held(), 0);
    }

    // Every held lookup returns now, failing; the process goes on.
    ASSERT_TRUE (kelvotest::pumpUntil ([] { return HangingNameLookup::held() == 0; }, waitMs));
    kelvotest::pumpFor (300);

    auto again = host.load (*description);
    ASSERT_NE (again, nullptr);
    juce::MemoryBlock state;
    again->getStateInformation (state);
    EXPECT_GT (state.getSize(), 0u);
    EXPECT_LT (millisecondsFor ([&] { again.reset(); }), boundMs);
}

} // namespace

// The standalone program starting with the station of its last run: that station is the
// only connection, and the directory's default is never requested. Real icecast2
// stations behind a relay whose request log shows every connection, the real streaming
// library, and the fake device driving the processor.

#include "StandaloneTestSupport.h"

#include "KelvoAudioProcessor.h"

#include "support/BuildPaths.h"
#include "support/IcecastRelay.h"
#include "support/LoopbackHttpServer.h"
#include "support/ToneStation.h"

using namespace standalonetest;

namespace
{
    constexpr const char* lowMount = "/low.mp3";

    /** The processor state of a last run whose station was this address. */
    juce::String rememberedState (const juce::String& url)
    {
        KelvoAudioProcessor p;
        wmk::ValueTreePath ("/current/other/url[value]", p.getStore().getStore()).resolveCreating().setProperty ("value", url, nullptr);
        wmk::ValueTreePath ("/current/__metadata[name]", p.getStore().getStore()).resolveCreating().setProperty ("name", "Low Tone", nullptr);
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block.toBase64Encoding();
    }
}

TEST_F (StandaloneTest, TheStationOfTheLastRunIsTheOnlyConnectionAtStart)
{
    kelvotest::ScopedEnvironmentVariable installation { "KELVO_INSTALL_DIR", kelvotest::build::streamlibStageDir };

    kelvotest::ToneStation station;
    ASSERT_TRUE (station.start()) << station.getLog();
    auto low = kelvotest::ToneStation::toneSource();
    low.mount = lowMount;
    low.frequency = 440;
    ASSERT_TRUE (station.addStation (low)) << station.getLog();

    kelvotest::LoopbackHttpServer relay;
    for (auto* mount : { kelvotest::ToneStation::mount, lowMount })
        relay.on (mount, kelvotest::icecastRelay (station.getIcecastPort(), mount, "Content-Type: audio/mpeg\r\n"));

    // The directory's default is known at once, from the list cached by the last run.
    station.getDirectory().setBody ("/kelvo/source/list",
        kelvotest::StationDirectoryServer::makePaddedStationList ({ { "Default Tone", "A", relay.url (kelvotest::ToneStation::mount) },
                                                                   { "Low Tone", "A", relay.url (lowMount) } }));
    ASSERT_TRUE (station.writeListAsCache (wmk::getAppDataFolder().getChildFile ("cache.dat"))) << station.getLog();

    auto settings = StandaloneSettings::open (settingsFile());
    settings->setValue (StandaloneSettings::filterStateKey, rememberedState (relay.url (lowMount)));

    {
        KelvoPluginHolder holder (settings.get(), {}, programChannels(), fakeDevices());
        const auto status = [&] { return wembrik (holder).getStore().getStatus(); };

        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return (int) status()["status"] == 1; }, 20000))
            << "status " << status()["status"].toString() << " " << status()["error_text"].toString();
        kelvotest::pumpFor (1500);

        EXPECT_EQ (status()["url"].toString(), juce::String (relay.url (lowMount)));
        EXPECT_EQ ((int) status()["status"], 1);
        EXPECT_EQ (relay.countRequests (lowMount), 1);
        EXPECT_EQ (relay.countRequests (kelvotest::ToneStation::mount), 0) << "the default station was requested";

        for (const auto& line : station.getRequestLines())
            EXPECT_FALSE (line.contains ("/notify/selected?") && line.contains ("tone.mp3")) << line;
    }
}

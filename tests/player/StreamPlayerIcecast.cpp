// The whole road with the real streaming library and a real icecast2 station on loopback.

#include "PlayerTestSupport.h"
#include "support/BuildPaths.h"
#include "support/IcecastFixture.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/StationDirectoryServer.h"
#include "support/ToneFrequency.h"

#include <cmath>

namespace
{
    /** The staged real library as the installation folder while it lives. */
    struct RealLibrary
    {
        // Points KELVO_INSTALL_DIR at the staged real streaming library for as long as the object
        // lives.
        kelvotest::ScopedEnvironmentVariable installDir { "KELVO_INSTALL_DIR", kelvotest::build::streamlibStageDir };
    };

    /** Drives blocks at about real-time pace while the message loop runs, until the
        condition holds or the time is up; hands every output block to the sink. */
    bool playUntil (playertest::PlayerHost& host, const std::function<bool()>& condition, int ms,
                    const std::function<void (const juce::AudioBuffer<float>&)>& sink = {})
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        double played = 0.0;
        while (juce::Time::getMillisecondCounterHiRes() - start < ms)
        {
            const auto& out = host.block (512);
            // Each 512-sample block counts as 512 / 44100 s ≈ 11.6 ms of playing time.
            played += 512.0 / 44100.0 * 1000.0;
            if (sink)
                sink (out);
            if (condition())
                return true;
            // Runs the message loop for as long as playing is ahead of wall time, which keeps the
            // pace near real time. When behind, it pumps for 0 ms and goes straight on.
            const auto ahead = played - (juce::Time::getMillisecondCounterHiRes() - start);
            kelvotest::pumpFor (ahead > 1.0 ? (int) ahead : 0);
        }
        // One last check once time runs out.
        return condition();
    }

    juce::String statusOf (playertest::PlayerHost& host, const char* name) { return host.status (name); }
}

TEST (StreamPlayerIcecast, PlaysATitledStationAndNoticesItsEnd)
{
    RealLibrary library;
    kelvotest::IcecastFixture icecast;
    ASSERT_TRUE (icecast.start()) << icecast.getLog();
    kelvotest::IcecastFixture::Source source;
    source.sampleRate = 48000;
    source.frequency = 1000;
    ASSERT_TRUE (icecast.addSource (source)) << icecast.getLog();

    playertest::PlayerHost host (44100.0, 512);
    // Set before connect so that it applies to the stream about to be opened.
    BassBinding::setBufferStrategy (2);

    juce::StringArray statuses;
    host.player().connect (icecast.url ("/m"));
    // The status right after connect. Later, only a status not already in the list is added, so
    // the expected list is "0,1".
    statuses.add (statusOf (host, "status"));

    // Skip the first second of sound, then count zero crossings over two seconds.
    int soundBlocks = 0, counted = 0;
    kelvotest::ZeroCrossingCounter crossings;
    const bool played = playUntil (host, [&] { return counted >= 2 * 44100; }, 20000, [&] (const juce::AudioBuffer<float>& out)
    {
        // Silent blocks are skipped until the first sound. After that, every block counts, even a
        // quiet one.
        if (out.getMagnitude (0, 0, out.getNumSamples()) < 0.01f && soundBlocks == 0)
            return;
        // 90 blocks × 512 = 46080 samples, about 1.04 s at 44100 Hz: the skipped first second.
        if (++soundBlocks < 90)
            return;
        crossings.add (out.getReadPointer (0), (size_t) out.getNumSamples());
        counted += out.getNumSamples();
    });
    ASSERT_TRUE (played) << icecast.getLog();
    statuses.addIfNotAlreadyThere (statusOf (host, "status"));

    EXPECT_EQ (statuses.joinIntoString (","), "0,1");
    // The status line reported by the icecast server.
    EXPECT_EQ (statusOf (host, "http_status"), "HTTP/1.0 200 OK");
    EXPECT_NEAR (crossings.getCount() / 2.0, 1000.0, 10.0);

    ASSERT_TRUE (icecast.setTitle ("/m", "Don't Stop - X"));
    // A new title must reach meta_data within 8 s of playing.
    EXPECT_TRUE (playUntil (host, [&] { return statusOf (host, "meta_data") == "Don't Stop - X"; }, 8000));

    icecast.stopSource ("/m");
    // Stopping the source must end in the error text "Transmission Ended" and status 2.
    EXPECT_TRUE (playUntil (host, [&] { return statusOf (host, "error_text") == "Transmission Ended"; }, 20000));
    EXPECT_EQ (statusOf (host, "status"), "2");
}

TEST (StreamPlayerIcecast, RefusedAddressesGetTheirTexts)
{
    RealLibrary library;
    playertest::PlayerHost host (44100.0, 512);

    // A port with nothing listening gives "Can not open URL", and a file URL gives "Illegal URL
    // format".
    const std::pair<juce::String, const char*> cases[] = {
        { "http://127.0.0.1:" + juce::String (kelvotest::StationDirectoryServer::unusedPort()) + "/closed", "Can not open URL" },
        { "file:///etc/passwd", "Illegal URL format" },
    };

    for (const auto& [url, text] : cases)
    {
        host.player().connect (url);
        // The same host is reused, and each connect starts over until status 2 is reached.
        EXPECT_TRUE (playUntil (host, [&] { return host.player().getState().getStatus() == 2; }, 10000)) << url;
        EXPECT_EQ (statusOf (host, "error_text"), text) << url;
    }
}

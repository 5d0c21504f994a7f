// Both plug-in binaries in one host process, as a host with both formats installed has
// them: a scan of one format, or an instance of each, beside a playing instance of the
// other. The two binaries share the one streaming library file of the installation;
// every instance must go on playing its station whatever the other binary does.

#include "HostSupport.h"
#include "PlayingInstance.h"
#include "support/IcecastFixture.h"
#include "support/JuceTestEnvironment.h"
#include "support/ToneStation.h"

#include <gtest/gtest.h>

namespace
{

using namespace hosttest;

/** A 48 kHz MP3 tone station on a real icecast2, the default station of a loopback
    directory written before any instance exists. */
class CrossFormatStation
{
public:
    bool start()
    {
        auto tone = kelvotest::ToneStation::toneSource();
        tone.sampleRate = 48000;
        if (! icecast.start() || ! icecast.addSource (tone))
            return false;
        directory = std::make_unique<LoopbackDirectory> (juce::String (icecast.url (tone.mount)), "Default Tone");
        return true;
    }

    /** The failure notices the instances sent to the station directory. */
    juce::StringArray failureNotices() const
    {
        juce::StringArray found;
        for (const auto& line : directory->server.getRequestLines())
            if (line.contains ("/kelvo/source/notify/failure"))
                found.add (line);
        return found;
    }

    kelvotest::IcecastFixture icecast { 330 };
    std::unique_ptr<LoopbackDirectory> directory;
};

PluginFile other (const PluginFile& plugin)   { return isVst3 (plugin) ? vst2File() : vst3File(); }

constexpr int soundTimeoutMs = 40000;
constexpr int blocksPerSecond = (int) (Host::sampleRate / Host::blockSize);

/** Every block of [from, to) sounded; otherwise which block fell silent, and how many did. */
::testing::AssertionResult soundedThroughout (const PlayingInstance& player, int from, int to)
{
    const int quiet = player.firstQuietBlock (from, to);
    if (quiet < 0)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << player.quietBlocks (from, to) << " of " << (to - from)
                                         << " blocks were silent, the first " << (quiet - from)
                                         << " blocks in (peak " << player.getBlock (quiet).peak
                                         << " after " << player.getBlock (juce::jmax (from, quiet - 1)).peak << ")";
}

/** Lets the player run on for the given time; the block count after it. */
int playOn (const PlayingInstance& player, int ms)
{
    kelvotest::pumpFor (ms);
    return player.getBlockCount();
}

std::unique_ptr<PlayingInstance> startPlaying (Host& host, const PluginFile& plugin)
{
    const auto description = host.scan (plugin);
    if (description == nullptr)
        return {};
    auto instance = host.load (*description);
    return instance != nullptr ? std::make_unique<PlayingInstance> (std::move (instance)) : nullptr;
}

class CrossFormatIcecast : public ::testing::TestWithParam<PluginFile>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (station.start()) << station.icecast.getLog();
        player = startPlaying (host, GetParam());
        ASSERT_NE (player, nullptr);
        ASSERT_GE (player->waitForSound (soundTimeoutMs), 0) << "the player never sounded\n" << station.icecast.getLog();
    }

    void TearDown() override
    {
        EXPECT_EQ (station.failureNotices().joinIntoString ("\n"), "") << "a station that never failed was reported";
        player.reset();
    }

    CrossFormatStation station;
    Host host;
    std::unique_ptr<PlayingInstance> player;
};

INSTANTIATE_TEST_SUITE_P (Formats, CrossFormatIcecast, ::testing::Values (vst3File(), vst2File()), formatLabel);

TEST_P (CrossFormatIcecast, ScanningTheOtherFormatNeverSilencesThePlayer)
{
    const int from = player->getBlockCount();
    for (int scan = 0; scan < 3; ++scan)
        ASSERT_TRUE (scanAsAHostDoes (host, other (GetParam())));
    const int scanned = player->getBlockCount();
    const int to = playOn (*player, 3000);

    EXPECT_TRUE (soundedThroughout (*player, from, to));
    RecordProperty ("worst_block_ms_during_scans", juce::String (player->worstMs (from, scanned), 2).toStdString());
}

TEST_P (CrossFormatIcecast, TwentyCreateDeleteCyclesOfTheOtherFormatNeverSilenceThePlayer)
{
    const auto description = host.scan (other (GetParam()));
    ASSERT_NE (description, nullptr);

    const int from = player->getBlockCount();
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        auto instance = host.load (*description);
        ASSERT_NE (instance, nullptr) << "cycle " << cycle;
        instance->prepareToPlay (Host::sampleRate, Host::blockSize);
        instance->releaseResources();
    }
    const int to = playOn (*player, 3000);

    EXPECT_TRUE (soundedThroughout (*player, from, to));
}

TEST_P (CrossFormatIcecast, AnInstanceOfEachFormatPlaysAndEitherCanGoFirst)
{
    // The parameter's instance plays already; the other format joins, and then the
    // one made first is deleted in one round, the one made second in the other.
    for (const bool firstGoesFirst : { true, false })
    {
        SCOPED_TRACE (firstGoesFirst ? "the first instance is deleted first" : "the second instance is deleted first");
        if (player == nullptr)
        {
            player = startPlaying (host, GetParam());
            ASSERT_NE (player, nullptr);
            ASSERT_GE (player->waitForSound (soundTimeoutMs), 0);
        }

        const int joined = player->getBlockCount();
        auto second = startPlaying (host, other (GetParam()));
        ASSERT_NE (second, nullptr);
        ASSERT_GE (second->waitForSound (soundTimeoutMs), 0) << "the second format never sounded";
        EXPECT_TRUE (soundedThroughout (*player, joined, player->getBlockCount()));

        auto& staying = firstGoesFirst ? second : player;
        auto& going = firstGoesFirst ? player : second;
        const int from = staying->getBlockCount();
        going.reset();
        const int to = playOn (*staying, 3000);
        EXPECT_TRUE (soundedThroughout (*staying, from, to));

        if (! firstGoesFirst)
            continue;

        // The second one now plays alone: the next round starts over with the first format.
        second.reset();
    }
}

} // namespace

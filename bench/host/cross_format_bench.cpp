// The longest processBlock of a playing instance while the host makes other instances,
// beside the block period (512 frames at 48 kHz), in one run:
//
//   cross_format_scan    the other binary is scanned (type found, instance made, its name
//                        and parameters read, deleted), as a host's in-process scan does
//   same_format_create   another instance of the player's own binary is made and deleted
//   nothing_else         the player alone for as long, the reference
//
// The built VST3 and VST 2 files are hosted through JUCE's own hosting, each player on
// an audio thread of its own paced to real time, on a 48 kHz MP3 tone station of a real
// icecast2 on loopback. "worst_block_ms" is the longest block of all iterations (each
// iteration is the action and the half second after it), "block_period_ms" the time a
// block may take, "quiet_blocks" the blocks below the tone's level.

#include "HostSupport.h"
#include "PlayingInstance.h"
#include "support/BuildPaths.h"
#include "support/IcecastFixture.h"
#include "support/JuceTestEnvironment.h"
#include "support/TempHome.h"
#include "support/ToneStation.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{

using namespace hosttest;

struct Session
{
    kelvotest::IcecastFixture icecast { 280 };
    std::unique_ptr<LoopbackDirectory> directory;
    std::unique_ptr<Host> host;
};

Session* session = nullptr;

enum class Action { crossFormatScan, sameFormatCreate, nothingElse };

void measure (benchmark::State& state, bool vst3Plays, Action action)
{
    const auto playerFile = vst3Plays ? vst3File() : vst2File();
    auto& host = *session->host;

    const auto description = host.scan (playerFile);
    auto instance = description != nullptr ? host.load (*description) : nullptr;
    if (instance == nullptr)
    {
        state.SkipWithError ("the plug-in could not be loaded");
        return;
    }

    PlayingInstance player (std::move (instance));
    if (player.waitForSound (40000) < 0)
    {
        state.SkipWithError ("the player never sounded");
        return;
    }

    float worst = 0.0f;
    int quiet = 0;
    for (auto _ : state)
    {
        const int from = player.getBlockCount();
        switch (action)
        {
            case Action::crossFormatScan:  scanAsAHostDoes (host, vst3Plays ? vst2File() : vst3File()); break;
            case Action::sameFormatCreate: host.load (*description).reset(); break;
            case Action::nothingElse:      kelvotest::pumpFor (300); break;
        }
        kelvotest::pumpFor (500);
        const int to = player.getBlockCount();
        worst = std::max (worst, player.worstMs (from, to));
        quiet += player.quietBlocks (from, to);
    }

    state.counters["worst_block_ms"] = worst;
    state.counters["block_period_ms"] = PlayingInstance::blockMs;
    state.counters["quiet_blocks"] = quiet;
}

void registerAll()
{
    struct Row { const char* name; bool vst3Plays; Action action; };
    const Row rows[] = {
        { "cross_format_scan/vst3_plays",  true,  Action::crossFormatScan },
        { "cross_format_scan/vst2_plays",  false, Action::crossFormatScan },
        { "same_format_create/vst3_plays", true,  Action::sameFormatCreate },
        { "same_format_create/vst2_plays", false, Action::sameFormatCreate },
        { "nothing_else/vst3_plays",       true,  Action::nothingElse },
        { "nothing_else/vst2_plays",       false, Action::nothingElse },
    };

    for (const auto& row : rows)
        benchmark::RegisterBenchmark (row.name, [row] (benchmark::State& s) { measure (s, row.vst3Plays, row.action); })
            ->Iterations (6)
            ->Unit (benchmark::kMillisecond)
            ->UseRealTime();
}

} // namespace

int main (int argc, char** argv)
{
    kelvotest::TempHome home;
    kelvotest::TempHome::abortIfRealHome();
    setenv ("KELVO_INSTALL_DIR", kelvotest::build::streamlibStageDir, 1);

    benchmark::Initialize (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;

    {
        Session s;
        auto tone = kelvotest::ToneStation::toneSource();
        tone.sampleRate = 48000;
        if (! s.icecast.start() || ! s.icecast.addSource (tone))
        {
            std::fprintf (stderr, "the loopback station did not start:\n%s\n", s.icecast.getLog().c_str());
            return 1;
        }
        s.directory = std::make_unique<LoopbackDirectory> (juce::String (s.icecast.url (tone.mount)), "Default Tone");
        s.host = std::make_unique<Host>();
        session = &s;

        registerAll();
        benchmark::RunSpecifiedBenchmarks();
        session = nullptr;
    }

    benchmark::Shutdown();
    return 0;
}

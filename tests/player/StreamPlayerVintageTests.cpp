#include "PlayerTestSupport.h"

#include "kelvo/KelvoImpulseResponse.h"
#include "support/BuildPaths.h"

#include <algorithm>
#include <cmath>
#include <vector>

using kelvotest::FakeLibrary;
using playertest::PlayerHost;

// Switching Vintage, or its response, while a tone plays must not click: across the
// switch no sample-to-sample step is larger than the steady tone's own (dry or wet,
// whichever is larger), and no peak rises more than 1 dB above the steady peaks.
namespace
{
    const float oneDecibel = std::pow (10.0f, 1.0f / 20.0f);
    // Float rounding in the fades, well below anything audible as a step.
    constexpr float stepTolerance = 1.01f;

    /** The largest sample and sample-to-sample step over both channels, across blocks. */
    struct Measure
    {
        float peak = 0.0f, step = 0.0f;
    };

    struct Tracker
    {
        float last[2] {};
        bool started = false;

        Measure run (PlayerHost& host, int blocks)
        {
            Measure m;
            for (int b = 0; b < blocks; ++b)
            {
                const auto& out = host.block (512);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < out.getNumSamples(); ++i)
                    {
                        const float v = out.getSample (c, i);
                        m.peak = std::max (m.peak, std::abs (v));
                        if (started || i > 0)
                            m.step = std::max (m.step, std::abs (v - (i > 0 ? out.getSample (c, i - 1) : last[c])));
                    }
                for (int c = 0; c < 2; ++c)
                    last[c] = out.getSample (c, out.getNumSamples() - 1);
                started = true;
            }
            return m;
        }
    };

    void expectNoClick (const Measure& window, const Measure& before, const Measure& after)
    {
        EXPECT_LE (window.peak, std::max (before.peak, after.peak) * oneDecibel)
            << "steady peaks " << before.peak << " and " << after.peak;
        EXPECT_LE (window.step, std::max (before.step, after.step) * stepTolerance)
            << "steady steps " << before.step << " and " << after.step;
    }

    std::vector<wmk::AudioSampleFile::Ptr> factoryResponses()
    {
        std::vector<wmk::AudioSampleFile::Ptr> responses;
        for (const char* name : { "Gramophone Horn", "Tape Echo Room", "Telephone Line", "Valve Radio" })
        {
            const auto file = juce::File (kelvotest::build::sourceDir).getChildFile ("factory/Library/Impulses").getChildFile (juce::String (name) + ".wav");
            responses.push_back (KelvoImpulseResponse::loadFile (file.getFullPathName()));
            EXPECT_NE (responses.back(), nullptr) << name;
        }
        return responses;
    }

    /** A 1 kHz tone at the host's rate with the player connected and settled, Vintage off. */
    struct TonePlayer
    {
        explicit TonePlayer (int rate = 44100) : host (rate, 512)
        {
            lib.script ("rate=" + juce::String (rate) + "\nchans=2\ngenerator=sine:1000\nactive=1\nreads=full");
            playertest::connectAndOpen (host);
        }

        FakeLibrary lib;
        PlayerHost host;
        Tracker tracker;
    };

    // Long enough for the longest factory response to warm up and fade in (about 0.45 s).
    constexpr int switchBlocks = 120;
    constexpr int steadyBlocks = 40;
}

TEST (StreamPlayerVintage, SwitchingOnAndOffFadesWithoutAClick)
{
    const auto responses = factoryResponses();
    TonePlayer tone;
    auto& host = tone.host;

    for (const auto& response : responses)
    {
        SCOPED_TRACE (response->getFileName());
        host.player().loadImpulseResponse (response.get());
        host.settle();
        const auto dry = tone.tracker.run (host, steadyBlocks);

        host.setParameter (2, 1.0f);
        const auto switchingOn = tone.tracker.run (host, switchBlocks);
        const auto wet = tone.tracker.run (host, steadyBlocks);
        {
            SCOPED_TRACE ("on");
            expectNoClick (switchingOn, dry, wet);
        }

        host.setParameter (2, 0.0f);
        const auto switchingOff = tone.tracker.run (host, switchBlocks);
        {
            SCOPED_TRACE ("off");
            expectNoClick (switchingOff, dry, wet);
        }
        // The response colours the tone audibly, so the switch was a real one.
        EXPECT_GT (std::abs (std::log10 (wet.peak / dry.peak)), 0.05f);
    }
}

TEST (StreamPlayerVintage, ChangingTheResponseFadesWithoutAClick)
{
    const auto responses = factoryResponses();
    const size_t count = responses.size();

    // Each response's settled sound of the tone.
    std::vector<Measure> steady;
    {
        TonePlayer tone;
        tone.host.setParameter (2, 1.0f);
        for (const auto& response : responses)
        {
            tone.host.player().loadImpulseResponse (response.get());
            tone.tracker.run (tone.host, 2 * switchBlocks);
            steady.push_back (tone.tracker.run (tone.host, steadyBlocks));
        }
    }

    // A second change arriving at once, while the first is still warming up, or while it
    // fades in: the last response chosen is the one heard, without a click on the way.
    struct Case { const char* name; int secondChangeAfterBlocks; };
    const Case cases[] = { { "one change", -1 }, { "second change at once", 0 },
                           { "second change while warming up", 10 }, { "second change while fading in", 37 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TonePlayer tone;
        auto& host = tone.host;
        host.setParameter (2, 1.0f);
        host.player().loadImpulseResponse (responses[0].get());
        host.settle();

        for (size_t r = 0; r < count; ++r)
        {
            const bool twice = c.secondChangeAfterBlocks >= 0;
            const size_t next = (r + 1) % count, last = twice ? (r + 2) % count : next;
            SCOPED_TRACE (responses[r]->getFileName() + " to " + responses[last]->getFileName());

            tone.tracker.run (host, steadyBlocks);
            host.player().loadImpulseResponse (responses[next].get());
            const auto first = tone.tracker.run (host, std::max (0, c.secondChangeAfterBlocks));
            if (twice)
                host.player().loadImpulseResponse (responses[last].get());
            const auto rest = tone.tracker.run (host, 2 * switchBlocks);
            const auto after = tone.tracker.run (host, steadyBlocks);

            // Passing through the first change's response is no click.
            Measure bound = steady[r];
            for (size_t passed : { next, last })
                bound = { std::max (bound.peak, steady[passed].peak), std::max (bound.step, steady[passed].step) };

            expectNoClick ({ std::max (first.peak, rest.peak), std::max (first.step, rest.step) }, bound, bound);
            EXPECT_NEAR (after.peak, steady[last].peak, steady[last].peak * 0.01f) << "the last response is heard";
        }
    }
}

// A new station starts through the response as from silence. Against the history of the
// last one, the jump between the two signals clicks through the response. The responses
// are recorded at 48 kHz; at that rate the tape echo room and the valve radio pass a
// 1 kHz tone about as well as a click, while the gramophone horn and the telephone line
// damp it so far below their broadband gain that even a clean tone's first cycle rises
// some 12 dB above its settled level: those two are left out.
TEST (StreamPlayerVintage, ANewStationStartsThroughTheResponseWithoutAClick)
{
    const auto responses = factoryResponses();
    for (const auto& response : { responses[1], responses[3] })
    {
        SCOPED_TRACE (response->getFileName());
        TonePlayer tone (48000);
        auto& host = tone.host;
        host.setParameter (2, 1.0f);
        host.player().loadImpulseResponse (response.get());
        host.settle();
        tone.tracker.run (host, switchBlocks);
        const auto steady = tone.tracker.run (host, steadyBlocks);

        // Each new station's tone starts at its own phase, wherever the last one was.
        for (int station = 0; station < 5; ++station)
        {
            tone.tracker.run (host, 7 + station * 3);
            playertest::connectAndOpen (host, "http://fake/station" + juce::String (station));
            const auto started = tone.tracker.run (host, steadyBlocks);
            EXPECT_LE (started.peak, steady.peak * oneDecibel) << "station " << station << ", steady peak " << steady.peak << " started " << started.peak;
        }
    }
}

#pragma once

#include "kelvo/Kelvo.h"
#include "support/FakeLibrary.h"
#include "support/JuceTestEnvironment.h"
#include "support/MinimalProcessor.h"
#include "support/PlayerParameters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace playertest
{
    /** The player hosted in a processor on the framework base, as the product hosts it. */
    struct PlayerHost
    {
        explicit PlayerHost (double rate = 44100.0, int block = 512)
        {
            processor.enableAllBuses();
            processor.prepareToPlay (rate, block);
        }

        ~PlayerHost() { processor.releaseResources(); }

        Kelvo& player() { return static_cast<Kelvo&> (processor.getSubProcessor()); }

        /** One host block of n samples and channels channels; returns it. */
        juce::AudioBuffer<float>& block (int n, int channels = 2)
        {
            buffer.setSize (channels, n, false, false, true);
            buffer.clear();
            processor.processBlock (buffer, midi);
            return buffer;
        }

        /** Runs blocks until the parameters' smoothing has settled on the targets. */
        void settle (int n = 512)
        {
            for (int i = 0; i < 400; ++i)
                block (n);
        }

        void setParameter (int index, float value) { parameters.targets[index].store (value); }

        juce::String status (const char* name)
        {
            player().getState().copyToStatusTree();
            return statusTree[name].toString();
        }

        juce::ValueTree statusTree { "status" };
        kelvotest::PlayerParameters parameters { 1.0f, 0.0f, 0.0f };   // full volume, not muted, Vintage off
        kelvotest::MinimalProcessor processor { parameters.playerFactory (statusTree) };
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    /** Connects and waits until the management thread has handed the opened stream to the
        audio thread. */
    inline void connectAndOpen (PlayerHost& host, const juce::String& url = "http://fake/stream")
    {
        host.player().connect (url);
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return host.player().hasOpenStream(); }, 10000)) << url;
    }
}

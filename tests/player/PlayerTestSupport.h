#pragma once

#include "kelvo/Kelvo.h"
#include "support/FakeStreamingLibrary.h"
#include "support/JuceTestEnvironment.h"
#include "support/MinimalProcessor.h"
#include "support/PlayerParameters.h"
#include "support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace playertest
{
    /** An installation folder whose libbass.so is the scriptable fake (or nothing), set as
        KELVO_INSTALL_DIR while it lives. */
    class FakeLibrary
    {
    public:
        explicit FakeLibrary (bool present = true)
        {
            folder = juce::File::createTempFile ("player-install");
            folder.createDirectory();
            if (present)
            {
                fake = std::make_unique<kelvotest::FakeStreamingLibrary> (folder);
                EXPECT_EQ (fake->getProblem(), "");
                script ("reset");
            }
            installDir = std::make_unique<kelvotest::ScopedEnvironmentVariable> ("KELVO_INSTALL_DIR", folder.getFullPathName().toStdString());
        }

        ~FakeLibrary()
        {
            installDir.reset();
            folder.deleteRecursively();
        }

        void script (const juce::String& text)
        {
            ASSERT_NE (fake, nullptr) << "no fake library in this folder";
            ASSERT_EQ (fake->control (text), 0) << text;
        }

        /** Logged calls, optionally only those containing a text. */
        juce::StringArray calls (const juce::String& containing = {}) const
        {
            juce::StringArray lines;
            if (fake != nullptr)
                lines.addLines (fake->log());
            lines.removeEmptyStrings();
            juce::StringArray result;
            for (auto& l : lines)
                if (containing.isEmpty() || l.contains (containing))
                    result.add (l);
            return result;
        }

    private:
        juce::File folder;
        std::unique_ptr<kelvotest::FakeStreamingLibrary> fake;
        std::unique_ptr<kelvotest::ScopedEnvironmentVariable> installDir;
    };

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

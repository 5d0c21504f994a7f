#pragma once

#include "kelvo/Kelvo.h"
#include "wmk_plugin/interthread/parameters.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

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
                const juce::File library (juce::String (KELVO_FAKEBASS_DIR) + "/libfakebass.so");
                EXPECT_TRUE (library.existsAsFile());
                const auto link = folder.getChildFile ("libbass.so");
                EXPECT_EQ (symlink (library.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
                EXPECT_TRUE (module.open (link.getFullPathName()));
                control = reinterpret_cast<int (*) (const char*)> (module.getFunction ("FakeBass_Control"));
                log = reinterpret_cast<const char* (*)()> (module.getFunction ("FakeBass_Log"));
                script ("reset");
            }
            old = juce::SystemStats::getEnvironmentVariable ("KELVO_INSTALL_DIR", {});
            setenv ("KELVO_INSTALL_DIR", folder.getFullPathName().toRawUTF8(), 1);
        }

        ~FakeLibrary()
        {
            setenv ("KELVO_INSTALL_DIR", old.toRawUTF8(), 1);
            folder.deleteRecursively();
        }

        void script (const juce::String& text) { ASSERT_EQ (control (text.toRawUTF8()), 0) << text; }

        /** Logged calls, optionally only those containing a text. */
        juce::StringArray calls (const juce::String& containing = {}) const
        {
            juce::StringArray lines;
            lines.addLines (juce::String::fromUTF8 (log()));
            lines.removeEmptyStrings();
            juce::StringArray result;
            for (auto& l : lines)
                if (containing.isEmpty() || l.contains (containing))
                    result.add (l);
            return result;
        }

    private:
        juce::File folder;
        juce::String old;
        juce::DynamicLibrary module;
        int (*control) (const char*) = nullptr;
        const char* (*log)() = nullptr;
    };

    /** The smallest processor on the framework base. */
    struct TestProcessor : wmk::WembrikProcessor
    {
        explicit TestProcessor (SubProcessorFactory factory) : wmk::WembrikProcessor (nullptr, std::move (factory)) {}

        void releaseResources() override                     {}
        double getTailLengthSeconds() const override         { return 0.0; }
        bool acceptsMidi() const override                    { return true; }
        bool producesMidi() const override                   { return false; }
        juce::AudioProcessorEditor* createEditor() override  { return nullptr; }
        bool hasEditor() const override                      { return false; }
    };

    /** The player hosted in a processor on the framework base, as the product hosts it. */
    struct PlayerHost
    {
        explicit PlayerHost (double rate = 44100.0, int block = 512)
        {
            processor.enableAllBuses();
            processor.prepareToPlay (rate, block);
            for (int i = 0; i < 3; ++i)
                targets[i] = i == 0 ? 1.0f : 0.0f;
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

        void setParameter (int index, float value) { targets[index].store (value); }

        juce::String status (const char* name)
        {
            player().getState().copyToStatusTree();
            return statusTree[name].toString();
        }

        juce::ValueTree statusTree { "status" };
        std::atomic<float> targets[3];
        wmk::ParameterEntry entries[3];
        TestProcessor processor { [this] (wmk::WembrikProcessorInit& init) -> wmk::WembrikSubProcessor*
        {
            for (int i = 0; i < 3; ++i)
            {
                entries[i].target = &targets[i];
                entries[i].smoothed = entries[i].current = i == 0 ? 1.0f : 0.0f;
            }
            init.parameterEntries = entries;
            return static_cast<wmk::WembrikSubProcessor*> (new Kelvo (init, *init.processor, statusTree));
        } };
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };
}

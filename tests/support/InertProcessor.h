#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kelvotest
{

/** Base with every question a host asks answered by "nothing": no audio work, no tail,
    no MIDI, no editor, one unnamed program and no state. The name is left to the user.
*/
template <typename Base>
struct InertProcessor : public Base
{
    using Base::Base;

    void prepareToPlay (double, int) override                   {}
    void releaseResources() override                            {}
    using Base::processBlock;   // the double-precision one stays the base's
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override                { return 0.0; }
    bool acceptsMidi() const override                           { return false; }
    bool producesMidi() const override                          { return false; }
    juce::AudioProcessorEditor* createEditor() override         { return nullptr; }
    bool hasEditor() const override                             { return false; }
    int getNumPrograms() override                               { return 1; }
    int getCurrentProgram() override                            { return 0; }
    void setCurrentProgram (int) override                       {}
    const juce::String getProgramName (int) override            { return {}; }
    void changeProgramName (int, const juce::String&) override  {}
    void getStateInformation (juce::MemoryBlock&) override      {}
    void setStateInformation (const void*, int) override        {}
};

} // namespace kelvotest

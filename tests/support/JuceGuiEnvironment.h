#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace kelvotest
{

/** Holds the JUCE GUI runtime for the whole run; the test thread is the message thread. */
class JuceGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override    { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

} // namespace kelvotest

#include "KelvoAudioProcessor.h"

#include <limits>

KelvoAudioProcessor::KelvoAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

KelvoAudioProcessor::~KelvoAudioProcessor() = default;

void KelvoAudioProcessor::prepareToPlay (double, int) {}

bool KelvoAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && (in == juce::AudioChannelSet::stereo() || in.isDisabled());
}

void KelvoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
}

double KelvoAudioProcessor::getTailLengthSeconds() const
{
    // The wrappers recognise only this value as an endless tail.
    return std::numeric_limits<double>::infinity();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KelvoAudioProcessor();
}

#include "KelvoAudioProcessor.h"

#include <limits>

namespace
{
    /** Stands in for the stream player until it exists: every block is silence. */
    class SilentSubProcessor : public wmk::WembrikSubProcessor
    {
    public:
        void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override          { buffer.clear(); }
        void processBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override  { buffer.clear(); }
    };
}

KelvoAudioProcessor::KelvoAudioProcessor()
    : wmk::WembrikProcessor (nullptr,   // no definition yet: the host sees three unused parameters
                             [] (wmk::WembrikProcessorInit&) -> wmk::WembrikSubProcessor* { return new SilentSubProcessor(); })
{
}

KelvoAudioProcessor::~KelvoAudioProcessor() = default;

double KelvoAudioProcessor::getTailLengthSeconds() const
{
    // The wrappers recognise only this value as an endless tail.
    return std::numeric_limits<double>::infinity();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KelvoAudioProcessor();
}

#pragma once

#include "wmk_plugin/processor/WembrikProcessor.h"

/** The product's processor: the framework processor with the product's fixed answers
    and, for now, a sub-processor that plays silence.
*/
class KelvoAudioProcessor : public wmk::WembrikProcessor
{
public:
    KelvoAudioProcessor();
    ~KelvoAudioProcessor() override;

    void releaseResources() override                     {}
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override                    { return true; }
    bool producesMidi() const override                   { return false; }

    juce::AudioProcessorEditor* createEditor() override  { return nullptr; }
    bool hasEditor() const override                      { return false; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoAudioProcessor)
};

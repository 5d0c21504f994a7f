#pragma once

#include "ui/SavedSamplesComponent.h"
#include "ui/StreamSamplerComponent.h"

#include "wmk_plugin/interthread/AudioStreamListenerManager.h"

#include <memory>

namespace wmk { class ConfigurationStore; }

/** The processor's listener for the "recording" stream. It holds the saved-clips list
    and the stream sampler view, so both live as long as the processor, with or without
    an editor, and feeds every block to the view. A change of the blocks' sample rate
    prepares the view anew (its recording and selections are discarded); the view
    itself is kept, so an open editor's tour, focus and pointer keep holding it. Without
    an editor nothing is shown: the view records, the list keeps its entries.

    Message thread only: blocks arrive through the listener manager's 50 ms fan-out.
*/
class LiveStreamSampler : public juce::Component,
                          public wmk::AudioStreamListenerManager::StreamListener
{
public:
    /** The processor's form: reads "config" and "status" from the store's tree. */
    LiveStreamSampler (wmk::ConfigurationStore& store, wmk::MessageRouter& router);

    /** The same on a bare store tree with the children "config" and "status". */
    LiveStreamSampler (juce::ValueTree store, wmk::MessageRouter& router);
    ~LiveStreamSampler() override;

    void streamDataArrived (const juce::String& streamName, const juce::AudioBuffer<float>& block,
                            double sampleRate) override;

    /** Sizes the view for the rate, discarding what it recorded (made at the first call). */
    void setSampleRate (double rate);

    /** round (rate * 1,200,000 / 44,100) */
    static int requestedLengthFor (double rate) noexcept;

    SavedSamplesComponent& getSavedSamples() noexcept      { return savedSamples; }
    StreamSamplerComponent* getView() const noexcept       { return view.get(); }
    double getSampleRate() const noexcept                  { return rate; }

    void resized() override;
    void parentHierarchyChanged() override;

private:
    double rate = 44100.0;
    SavedSamplesComponent savedSamples;
    std::unique_ptr<StreamSamplerComponent> view;
    juce::ValueTree store;
    wmk::MessageRouter& router;

    JUCE_DECLARE_NON_COPYABLE (LiveStreamSampler)
};

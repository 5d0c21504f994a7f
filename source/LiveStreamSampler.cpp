#include "LiveStreamSampler.h"

#include "wmk_plugin/store/configuration_store.h"

#include <cmath>

LiveStreamSampler::LiveStreamSampler (wmk::ConfigurationStore& configurationStore, wmk::MessageRouter& r)
    : LiveStreamSampler (configurationStore.getStore(), r)
{
}

LiveStreamSampler::LiveStreamSampler (juce::ValueTree storeRoot, wmk::MessageRouter& r)
    : savedSamples (storeRoot, r), store (storeRoot), router (r)
{
    setSampleRate (rate);
}

LiveStreamSampler::~LiveStreamSampler()
{
    // The view first: its open clip completes while the list still exists.
    view.reset();
}

int LiveStreamSampler::requestedLengthFor (double sampleRate) noexcept
{
    return (int) std::llround (sampleRate * 1200000.0 / 44100.0);
}

void LiveStreamSampler::setSampleRate (double newRate)
{
    // The view is kept and prepared anew: the editor's tour, focus and pointer hold it.
    if (view != nullptr)
    {
        view->prepare (requestedLengthFor (newRate), newRate);
        return;
    }

    auto next = std::make_unique<StreamSamplerComponent> (requestedLengthFor (newRate), newRate, savedSamples, store, router);
    view = std::move (next);

    // Shown once it has a parent: making a component visible asks JUCE's desktop for the
    // mouse, and starting the desktop forks a child process (its theme query) that
    // stalls the audio threads of every instance already playing in the host.
    addChildComponent (*view);
    view->setVisible (getParentComponent() != nullptr);
    if (! getLocalBounds().isEmpty())
        view->setBounds (getLocalBounds());
}

void LiveStreamSampler::parentHierarchyChanged()
{
    if (view != nullptr && getParentComponent() != nullptr)
        view->setVisible (true);
}

void LiveStreamSampler::streamDataArrived (const juce::String&, const juce::AudioBuffer<float>& block, double sampleRate)
{
    if (sampleRate != rate)
    {
        setSampleRate (sampleRate);
        rate = sampleRate;
    }

    view->pushSamples (block, block.getNumSamples());
}

void LiveStreamSampler::resized()
{
    if (view != nullptr && ! getLocalBounds().isEmpty())
        view->setBounds (getLocalBounds());
}

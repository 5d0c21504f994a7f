/*
 * Tests LiveStreamSampler, which passes audio blocks from a named stream to one
 * StreamSamplerComponent view and reads its clips folder from a store. A block at a new sample
 * rate prepares that same view again: its ring is resized, and its recording and markers are
 * dropped. Blocks at the same rate only advance the write position. The tests build the sampler
 * from the fixture's store and router. They push ramp blocks either directly or through a stream
 * registry and listener manager, then check ring contents, geometry and folder tracking.
 */
#include "RecordingTestSupport.h"

#include "LiveStreamSampler.h"

#include "support/JuceTestEnvironment.h"
#include "wmk_plugin/interthread/NamedAudioStream.h"
#include "wmk_plugin/interthread/NamedStreamRegistry.h"
#include "wmk_plugin/interthread/CommandFifo.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/store/ui_definition.h"

using namespace rectest;

struct RecordingListener : ClipsFixture {};

TEST_F (RecordingListener, TheFirstBlockAtANewRatePreparesTheViewOnce)
{
    LiveStreamSampler sampler (store, router);
    auto* first = sampler.getView();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getSampleRate(), 44100.0);
    // The requested length keeps the same duration at each rate: 1200000 × 48000 / 44100 ≈
    // 1306122.4, truncated to 1306122.
    EXPECT_EQ (LiveStreamSampler::requestedLengthFor (44100.0), 1200000);
    EXPECT_EQ (LiveStreamSampler::requestedLengthFor (48000.0), 1306122);

    sampler.streamDataArrived ("recording", rampBlock (0, 512), 48000.0);
    auto* at48 = sampler.getView();
    EXPECT_EQ (at48, first) << "prepared anew, not replaced: an open editor holds it";
    EXPECT_EQ (at48->getSampleRate(), 48000.0);
    // 2097152 is 2^21, the first power of two not below 1306122; the stream test relies on a
    // power-of-two size by masking with size − 1.
    EXPECT_EQ (at48->getRingSize(), 2097152);
    // The write position starts one ring length in, so after a 512-frame block it reads ringSize +
    // 512 rather than 512.
    EXPECT_EQ (at48->getWritePosition(), at48->getRingSize() + 512);

    sampler.streamDataArrived ("recording", rampBlock (512, 512), 48000.0);
    EXPECT_EQ (sampler.getView(), at48) << "the same rate keeps the view";
    EXPECT_EQ (at48->getWritePosition(), at48->getRingSize() + 1024);
}

TEST_F (RecordingListener, ARateChangeDiscardsRecordingAndSelections)
{
    LiveStreamSampler sampler (store, router);
    sampler.setBounds (0, 0, 400, 80);
    sampler.streamDataArrived ("recording", rampBlock (0, 4096), 48000.0);
    // One refresh tick runs before pixels 300 to 399 are selected, which must leave two markers
    // for the rate change to clear.
    sampler.getView()->timerCallback (StreamSamplerComponent::refreshTimer);
    sampler.getView()->selectPixels (300, 399);
    ASSERT_EQ (sampler.getView()->markerCount(), 2);

    sampler.streamDataArrived ("recording", rampBlock (0, 256), 44100.0);
    auto* view = sampler.getView();
    EXPECT_EQ (view->getSampleRate(), 44100.0);
    EXPECT_EQ (view->markerCount(), 0);
    EXPECT_EQ (view->getWritePosition(), view->getRingSize() + 256);
    // Preparing at the new rate keeps the view's bounds and leaves the sampler with exactly one
    // child.
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (0, 0, 400, 80));
    EXPECT_EQ (sampler.getNumChildComponents(), 1);
}

TEST_F (RecordingListener, BlocksFromTheStreamReachTheViewInOrderWithoutAnEditor)
{
    wmk::NamedAudioStream stream ("recording", 170000);
    stream.sampleRate = 44100.0;
    wmk::NamedStreamRegistry registry;
    registry.add ("recording", &stream);

    LiveStreamSampler sampler (store, router);
    // With no parent and no bounds, delivery must not depend on the sampler being shown.
    EXPECT_EQ (sampler.getParentComponent(), nullptr);
    EXPECT_TRUE (sampler.getBounds().isEmpty());

    wmk::AudioStreamListenerManager manager (registry);
    ASSERT_TRUE (manager.addListener ("recording", &sampler));

    // Eight 1000-frame blocks go into the stream's FIFO, and the sampler sees nothing until the
    // manager's timer runs.
    for (int i = 0; i < 8; ++i)
        wmk::streamFifoWrite (stream, rampBlock (i * 1000, 1000));
    manager.timerCallback();

    auto* view = sampler.getView();
    ASSERT_EQ (view->getWritePosition(), view->getRingSize() + 8000);
    const auto mask = view->getRingSize() - 1;
    // Each frame is read back through the mask and scaled by 32768 to the ramp integer, which
    // checks both order and content.
    for (juce::int64 p = 0; p < 8000; ++p)
        ASSERT_NEAR (view->getRing().getSample (0, (int) ((view->getRingSize() + p) & mask)) * 32768.0f,
                     (float) rampValue (p), 0.01f) << p;

    EXPECT_TRUE (view->getBounds().isEmpty());
    sampler.setBounds (10, 20, 300, 120);
    // The view fills the sampler from its own origin, so the 10, 20 offset does not carry over.
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (0, 0, 300, 120));
}

namespace
{
    // The initializer adds nothing, so the store holds only the save_folder value written below.
    struct NoDefinition : wmk::StoreDefinitionInitalizer
    {
        void initialise (wmk::ConfigurationStore&) override {}
    };
}

TEST_F (RecordingListener, ReadsTheClipsFolderFromTheProcessorsStore)
{
    wmk::CommandFifo queue { 16384 };
    wmk::ConfigurationStore configuration (new NoDefinition(), queue);
    configuration.getConfig().getPropertyAsValue ("save_folder") = folder.getFullPathName();

    LiveStreamSampler sampler (configuration, router);
    EXPECT_EQ (sampler.getSavedSamples().getFolder(), folder);

    const auto other = root.getChildFile ("Other Clips");
    configuration.getConfig().getPropertyAsValue ("save_folder") = other.getFullPathName();
    // The sampler follows the property after construction instead of reading it once.
    EXPECT_EQ (sampler.getSavedSamples().getFolder(), other) << "a changed setting moves the list";
}

/*
 * Exercises the segmented level meter, the goniometer, the stereo visualiser and a factory-built
 * meter row fed by a processor's named audio stream. Components are built either directly or
 * through XmlComponentFactory from a definition node added to an enginetest Instance. They are
 * then driven by calling setLevel, streamDataArrived, timerCallback and the mouse handlers by
 * hand, so each frame advances exactly when the test says. Results are read from getters and from
 * images made by renderComponent. In the stream test, blocks are written to the FIFO on another
 * thread and reach components only when the listener manager's timerCallback is pumped on the test
 * thread.
 */
#include "../engine/EngineTestSupport.h"
#include "../product/ProductTestSupport.h"
#include "ControlsTestSupport.h"

#include "wmk_core/messages/MessageRouterProxy.h"
#include "wmk_plugin/interthread/AudioStreamListenerManager.h"
#include "wmk_plugin/interthread/NamedAudioStream.h"
#include "wmk_plugin/interthread/NamedStreamRegistry.h"
#include "wmk_plugin/store/value_tree_path.h"
#include "wmk_plugin/xci/LookColours.h"
#include "wmk_plugin/xci/XciGoniometer.h"
#include "wmk_plugin/xci/XmlFlexibleMeter.h"
#include "wmk_plugin/xci/XmlMeterFlexMultiChannel.h"
#include "wmk_plugin/xci/XmlStereoVisualiser.h"

#include <thread>

namespace
{

using enginetest::Instance;
using kelvotest::LookAndFeelTest;
using kelvotest::renderComponent;
using wmk::wmk::FlexibleMeter;
using wmk::wmk::MeterPeakValue;
using wmk::wmk::XciGoniometer;

/** A block of n samples per channel, each channel a constant. */
juce::AudioBuffer<float> constantBlock (std::initializer_list<float> channels, int n)
{
    // One channel per list entry, each filled with its constant: constantBlock ({ 0.5f, -0.5f },
    // 16000) gives two channels of 16000 samples, one all 0.5 and one all -0.5.
    juce::AudioBuffer<float> block ((int) channels.size(), n);
    int c = 0;
    for (auto v : channels)
        juce::FloatVectorOperations::fill (block.getWritePointer (c++), v, n);
    return block;
}

// Empty fixture so the meter tests share LookAndFeelTest's set-up and tear-down.
class Meter : public LookAndFeelTest {};

TEST_F (Meter, SegmentsThresholdsAndColours)
{
    FlexibleMeter meter;
    meter.setSize (20, 100);
    // At a height of 100 the meter has 28 segments; the pixel check in the next test reads segment
    // i at y = 3 * i.
    ASSERT_EQ (meter.getSegmentCount(), 28);

    std::vector<float> expectedDb { 0, -1, -2, -3, -4, -5, -6, -7, -8, -9 };
    // Thresholds run from 0 to -9 dB in 1 dB steps for ten segments, then from -12 dB in 3 dB
    // steps for the other 18, ending at -63 dB.
    for (float s = -12; expectedDb.size() < 28; s -= 3)
        expectedDb.push_back (s);

    for (int i = 0; i < 28; ++i)
    {
        EXPECT_NEAR (juce::Decibels::gainToDecibels (meter.getThreshold (i)), expectedDb[(size_t) i], 1.0e-4) << i;
        // Segment 0 is red, segments 1 to 9 are yellow at 0.9 brightness, and every lower segment
        // is amber at 0.7 brightness.
        const auto colour = i == 0 ? juce::Colour (0xffff0000)
                          : i <= 9 ? juce::Colour (0xffffff00).withBrightness (0.9f)
                                   : wmk::LookColours::amber.withMultipliedBrightness (0.7f);
        EXPECT_EQ (meter.getSegmentColour (i), colour) << i;
    }

    // Too short for any segment: the count drops to 0 and painting still has to succeed.
    meter.setSize (20, 10);
    EXPECT_EQ (meter.getSegmentCount(), 0);
    renderComponent (meter);
}

TEST_F (Meter, LitSegmentsFollowTheLevelAfterAFrame)
{
    FlexibleMeter meter;
    meter.setSize (20, 100);
    meter.setLevel (0.5f);
    // setLevel records the level and timerCallback, called by hand, advances the shown bar by one
    // frame.
    meter.timerCallback();
    const auto image = renderComponent (meter);

    for (int i = 0; i < 28; ++i)
        EXPECT_EQ (image.getPixelAt (5, 3 * i) == meter.getSegmentColour (i), i >= 7) << i;
}

TEST_F (Meter, PeakHoldAndFall)
{
    struct Case { float level; const char* text; juce::Colour colour; int hold; };

    // Full scale reads "0.0" in red and holds for 64 frames; 0.5 reads "-6.0" in light grey and
    // holds for 16, so the hold length is checked per level.
    for (auto c : { Case { 1.0f, "0.0", juce::Colour (0xffff0000), 64 }, Case { 0.5f, "-6.0", juce::Colour (0xffd3d3d3), 16 } })
    {
        FlexibleMeter meter;
        meter.setSize (20, 100);
        meter.setLevel (c.level);
        meter.timerCallback();
        auto& peak = meter.getPeakDisplay();
        EXPECT_EQ (MeterPeakValue::textFor (peak.peak), c.text);
        EXPECT_EQ (MeterPeakValue::colourFor (peak.peak), c.colour);

        meter.setLevel (0.0f);
        // Counting the first frame, the peak has been shown for hold frames when this loop ends;
        // one more frame must start its release.
        for (int i = 1; i < c.hold; ++i)
            meter.timerCallback();
        EXPECT_EQ (peak.peak, c.level) << "held for " << c.hold;
        meter.timerCallback();
        EXPECT_LT (peak.peak, c.level) << "released after " << c.hold;
    }

    // The bar falls by 0.8 a frame towards the last level given, never below it.
    FlexibleMeter meter;
    meter.setSize (20, 100);
    meter.setLevel (1.0f);
    meter.timerCallback();
    meter.setLevel (0.2f);
    // Each frame multiplies the shown level by 0.8 starting from 1.0; the step after 0.2097152
    // would be 0.16777, below the target, so the bar stops at 0.2 and stays there.
    const float expected[] = { 0.8f, 0.64f, 0.512f, 0.4096f, 0.32768f, 0.262144f, 0.2097152f, 0.2f, 0.2f };
    for (auto e : expected)
    {
        meter.timerCallback();
        EXPECT_NEAR (meter.getShownLevel(), e, 1.0e-6f);
    }

    // A peak between two frames is not lost to a later, lower level; silence reaches 0.
    FlexibleMeter peaks;
    peaks.setSize (20, 100);
    peaks.setLevel (1.0f);
    peaks.setLevel (0.2f);
    peaks.timerCallback();
    EXPECT_EQ (peaks.getShownLevel(), 1.0f);
    EXPECT_EQ (peaks.getPeakDisplay().peak, 1.0f);

    FlexibleMeter quiet;
    // NaN is shown as 0 rather than reaching the bar.
    quiet.setLevel (std::nanf (""));
    quiet.timerCallback();
    EXPECT_EQ (quiet.getShownLevel(), 0.0f);
    // 1.0e-5, about -100 dB, also shows as exactly 0.
    quiet.setLevel (1.0e-5f);
    quiet.timerCallback();
    EXPECT_EQ (quiet.getShownLevel(), 0.0f);
}

TEST_F (Meter, LevelMessagesReachTheMeter)
{
    Instance instance;
    // Registers the framework types so the factory knows "flex_meter".
    wmk::registerFrameworkComponentTypes();
    auto config = instance.master;
    config.definition = Instance::add (instance.definition(), "M", "flex_meter");
    std::unique_ptr<wmk::XmlComponentInterface> item (wmk::XmlComponentFactory::create ("flex_meter", config));
    auto* meter = dynamic_cast<wmk::wmk::XmlFlexibleMeter*> (item.get());
    ASSERT_NE (meter, nullptr);

    // The level message is handled within send: the meter's level is read straight after, with no
    // message pumping.
    instance.router.send ({ instance.router.getIdFor ("notify/flex_meter_level"), 0.5 });
    EXPECT_EQ (meter->getMeter().getLevel(), 0.5f);
}

//==============================================================================
class Goniometer : public LookAndFeelTest
{
protected:
    // Each test gets one 200 by 100 goniometer built from a "G" definition node; config copies
    // instance.master in its initialiser, so instance must stay declared before config.
    Goniometer()
    {
        config.definition = Instance::add (instance.definition(), "G", "goniometer");
        item = std::make_unique<XciGoniometer> (config);
        item->setSize (200, 100);
    }

    Instance instance;
    wmk::ObjConfig config { instance.master };
    std::unique_ptr<XciGoniometer> item;
};

TEST_F (Goniometer, HistogramBinsFollowThePhase)
{
    struct Case { const char* what; std::initializer_list<float> channels; int bin; };

    // Equal left and right samples, and a single channel, land in bin 7; opposite signs land in
    // bin 0; six channels give the same result as their first two. Each expected count is 0.1 per
    // sample, and 16000 samples give 900 just as 9000 would, so no more than 9000 samples count.
    for (auto c : { Case { "in phase", { -0.5f, -0.5f }, 7 }, Case { "mono", { -0.5f }, 7 },
                    Case { "out of phase", { 0.5f, -0.5f }, 0 }, Case { "six channels", { 0.5f, -0.5f, 1, 1, 1, 1 }, 0 } })
    {
        XciGoniometer g (config);
        g.setSize (200, 100);
        EXPECT_FALSE (g.isScatterMode());
        g.streamDataArrived ("s", constantBlock (c.channels, 16000), 44100.0);
        // plot turns the data received so far into the bins read below.
        g.plot();

        for (int b = 0; b < XciGoniometer::numBins; ++b)
            EXPECT_NEAR (g.getBins()[(size_t) b], b == c.bin ? 900.0f : 0.0f, 0.5f) << c.what << " bin " << b;
    }

    // Non-finite samples are skipped.
    auto block = constantBlock ({ -0.5f, -0.5f }, 9000);
    // One NaN on the left and one infinity on the right drop two of the 9000 sample frames,
    // leaving 0.1 * 8998 = 899.8 in bin 7.
    block.setSample (0, 10, std::nanf (""));
    block.setSample (1, 20, INFINITY);
    item->streamDataArrived ("s", block, 44100.0);
    item->plot();
    EXPECT_NEAR (item->getBins()[7], 0.1f * 8998, 0.5f);
}

TEST_F (Goniometer, ScatterModeDrawsAmberDots)
{
    // Seed 3 makes the noise, and so the dot count, the same on every run.
    juce::Random random (3);
    juce::AudioBuffer<float> noise (2, 9000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 9000; ++i)
            noise.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    noise.setSample (0, 5, std::nanf (""));

    item->streamDataArrived ("s", noise, 48000.0);
    // At 48000 Hz the decay per sample is exp (-1 / 96000), a time constant of 96000 samples, or
    // two seconds.
    EXPECT_FLOAT_EQ (item->getGainDecay(), std::exp (-1.0f / 96000.0f));
    // A mouse-up anywhere toggles between histogram and scatter mode; the second one below
    // switches back.
    item->mouseUp (controlstest::mouseAt (*item, { 10, 10 }));
    ASSERT_TRUE (item->isScatterMode());
    renderComponent (*item);

    const auto& image = item->getScatterImage();
    int dots = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (auto p = image.getPixelAt (x, y); p.getAlpha() > 0)
            {
                ++dots;
                // Every drawn dot is warm: red above blue, and blue at most 150.
                EXPECT_LE (p.getBlue(), 150);
                EXPECT_GT (p.getRed(), p.getBlue());
            }
    EXPECT_GT (dots, 500);

    item->mouseUp (controlstest::mouseAt (*item, { 10, 10 }));
    EXPECT_FALSE (item->isScatterMode());
}

TEST_F (Goniometer, RepaintsOncePerThousandSamples)
{
    // Eight blocks of 512 make 4096 samples, giving one repaint request per 1024.
    for (int i = 0; i < 8; ++i)
        item->streamDataArrived ("s", constantBlock ({ 0.1f, 0.1f }, 512), 44100.0);
    EXPECT_EQ (item->getRepaintRequests(), 4);

    for (int i = 0; i < 100; ++i)
    {
        // Blocks of 4096 and 1500 each ask for one repaint, not one per 1024, and the count of
        // samples since the last request stays under 1024 after each, so the total is 4 + 100 =
        // 104 requests.
        item->streamDataArrived ("s", constantBlock ({ 0.1f, 0.1f }, i % 2 == 0 ? 4096 : 1500), 44100.0);
        ASSERT_LT (item->getSamplesSinceRepaint(), 1024);
    }
    EXPECT_EQ (item->getRepaintRequests(), 104);
}

TEST_F (Goniometer, TheScaleArcSitsOnTheCentreAndEmptyDisplaysPaint)
{
    const auto image = renderComponent (*item);
    // centreX 100, bottom 96, radius 50: the arc 30 degrees right of the top.
    EXPECT_GT (kelvotest::inkBox (image.getClippedImage ({ 124, 51, 3, 3 }), 10).getWidth(), 0);
    // A patch just below the bottom line, at x 140, stays empty.
    EXPECT_EQ (kelvotest::inkCount (image.getClippedImage ({ 140, 97, 3, 3 }), 10), 0);

    // At zero size, feeding a block, clicking and painting must all complete.
    item->setSize (0, 0);
    item->streamDataArrived ("s", constantBlock ({ 0.1f, 0.1f }, 512), 44100.0);
    item->mouseUp (controlstest::mouseAt (*item, {}));
    juce::Image target (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (target);
    item->paintEntireComponent (g, false);
}

//==============================================================================
class StereoVisualiser : public LookAndFeelTest {};

TEST_F (StereoVisualiser, BallsFollowWidthAndDelay)
{
    Instance instance;
    auto config = instance.master;
    config.definition = Instance::add (instance.definition(), "V", "stereo_visualiser");
    wmk::UiDefinition d (config.definition);
    // Binds four parameters to store paths; set writes a value at one of them, and the
    // visualiser's members follow the store.
    for (auto name : { "delay", "delay_enabled", "width", "width_enabled" })
        d.bindParameter (name, juce::String ("/current/v/") + name + "[value]", juce::var());
    const auto set = [&] (const char* name, const juce::var& v)
    {
        wmk::ValueTreePath (juce::String ("/current/v/") + name + "[value]", instance.store.getStore())
            .resolveCreating().setProperty ("value", v, nullptr);
    };

    wmk::wmk::XmlStereoVisualiser v (config);
    v.setSize (200, 100);
    set ("delay", 40);
    set ("delay_enabled", true);
    set ("width", 1);
    set ("width_enabled", true);
    EXPECT_EQ (v.delay, 40.0);
    EXPECT_TRUE (v.widthEnabled);

    // computeBalls is static: for a 200 by 100 area, width 1 and delay 40 with both enabled give a
    // 25-pixel ball at (120, 50) and a 50-pixel ball at (80, 50).
    const auto balls = wmk::wmk::XmlStereoVisualiser::computeBalls (200, 100, v.width, v.delay, v.widthEnabled, v.delayEnabled);
    EXPECT_EQ (balls[0].centre, juce::Point<float> (120, 50));
    EXPECT_FLOAT_EQ (balls[0].diameter, 25.0f);
    EXPECT_EQ (balls[1].centre, juce::Point<float> (80, 50));
    EXPECT_FLOAT_EQ (balls[1].diameter, 50.0f);

    const auto image = renderComponent (v);
    // The larger ball's centre is painted differently from the background near the top.
    EXPECT_NE (image.getPixelAt (80, 50), image.getPixelAt (100, 10));

    // Disabled, the width is 1 and the depth 0: two equal balls either side.
    const auto plain = wmk::wmk::XmlStereoVisualiser::computeBalls (200, 100, 3.0, 40.0, false, false);
    EXPECT_FLOAT_EQ (plain[0].diameter, 50.0f);
    EXPECT_FLOAT_EQ (plain[1].diameter, 50.0f);
    // The two centres sit symmetrically about x = 100.
    EXPECT_EQ (plain[0].centre.x + plain[1].centre.x, 200.0f);
}

//==============================================================================
class MeteringStream : public producttest::ProductTest {};

TEST_F (MeteringStream, TheProcessorsStreamFeedsAFactoryBuiltMeterRowAndGoniometer)
{
    // make builds the product whose store, router, target registry and stream registry feed the
    // config below.
    auto& product = make();
    wmk::registerFrameworkComponentTypes();
    wmk::MessageRouterProxy proxy (product.getRouter());

    juce::Component parent;
    parent.setSize (400, 300);
    std::vector<std::unique_ptr<wmk::XmlComponentInterface>> items;
    {
        // The manager goes first: it calls its listeners until it is destroyed.
        wmk::AudioStreamListenerManager streams (product.getStreamRegistry());
        // The config carries the stream manager, so the components built from it can subscribe to
        // named streams through it.
        wmk::ObjConfig config (&proxy, &product.getStore(), &product, &product.getTargetRegistry(), &streams);
        auto root = wmk::UiDefinition::getDefinition (product.getStore());

        // build adds a definition node of the given type, names its stream through the given gui
        // attribute ("stream" for the meter row, "source" for the goniometer), places it, creates
        // it and attaches it to parent.
        const auto build = [&] (const char* type, const char* attribute, const char* stream, juce::Rectangle<int> r)
        {
            auto node = Instance::add (root, type, type);
            Instance::gui (node).setProperty (attribute, stream, nullptr);
            Instance::place (node, r);
            auto c = config;
            c.definition = node;
            items.emplace_back (wmk::XmlComponentFactory::create (type, c));
            items.back()->addToParent (&parent);
            return items.back().get();
        };

        auto* row = dynamic_cast<wmk::wmk::XmlMeterFlexMultiChannel*> (build ("flex_meter_multichannel", "stream", "metering", { 0, 0, 100, 120 }));
        auto* gonio = dynamic_cast<XciGoniometer*> (build ("goniometer", "source", "metering", { 100, 0, 200, 100 }));
        // A row bound to a stream name the registry lacks must still build, and it shows no
        // meters.
        auto* stray = dynamic_cast<wmk::wmk::XmlMeterFlexMultiChannel*> (build ("flex_meter_multichannel", "stream", "no such stream", { 0, 0, 100, 120 }));
        ASSERT_TRUE (row != nullptr && gonio != nullptr && stray != nullptr);

        auto* metering = product.getStreamRegistry().find ("metering");
        ASSERT_NE (metering, nullptr);
        const auto write = [&] (juce::AudioBuffer<float> block)
        {
            // The FIFO is written from a separate thread that is joined at once, so the data is in
            // place before the manager's timer is pumped and the block, captured by reference,
            // outlives the write.
            std::thread ([&] { wmk::streamFifoWrite (*metering, block); }).join();
        };

        // Silence with a 0.5 spike on the left and -0.25 on the right; written twice, 1024 samples
        // reach the goniometer for one repaint, and each meter shows the absolute peak, 0.5 and
        // 0.25.
        auto stereo = constantBlock ({ 0.0f, 0.0f }, 512);
        stereo.setSample (0, 100, 0.5f);
        stereo.setSample (1, 200, -0.25f);
        write (stereo);
        write (stereo);
        streams.timerCallback();

        ASSERT_EQ (row->getNumMeters(), 2);
        // The 100 by 120 row splits into two 49-wide meters with a 1-pixel gap, above a 14-pixel
        // shared peak strip.
        EXPECT_EQ (row->getMeter (0).getBounds(), juce::Rectangle<int> (1, 0, 49, 106));
        EXPECT_EQ (row->getMeter (1).getBounds(), juce::Rectangle<int> (51, 0, 49, 106));
        EXPECT_EQ (row->getSharedPeak().getBounds(), juce::Rectangle<int> (0, 106, 100, 14));
        EXPECT_EQ (row->getMeter (0).getLevel(), 0.5f);
        EXPECT_EQ (row->getMeter (1).getLevel(), 0.25f);
        EXPECT_EQ (gonio->getRepaintRequests(), 1);
        EXPECT_EQ (stray->getNumMeters(), 0);

        // The meter count follows the channel count of each delivered block: six channels make six
        // meters, one makes one, and a block with no channels removes them all.
        write (constantBlock ({ 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f }, 512));
        streams.timerCallback();
        ASSERT_EQ (row->getNumMeters(), 6);
        EXPECT_EQ (row->getMeter (5).getLevel(), 0.6f);

        write (constantBlock ({ 0.1f }, 512));
        streams.timerCallback();
        EXPECT_EQ (row->getNumMeters(), 1);

        write (juce::AudioBuffer<float> (0, 512));
        streams.timerCallback();
        EXPECT_EQ (row->getNumMeters(), 0);
        renderComponent (parent);
    }
    items.clear();
}

} // namespace

// One repaint of a 400 x 200 goniometer holding 9,000 samples of stereo noise, in
// histogram and in scatter mode, side by side with an empty panel of the same size whose
// paint only fills its bounds. Each iteration paints both, so a busy machine slows both.
// At 48 kHz the goniometer repaints about 47 times a second; at 60 fps a frame is 16.7 ms.

#include "BenchSupport.h"

#include "wmk_core/messages/MessageRouterProxy.h"
#include "wmk_plugin/interthread/CommandFifo.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/xci/XciGoniometer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <map>

namespace
{
    using benchsupport::threadSeconds;

    // One size for the goniometer, the empty panel and the target image, so both components paint
    // exactly the same 400 x 200 area.
    constexpr int width = 400, height = 200;

    /** An empty panel: its paint only fills its bounds. */
    struct EmptyPanel : juce::Component
    {
        // The reference cost: a single fill touching each of the 80,000 pixels once.
        void paint (juce::Graphics& g) override   { g.fillAll (juce::Colours::darkgrey); }
    };

    struct Result { double goniometerUs = 0, emptyUs = 0; };
    // Keyed by the scatter flag; std::map orders false before true, so main prints histogram
    // before scatter, and only cases that ran have a row.
    std::map<bool, Result> results;

    // A fresh Graphics on the shared image for each paint; false keeps the component's alpha level
    // in effect.
    void paintOnce (juce::Component& c, juce::Image& target)
    {
        juce::Graphics g (target);
        c.paintEntireComponent (g, false);
    }

    void BM_GoniometerPaint (benchmark::State& state)
    {
        // Argument 0 is histogram mode, 1 is scatter mode.
        const bool scatter = state.range (0) != 0;
        juce::ScopedJuceInitialiser_GUI juce;

        wmk::CommandFifo fifo { 4096 };
        wmk::ConfigurationStore store { nullptr, fifo };
        wmk::MessageRouter router;
        wmk::MessageRouterProxy proxy { router };
        wmk::ObjConfig config { &proxy, &store, nullptr, nullptr, nullptr };
        config.definition = wmk::UiDefinition (wmk::UiDefinition::getDefinition (store), "G", "goniometer").getNode();

        wmk::wmk::XciGoniometer goniometer (config);
        goniometer.setSize (width, height);

        // Fixed seed 17, so every run paints the same noise, each sample in [-1, 1).
        juce::Random random (17);
        juce::AudioBuffer<float> noise (2, 9000);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
        goniometer.streamDataArrived ("metering", noise, 48000.0);

        // Scatter cases send one mouse-up at the component's origin with a click count of 1;
        // histogram cases send none.
        if (scatter)
            goniometer.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f,
                                                  0.0f, 0.0f, 0.0f, 0.0f, &goniometer, &goniometer,
                                                  juce::Time(), {}, juce::Time(), 1, false));

        EmptyPanel empty;
        empty.setSize (width, height);
        // One image for both components and all iterations; it is cleared only here, so each paint
        // draws over the previous one.
        juce::Image target (juce::Image::ARGB, width, height, true);

        double goniometerTotal = 0, emptyTotal = 0;

        for (auto _ : state)
        {
            auto start = threadSeconds();
            paintOnce (goniometer, target);
            const auto goniometerTime = threadSeconds() - start;

            start = threadSeconds();
            paintOnce (empty, target);
            const auto emptyTime = threadSeconds() - start;

            // Under manual time only the goniometer's paint counts as the iteration's time; the
            // empty panel's time goes only into its counter.
            state.SetIterationTime (goniometerTime);
            goniometerTotal += goniometerTime;
            emptyTotal += emptyTime;
        }

        const auto n = (double) state.iterations();
        auto& r = results[scatter];
        // Means in microseconds: for example 0.5 s over 250 iterations gives 2,000 us.
        r = { 1e6 * goniometerTotal / n, 1e6 * emptyTotal / n };
        state.counters["goniometer_us"] = r.goniometerUs;
        state.counters["empty_us"] = r.emptyUs;
        // jmax keeps the ratio finite if the empty paint measured zero.
        state.counters["ratio"] = r.goniometerUs / juce::jmax (1e-9, r.emptyUs);
    }
}

BENCHMARK (BM_GoniometerPaint)->Arg (0)->Arg (1)->ArgName ("scatter")->UseManualTime()->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // If the run fails, the table is not printed.
    if (! benchsupport::runBenchmarks (argc, argv))
        return 1;

    std::printf ("\n400x200 goniometer, 9,000 samples    goniometer us   empty panel us   ratio   (scatter target < 2,000 us)\n");

    for (const auto& [scatter, r] : results)
        std::printf ("%-36s %13.1f %16.1f %7.1f\n", scatter ? "scatter" : "histogram",
                     r.goniometerUs, r.emptyUs, r.goniometerUs / juce::jmax (1e-9, r.emptyUs));

    return 0;
}

// Paint cost of the product's views, and of the whole window at its smallest and
// largest sizes, over a real processor with a full recording: 25 s of a stereo tone
// plus noise with two selections, 20 saved clips, status texts and a 63.5 % buffer.
// Each is painted with paintEntireComponent into an ARGB image, side by side with a
// component of the same size that only fills its bounds. Times are thread CPU time
// per frame; each case reports its ratio to the reference of its size and its share
// of a 60 fps frame (16.7 ms). The whole window at 3000 x 480 should stay under 8 ms.
//
// The processor runs in a private HOME and install folder with a closed directory
// server, so nothing leaves the machine.

#include "BenchSupport.h"
#include "KelvoAudioProcessor.h"
#include "support/WavFile.h"
#include "ui/KelvoDisplay.h"

#include "wmk_core/messages/MessageRouterProxy.h"
#include "wmk_core/system_functions/folders.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/store/global_config.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>

namespace
{
    using benchsupport::threadSeconds;

    constexpr double rate = 44100.0;
    constexpr double frameSeconds = 1.0 / 60.0;

    /** Only fills its bounds: the reference. */
    struct FillOnly : juce::Component
    {
        void paint (juce::Graphics& g) override  { g.fillAll (juce::Colours::darkgrey); }
    };

    /** A loopback port that nothing listens on. */
    int closedPort()
    {
        juce::StreamingSocket socket;
        socket.createListener (0, "127.0.0.1");
        return socket.getBoundPort();
    }

    struct Scene
    {
        Scene()
        {
            juce::ValueTree root ("store");
            wmk::GlobalConfig settings (root);
            settings.getConfigNode().setProperty ("server", "http://127.0.0.1:" + juce::String (closedPort()), nullptr);
            // A returning user: neither the crash question nor the tour covers the editor.
            settings.getConfigNode().setProperty ("send_crash_reports", false, nullptr);
            settings.getConfigNode().setProperty ("RunTourOnOpen", 2, nullptr);
            settings.write();

            processor = std::make_unique<KelvoAudioProcessor>();
            proxy = std::make_unique<wmk::MessageRouterProxy> (processor->getRouter());

            writeClips();
            record();

            auto status = processor->getStore().getStatus();
            status.setProperty ("name", "Tone FM", nullptr);
            status.setProperty ("meta_data", "Loopback - One Kilohertz", nullptr);
            status.setProperty ("genre", "test", nullptr);
            status.setProperty ("description", "loopback tone", nullptr);
            status.setProperty ("http_status", "HTTP/1.1 200 OK", nullptr);
            status.setProperty ("stream_data", "MP3", nullptr);
            status.setProperty ("url", "http://127.0.0.1:8000/tone", nullptr);
            status.setProperty ("buffer_size", 63.5, nullptr);
            status.setProperty ("status", 1, nullptr);

            display = std::make_unique<KelvoDisplay> (wmk::ObjConfig (proxy.get(), &processor->getStore(), processor.get(),
                                                                      &processor->getTargetRegistry(), nullptr));
            display->setSize (900, 215);
            display->timerCallback();
        }

        ~Scene()
        {
            display.reset();
            proxy->removeAllHandlers();
            processor.reset();
        }

        void writeClips()
        {
            const juce::File folder (processor->getStore().getConfig().getConfigNode()["save_folder"].toString());
            folder.createDirectory();
            juce::AudioBuffer<float> audio (2, 4410);
            audio.clear();
            for (int i = 1; i <= 20; ++i)
                kelvotest::writeWav (folder.getChildFile ("Kelvo " + juce::String (i).paddedLeft ('0', 3) + ".wav"), audio, rate, 16);
            processor->getLiveStreamSampler().getSavedSamples().rescan();
        }

        void record()
        {
            auto& sampler = processor->getLiveStreamSampler();
            sampler.setBounds (0, 0, 770, 170);

            std::mt19937 rng (7);
            std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
            juce::AudioBuffer<float> block (2, 512);
            double phase = 0.0;

            for (int done = 0; done < (int) (25 * rate); done += block.getNumSamples())
            {
                for (int i = 0; i < block.getNumSamples(); ++i)
                {
                    const auto s = 0.5f * (float) std::sin (phase);
                    phase += juce::MathConstants<double>::twoPi * 1000.0 / rate;
                    block.setSample (0, i, s + noise (rng));
                    block.setSample (1, i, 0.8f * s + noise (rng));
                }

                sampler.streamDataArrived ("recording", block, rate);
                if (auto* view = sampler.getView())
                    view->timerCallback (StreamSamplerComponent::refreshTimer);
            }

            if (auto* view = sampler.getView())
            {
                // Both inside the recorded part (the ring holds about 47 s).
                view->selectPixels (450, 560);
                view->selectPixels (620, 700);
                view->timerCallback (StreamSamplerComponent::refreshTimer);
            }
        }

        std::unique_ptr<KelvoAudioProcessor> processor;
        std::unique_ptr<wmk::MessageRouterProxy> proxy;
        std::unique_ptr<KelvoDisplay> display;
    };

    Scene* scene = nullptr;
    std::map<std::string, double> referenceSeconds;

    /** Seconds of thread CPU time per paint of the component into an image of its size. */
    void paintLoop (benchmark::State& state, juce::Component& component, const std::string& name, const std::string& reference)
    {
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        double seconds = 0.0;

        for (auto _ : state)
        {
            const auto start = threadSeconds();
            {
                juce::Graphics g (image);
                component.paintEntireComponent (g, true);
            }
            seconds += threadSeconds() - start;
            benchmark::DoNotOptimize (image.getPixelAt (0, 0));
        }

        const auto perFrame = seconds / (double) state.iterations();
        state.counters["us_per_frame"] = perFrame * 1e6;
        state.counters["share_of_60fps"] = perFrame / frameSeconds;

        if (reference.empty())
            referenceSeconds[name] = perFrame;
        else if (referenceSeconds.count (reference) != 0 && referenceSeconds[reference] > 0.0)
            state.counters["ratio_to_fill"] = perFrame / referenceSeconds[reference];
    }

    void BM_FillOnly (benchmark::State& state)
    {
        FillOnly fill;
        fill.setSize ((int) state.range (0), (int) state.range (1));
        paintLoop (state, fill, std::to_string (state.range (0)) + "x" + std::to_string (state.range (1)), {});
    }

    void BM_RecordingView (benchmark::State& state)
    {
        auto& sampler = scene->processor->getLiveStreamSampler();
        sampler.setBounds (0, 0, 770, 170);
        paintLoop (state, sampler, "recording", "770x170");
    }

    void BM_StationDisplay (benchmark::State& state)
    {
        scene->display->setSize (900, 215);
        paintLoop (state, *scene->display, "display", "900x215");
    }

    template <typename Type>
    void forEachChild (juce::Component& root, const std::function<void (Type&)>& f)
    {
        if (auto* c = dynamic_cast<Type*> (&root))
            f (*c);
        for (auto* child : root.getChildren())
            forEachChild<Type> (*child, f);
    }

    /** The whole window as the host shows it. Its station display takes the recording
        views over from the scene's, so this runs after the cases that paint those. */
    void BM_WholeEditor (benchmark::State& state)
    {
        const auto width = (int) state.range (0), height = (int) state.range (1);
        std::unique_ptr<juce::AudioProcessorEditor> editor (scene->processor->createEditorIfNeeded());
        editor->setSize (width, height);

        // What the views' timers would have done by the time the window is seen.
        forEachChild<KelvoDisplay> (*editor, [] (KelvoDisplay& d) { d.timerCallback(); });
        if (auto* view = scene->processor->getLiveStreamSampler().getView())
            view->timerCallback (StreamSamplerComponent::refreshTimer);

        paintLoop (state, *editor, "editor", std::to_string (width) + "x" + std::to_string (height));
    }
}

// References first, so each view's ratio can use the one of its size.
BENCHMARK (BM_FillOnly)->Args ({ 770, 170 })->Args ({ 900, 215 })->Args ({ 900, 290 })->Args ({ 3000, 480 })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RecordingView)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StationDisplay)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WholeEditor)->Args ({ 900, 290 })->Args ({ 3000, 480 })->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // A private HOME and install folder before JUCE or the processor reads them.
    const auto home = juce::File::createTempFile ("kelvo-bench-home");
    const auto install = juce::File::createTempFile ("kelvo-bench-install");
    home.createDirectory();
    install.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("KELVO_INSTALL_DIR", install.getFullPathName().toRawUTF8(), 1);

    bool ok = false;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        {
            Scene s;
            scene = &s;
            ok = benchsupport::runBenchmarks (argc, argv);
            scene = nullptr;
        }
    }

    home.deleteRecursively();
    install.deleteRecursively();
    return ok ? 0 : 1;
}

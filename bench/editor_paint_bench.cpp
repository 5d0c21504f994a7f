// A full repaint of a definition-built editor (background, a master with two dotted
// panels and an image) into an image, against the cheapest frame of the same size:
// one fillAll and one drawImageAt. Also the dotted texture's rebuild at the largest size.

#include "BenchSupport.h"

#include "support/EditorFixture.h"
#include "support/ScopedEnvironmentVariable.h"
#include "wmk_plugin/common/XmlComponentFactory.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/xci/XmlPanel.h"

#include <cstdio>
#include <map>
#include <memory>

namespace
{
    /** A processor with its editor open, in a private HOME. */
    struct OpenEditor
    {
        // The settings are written before createEditorIfNeeded so the editor is built with them;
        // the cast assumes the processor creates a TestEditor.
        OpenEditor()
        {
            processor = std::make_unique<kelvotest::EditorTestProcessor> (kelvotest::addEditorTree);
            processor->settings().setProperty ("send_crash_reports", false, nullptr);
            processor->settings().setProperty ("RunTourOnOpen", 2, nullptr);
            editor.reset (static_cast<kelvotest::TestEditor*> (processor->createEditorIfNeeded()));
        }

        ~OpenEditor()
        {
            // The editor is destroyed first, before the processor that created it.
            editor.reset();
            processor.reset();
        }

        std::unique_ptr<kelvotest::EditorTestProcessor> processor;
        std::unique_ptr<kelvotest::TestEditor> editor;
    };

    juce::File privateHome()
    {
        // Each call yields a fresh folder under the temporary directory, so runs never share a
        // home; BM_EditorRepaint deletes it when done.
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kelvo-bench-home", {}, false);
        folder.createDirectory();
        return folder;
    }

    // Filled per size by the benchmarks and printed by main after all have run, keyed by width and
    // height.
    std::map<std::pair<int, int>, double> editorMs, referenceMs;
    double textureMs = 0.0;

    template <typename Frame>
    double timeFrames (benchmark::State& state, Frame&& frame)
    {
        double total = 0.0;
        long frames = 0;

        for (auto _ : state)
        {
            const auto start = benchsupport::threadSeconds();
            frame();
            const auto elapsed = benchsupport::threadSeconds() - start;
            state.SetIterationTime (elapsed);
            total += elapsed;
            ++frames;
        }

        // Mean per frame in milliseconds: 0.05 s over 10 frames gives 5 ms; with no frames the
        // result is 0.
        return frames > 0 ? 1000.0 * total / (double) frames : 0.0;
    }

    void BM_EditorRepaint (benchmark::State& state)
    {
        const int w = (int) state.range (0), h = (int) state.range (1);
        // The GUI initialiser is declared first so it outlives the editor, and both environment
        // variables are set before the editor is opened.
        juce::ScopedJuceInitialiser_GUI juce;
        const auto home = privateHome();
        kelvotest::ScopedEnvironmentVariable homeVariable { "HOME", home.getFullPathName().toStdString() };
        kelvotest::ScopedEnvironmentVariable installVariable { "KELVO_INSTALL_DIR", home.getChildFile ("install").getFullPathName().toStdString() };

        {
            // The inner scope closes the editor and the processor before the private home is
            // deleted.
            OpenEditor open;
            open.editor->setSize (w, h);
            juce::Image frame (juce::Image::ARGB, w, h, true);

            editorMs[{ w, h }] = timeFrames (state, [&]
            {
                juce::Graphics g (frame);
                // Paints the editor and all its children into the image; reading the centre pixel
                // afterwards keeps the drawing from being optimised away.
                open.editor->paintEntireComponent (g, true);
                benchmark::DoNotOptimize (frame.getPixelAt (w / 2, h / 2));
            });
        }

        home.deleteRecursively();
    }

    void BM_FillAndImageReference (benchmark::State& state)
    {
        const int w = (int) state.range (0), h = (int) state.range (1);
        juce::Image picture (juce::Image::ARGB, w, h, true);
        // A half-transparent fill, so drawImageAt blends the picture over the black background
        // instead of copying it.
        picture.clear (picture.getBounds(), juce::Colours::darkgrey.withAlpha (0.5f));
        juce::Image frame (juce::Image::ARGB, w, h, true);

        referenceMs[{ w, h }] = timeFrames (state, [&]
        {
            juce::Graphics g (frame);
            g.fillAll (juce::Colours::black);
            g.drawImageAt (picture, 0, 0);
            benchmark::DoNotOptimize (frame.getPixelAt (w / 2, h / 2));
        });
    }

    void BM_DottedTextureRebuild (benchmark::State& state)
    {
        textureMs = timeFrames (state, []
        {
            // Rebuilt at 3000 x 480, the largest editor size benchmarked.
            auto texture = wmk::wmk::XmlPanel::makeDottedTexture (3000, 480);
            benchmark::DoNotOptimize (texture.getPixelAt (0, 0));
        });
    }
}

BENCHMARK (BM_EditorRepaint)->Args ({ 900, 290 })->Args ({ 3000, 480 })->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FillAndImageReference)->Args ({ 900, 290 })->Args ({ 3000, 480 })->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DottedTextureRebuild)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    if (! benchsupport::runBenchmarks (argc, argv))
        return 1;

    std::printf ("\nsize        editor ms   fill+image ms   editor/reference   share of a 16.7 ms frame\n");
    for (auto& [size, ms] : editorMs)
    {
        // operator[] yields 0 when no reference ran for this size, and the ratio column then
        // prints 0.
        const auto reference = referenceMs[size];
        // The last column is the share of a 60 Hz frame: an editor paint of 4 ms prints 24.0%.
        std::printf ("%4d x %-4d %9.3f   %13.3f   %15.2fx   %21.1f%%\n", size.first, size.second, ms, reference,
                     reference > 0.0 ? ms / reference : 0.0, 100.0 * ms / 16.7);
    }
    std::printf ("dotted texture rebuild at 3000 x 480: %.3f ms\n", textureMs);
    return 0;
}

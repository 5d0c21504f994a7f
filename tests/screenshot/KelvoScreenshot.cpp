// Draws the product's window as a user sees it a few seconds after opening it in a
// host: a loopback tone station playing, its recording scrolling by, one saved clip
// in the list and one portion marked. Writes the picture as a PNG.
//
//     kelvo_screenshot [out.png] [--scale 2] [--size 3000x480]
//                      [--first-opening | --preferences | --offline | --renaming]
//
// --first-opening draws a new user's first opening instead: the crash-report question
// as it first shows, and below it the tour that follows the answer. --preferences
// draws the window with MENU > Settings open. --offline draws a loud station's full
// recording the moment its stream fails, under the failure overlay. --renaming draws
// the clips list with one clip renamed and another being renamed. --size resizes the
// window first.
//
// Everything is real: the processor and its editor, the streaming library from the
// installation folder (KELVO_INSTALL_DIR, else the build's staging folder), an
// icecast2 station and a station directory on loopback, blocks paced to real time
// on an audio thread. It runs in a temporary HOME of its own, so the user's settings,
// clips and presets are never touched. Needs an X display (scripts/xvfb.sh).

#include "KelvoAudioProcessor.h"

#include "support/BuildPaths.h"
#include "support/JuceTestEnvironment.h"
#include "support/PacedProcessor.h"
#include "support/TempHome.h"
#include "support/ToneStation.h"

#include "ui/FilenameLabelComponent.h"
#include "ui/KelvoDisplay.h"
#include "ui/KelvoPreferencesComponent.h"
#include "ui/KelvoTitleBar.h"
#include "ui/SavedSamplesComponent.h"
#include "ui/StreamSamplerComponent.h"

#include "wmk_core/system_functions/folders.h"
#include "wmk_plugin/common/WembrikPluginEditor.h"
#include "wmk_plugin/store/global_config.h"
#include "wmk_plugin/wizards/PluginTour.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

// No allocation counting here: the support library's counting operator new lives in
// the test entry point, which this program does not use.
long long kelvotest::allocationsOnThisThread() noexcept { return 0; }

namespace
{
    constexpr double hostRate = kelvotest::PacedProcessor::sampleRate;
    constexpr double recordSeconds = 8.0;
    constexpr int waitMs = 30000;

    // The station's tone peaks near 0.09; silence is exactly 0.
    constexpr int soundWindow = 4800;
    constexpr float soundLevel = 0.01f;

    enum class Scene { playing, firstOpening, preferences, offline, renaming };

    struct Options
    {
        juce::File output;
        float scale = 1.0f;
        Scene scene = Scene::playing;
        int width = 900, height = 290;
    };

    bool parse (int argc, char** argv, Options& options)
    {
        juce::String output ("docs/screenshot.png");

        for (int i = 1; i < argc; ++i)
        {
            const juce::String arg (argv[i]);

            if (arg == "--scale" && i + 1 < argc)
                options.scale = juce::String (argv[++i]).getFloatValue();
            else if (arg == "--first-opening")
                options.scene = Scene::firstOpening;
            else if (arg == "--preferences")
                options.scene = Scene::preferences;
            else if (arg == "--offline")
                options.scene = Scene::offline;
            else if (arg == "--renaming")
                options.scene = Scene::renaming;
            else if (arg == "--size" && i + 1 < argc)
            {
                const juce::String size (argv[++i]);
                options.width = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
                options.height = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
            }
            else if (arg.startsWith ("-"))
                return false;
            else
                output = arg;
        }

        options.output = juce::File::getCurrentWorkingDirectory().getChildFile (output);
        return options.scale >= 1.0f && options.scale <= 4.0f && options.width > 0 && options.height > 0;
    }

    int fail (const juce::String& why)
    {
        std::fprintf (stderr, "kelvo_screenshot: %s\n", why.toRawUTF8());
        return 1;
    }

    template <typename Type>
    Type* findChild (juce::Component& root)
    {
        if (auto* found = dynamic_cast<Type*> (&root))
            return found;
        for (auto* child : root.getChildren())
            if (auto* found = findChild<Type> (*child))
                return found;
        return nullptr;
    }

    /** The settings a user has after the first opening: the crash question answered
        and the tour seen twice, so neither covers the window. */
    void writeReturningUserSettings()
    {
        juce::ValueTree root ("store");
        wmk::GlobalConfig config (root);
        config.getPropertyAsValue ("send_crash_reports") = false;
        config.getPropertyAsValue ("RunTourOnOpen") = 2;
        config.write();
    }

    /** The highest magnitude over the view's last n recorded samples, both channels. */
    float peakOfLast (const StreamSamplerComponent& view, int n)
    {
        const auto& ring = view.getRing();
        const auto mask = (juce::int64) view.getRingSize() - 1;
        float peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (auto p = view.getWritePosition() - n; p < view.getWritePosition(); ++p)
                peak = juce::jmax (peak, std::abs (ring.getSample (ch, (int) (p & mask))));
        return peak;
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        if (out.failedToOpen() || ! png.writeImageToStream (image, out))
            return false;

        std::printf ("%s (%d x %d)\n", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
        return true;
    }

    int writeSnapshot (juce::Component& editor, const Options& options)
    {
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, options.scale);
        return writePng (image, options.output) ? 0 : fail ("cannot write " + options.output.getFullPathName());
    }

    /** The two pictures one above the other, with a grey rule between them. */
    juce::Image stacked (const juce::Image& top, const juce::Image& bottom, int rule)
    {
        juce::Image out (juce::Image::RGB, top.getWidth(), top.getHeight() + rule + bottom.getHeight(), true);
        juce::Graphics g (out);
        g.fillAll (juce::Colour (0xff808080));
        g.drawImageAt (top, 0, 0);
        g.drawImageAt (bottom, 0, top.getHeight() + rule);
        return out;
    }

    /** A new user's first opening: the question alone, then the tour after "No". */
    int drawFirstOpening (juce::AudioProcessorEditor& editor, const Options& options)
    {
        auto* base = dynamic_cast<wmk::WembrikPluginEditor*> (&editor);
        auto* question = base != nullptr ? base->getCrashQuestion() : nullptr;
        if (question == nullptr || ! question->isShowing())
            return fail ("the first opening asked nothing");

        // Past the tour's and the error manager's first ticks: whatever would show does.
        kelvotest::pumpFor (1200);
        const auto asking = editor.createComponentSnapshot (editor.getLocalBounds(), true, options.scale);

        question->getButton (1)->triggerClick();
        auto* tour = base->getTour();
        if (tour == nullptr || ! kelvotest::pumpUntil ([&] { return tour->isVisible() && tour->getIndex() == 0; }, waitMs))
            return fail ("the tour did not start after the answer");

        kelvotest::pumpFor (1200);
        const auto touring = editor.createComponentSnapshot (editor.getLocalBounds(), true, options.scale);

        return writePng (stacked (asking, touring, (int) (4 * options.scale)), options.output)
                 ? 0 : fail ("cannot write " + options.output.getFullPathName());
    }

    /** MENU > Settings, as it opens. */
    int drawPreferences (juce::AudioProcessorEditor& editor, wmk::WembrikProcessor& processor, const Options& options)
    {
        auto* preferences = findChild<KelvoPreferencesComponent> (editor);
        if (preferences == nullptr)
            return fail ("the editor has no preferences");

        processor.getRouter().sendMessage ("notify/show_settings");
        auto& window = preferences->getWindow();
        if (! kelvotest::pumpUntil ([&] { return window.isShowing() && window.getAlpha() >= 1.0f; }, waitMs))
            return fail ("the preferences did not open");

        kelvotest::pumpFor (600);
        return writeSnapshot (editor, options);
    }

    /** The loud recording under the overlay, just after the station's stream ended. */
    int drawOffline (juce::Component& editor, kelvotest::ToneStation& station, juce::ValueTree status, const Options& options)
    {
        auto* display = findChild<KelvoDisplay> (editor);
        if (display == nullptr)
            return fail ("the editor has no station display");

        station.stopTone();
        if (! kelvotest::pumpUntil ([&] { return (int) status.getProperty ("status", -1) == 2 && display->getOverlay().isVisible(); }, waitMs))
            return fail ("the stream's end was not reported (status " + status["status"].toString() + ")");

        // Long enough for the overlay to paint, short enough for the silence after the
        // end to stay clear of it.
        kelvotest::pumpFor (300);
        return writeSnapshot (editor, options);
    }

    /** Two clips, the first just renamed and a new name half typed into the second. */
    int drawRenaming (juce::Component& editor, SavedSamplesComponent& clips, const std::function<bool()>& saveAnother,
                      const Options& options)
    {
        if (! saveAnother())
            return fail ("the second portion was not saved");

        // Past the new clip's flash.
        if (! kelvotest::pumpUntil ([&] { return clips.getEntry (clips.getNumEntries() - 1)->highlight <= 0.0f; }, waitMs))
            return fail ("the new clip kept flashing");

        const auto last = clips.getNumEntries() - 1;
        clips.getListBox().selectRow (last);

        auto* first = clips.getRowComponent (0);
        if (first == nullptr)
            return fail ("the first clip has no row");
        first->rename ("Tone test A");

        auto* row = clips.getRowComponent (last);
        if (row == nullptr)
            return fail ("the second clip has no row");

        row->startRename();
        auto* field = row->getLabel().getCurrentTextEditor();
        if (field == nullptr)
            return fail ("the clip's name did not open for editing");
        field->selectAll();
        field->insertTextAtCaret ("Tone test B");

        kelvotest::pumpFor (600);
        return writeSnapshot (editor, options);
    }

    int run (const Options& options)
    {
        kelvotest::ToneStation station (110, options.scene == Scene::offline);
        if (! station.start())
            return fail ("the loopback station did not start:\n" + juce::String (station.getLog()));

        if (options.scene != Scene::firstOpening)
            writeReturningUserSettings();
        if (! station.writeListAsCache (wmk::getAppDataFolder().getChildFile ("cache.dat")))
            return fail ("the station directory did not serve its list:\n" + juce::String (station.getLog()));

        kelvotest::PacedProcessor running;
        auto& processor = running.get();
        const auto status = processor.getStore().getStatus();

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        if (editor == nullptr)
            return fail ("the processor made no editor");

        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        editor->setSize (options.width, options.height);

        if (options.scene == Scene::firstOpening)
            return drawFirstOpening (*editor, options);
        if (options.scene == Scene::preferences)
            return drawPreferences (*editor, processor, options);

        auto* titleBar = findChild<KelvoTitleBar> (*editor);
        if (titleBar == nullptr)
            return fail ("the editor has no title bar");

        if (! kelvotest::pumpUntil ([&] { return (int) status.getProperty ("status", -1) == 1; }, waitMs))
            return fail ("the station did not play (status " + status["status"].toString() + ")");

        // The recording runs from the first block, silent until the station's sound
        // arrives, in a view made for the blocks' rate: find where the sound starts,
        // then record enough of it to mark.
        auto& sampler = processor.getLiveStreamSampler();
        const auto currentView = [&]() -> StreamSamplerComponent*
        {
            auto* v = sampler.getView();
            return v != nullptr && v->getSampleRate() == hostRate ? v : nullptr;
        };

        juce::int64 soundStart = -1;
        if (! kelvotest::pumpUntil ([&]
            {
                auto* v = currentView();
                if (v == nullptr || v->getWritePosition() < soundWindow)
                    return false;
                if (peakOfLast (*v, soundWindow) < soundLevel)
                    return false;
                soundStart = v->getWritePosition() - soundWindow;
                return true;
            }, waitMs))
            return fail ("the recording stayed silent");

        // The offline scene fills the whole recording with the loud station first.
        const auto soundSamples = options.scene == Scene::offline ? (juce::int64) currentView()->getRingSize()
                                                                  : (juce::int64) (recordSeconds * hostRate);
        if (! kelvotest::pumpUntil ([&]
            {
                auto* v = currentView();
                return v != nullptr && v->getWritePosition() >= soundStart + soundSamples;
            }, waitMs + (int) (1000 * soundSamples / hostRate)))
            return fail ("the recording stopped");

        if (options.scene == Scene::offline)
            return drawOffline (*editor, station, status, options);

        auto* view = currentView();

        // Portions are marked inside the sounding part, which fills the view from the right.
        const auto width = view->getWidth();
        const auto span = juce::jmin (width, (int) (width * (double) (view->getWritePosition() - soundStart) / view->getRingSize()));
        const auto at = [&] (double fraction) { return width - 1 - (int) (span * fraction); };

        // SAVE lights up with the view's next selection notice; then it is clicked.
        auto* save = titleBar->getButton ("saveButton");
        auto& clips = sampler.getSavedSamples();
        const auto markAndSave = [&] (double from, double to)
        {
            view->selectPixels (at (from), at (to));
            if (save == nullptr || ! kelvotest::pumpUntil ([&] { return save->getToggleState(); }, waitMs))
                return false;

            const auto clipsBefore = clips.getNumEntries();
            save->triggerClick();
            return kelvotest::pumpUntil ([&] { return clips.getNumEntries() > clipsBefore; }, waitMs);
        };

        if (! markAndSave (0.85, 0.6))
            return fail ("the marked portion was not saved");

        if (options.scene == Scene::renaming)
            return drawRenaming (*editor, clips, [&] { return markAndSave (0.4, 0.12); }, options);

        view->selectPixels (at (0.4), at (0.12));

        // Let the views take in the last changes (status, list, recording).
        kelvotest::pumpFor (600);
        return writeSnapshot (*editor, options);
    }
}

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: kelvo_screenshot [out.png] [--scale 1|2] [--size WxH] "
                              "[--first-opening | --preferences | --offline | --renaming]\n");
        return 2;
    }

    const kelvotest::ProgramHome home (kelvotest::build::stagingDir);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        result = run (options);
    }
    return result;
}

// The product's own window over the real processor, as a user meets it: a loopback
// icecast2 tone station, the station directory, the real streaming library, blocks
// paced to real time on an audio thread, and clicks, drags and keys delivered through
// the window's peer on the (Xvfb) desktop.

#include "../product/ProductTestSupport.h"

#include "KelvoAudioProcessor.h"
#include "ui/FilenameLabelComponent.h"
#include "ui/KelvoAudioProcessorEditor.h"
#include "ui/KelvoPreferencesComponent.h"
#include "ui/KelvoTopBar.h"
#include "ui/TbName.h"
#include "ui/UrlEntryBox.h"
#include "ui/XciAuditionPreview.h"
#include "ui/XciKelvoUi.h"

#include "support/BuildPaths.h"
#include "support/JuceTestEnvironment.h"
#include "support/PacedProcessor.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/ToneFrequency.h"
#include "support/ToneStation.h"
#include "support/UiTestSupport.h"

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_core/objects/audio_sample_file.h"
#include "wmk_plugin/interthread/legacy_host_parameters.h"
#include "wmk_plugin/store/value_tree_path.h"
#include "wmk_plugin/wizards/PluginTour.h"
#include "wmk_plugin/xci/GenericDialog.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <typeinfo>
#include <vector>

// Its own namespace: the test programs compile their sources in batches.
namespace editor_end_to_end_tests
{

namespace
{
    constexpr double hostRate = kelvotest::PacedProcessor::sampleRate;
    constexpr int waitMs = 20000;

    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    using kelvotest::findDescendant;

    /** Popup menu windows (JUCE names them "menu") that are showing below the component. */
    int shownMenusIn (juce::Component& root)
    {
        int n = root.getName() == "menu" && root.isShowing() ? 1 : 0;
        for (auto* child : root.getChildren())
            n += shownMenusIn (*child);
        return n;
    }

    /** Popup menus showing anywhere: on the desktop, or inside a window that parents them. */
    int shownMenuWindows()
    {
        int n = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i))
                n += shownMenusIn (*c);
        return n;
    }

    /** The position, among the entries keys can reach, of the first item the test accepts,
        and its sub-menu; -1 when there is none. */
    int keyIndexOf (const juce::PopupMenu& menu, const std::function<bool (const juce::PopupMenu::Item&)>& isWanted,
                    const juce::PopupMenu** subMenu = nullptr)
    {
        int index = 0;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            const bool hasSubMenu = item.subMenu != nullptr && item.subMenu->getNumItems() > 0;
            const bool reachable = item.isEnabled && ! item.isSeparator && ! item.isSectionHeader
                                   && (item.itemID != 0 || hasSubMenu);
            if (! reachable)
                continue;
            if (isWanted (item))
            {
                if (subMenu != nullptr)
                    *subMenu = item.subMenu.get();
                return index;
            }
            ++index;
        }
        return -1;
    }

    class EditorEndToEnd : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            for (auto f : { producttest::settingsFile(), producttest::cacheFile() })
                f.deleteFile();
            producttest::defaultClips().deleteRecursively();

            ASSERT_TRUE (station.start()) << station.getLog();
            ASSERT_TRUE (station.writeListAsCache (producttest::cacheFile())) << station.getLog();
            running = std::make_unique<kelvotest::PacedProcessor>();
        }

        void TearDown() override
        {
            editor.reset();
            running.reset();
        }

        KelvoAudioProcessor& processor()    { return running->get(); }
        juce::ValueTree status()            { return processor().getStore().getStatus(); }
        juce::var setting (const char* key) { return processor().getStore().getConfig().getConfigNode()[key]; }
        int statusCode()                    { return (int) status().getProperty ("status", -1); }

        juce::String colour()
        {
            return status().getChildWithName ("led_colour")["value"].toString();
        }

        juce::ValueTree convolution()
        {
            return wmk::ValueTreePath ("/current/other/convolution[file_name]", processor().getStore().getStore()).resolveCreating();
        }

        /** Opens the window as a host does and puts it on the desktop. */
        KelvoAudioProcessorEditor& openEditor (const std::function<void()>& beforeShowing = {})
        {
            editor.reset (dynamic_cast<KelvoAudioProcessorEditor*> (processor().createEditorIfNeeded()));
            EXPECT_NE (editor, nullptr);
            if (beforeShowing)
                beforeShowing();
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            editor->setVisible (true);
            EXPECT_TRUE (kelvotest::pumpUntil ([this] { return editor->isShowing() && editor->getPeer() != nullptr; }, waitMs));
            return *editor;
        }

        void closeEditor()
        {
            editor.reset();
            ASSERT_EQ (processor().getActiveEditor(), nullptr);
        }

        /** Opens a menu with open() and closes the window under it. A menu inside the
            window goes with it; one on the desktop stays until used, and choosing the path
            there must act on nothing. Waits until no menu is left open. */
        void openMenuThenClose (const std::function<void()>& open, juce::PopupMenu menu, const juce::StringArray& path)
        {
            open();
            ASSERT_TRUE (kelvotest::pumpUntil ([] { return shownMenuWindows() > 0; }, waitMs)) << "the menu did not open";
            ASSERT_NO_FATAL_FAILURE (closeEditor());

            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents() && keyPeer == nullptr; ++i)
                if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isShowing())
                    keyPeer = c->getPeer();

            if (keyPeer != nullptr)
            {
                chooseFromMenu ([] {}, menu, path);
                keyPeer = nullptr;
            }

            auto* modal = juce::ModalComponentManager::getInstance();
            ASSERT_TRUE (kelvotest::pumpUntil ([modal] { return shownMenuWindows() == 0 && modal->getNumModalComponents() == 0; }, waitMs));
        }

        /** Every subscription on the processor's router. */
        size_t routerHandlers()
        {
            auto& router = processor().getRouter();
            const auto ids = router.getIdFor ("test/never_sent");
            size_t n = router.hasHandlers (wmk::savePresetMessageId) ? router.getHandlersFor (wmk::savePresetMessageId).size() : 0;
            for (int id = 0; id < ids; ++id)
                if (router.hasHandlers (id))
                    n += router.getHandlersFor (id).size();
            return n;
        }

        template <typename T>
        T& item()
        {
            for (auto& i : editor->getContainer().getItems())
                if (auto* t = dynamic_cast<T*> (i.get()))
                    return *t;
            ADD_FAILURE() << "no " << typeid (T).name();
            throw std::runtime_error ("missing view");
        }

        XciKelvoUi& mainView()        { return item<XciKelvoUi>(); }
        KelvoDisplay& display()       { return mainView().getDisplay(); }
        KelvoTitleBar& titleBar()     { return mainView().getTitleBar(); }

        juce::String field (const char* caption)
        {
            auto* f = display().getField (caption);
            return f != nullptr ? f->getText() : "<no " + juce::String (caption) + ">";
        }

        //==============================================================================
        juce::ComponentPeer& peer()   { return *editor->getPeer(); }

        juce::Point<float> inWindow (juce::Component& c, juce::Point<int> local)
        {
            return editor->getLocalPoint (&c, local).toFloat();
        }

        void mouse (juce::Point<float> at, juce::ModifierKeys buttons)
        {
            peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons,
                                     juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
        }

        /** Moves there, presses and releases the left button, through the window. */
        void click (juce::Component& c, juce::Point<int> local)
        {
            const auto at = inWindow (c, local);
            mouse (at, {});
            kelvotest::clickThroughPeer (peer(), at);
        }

        void click (juce::Component& c)   { click (c, c.getLocalBounds().getCentre()); }

        /** Presses at from, drags in steps to to, releases there. */
        void drag (juce::Component& c, juce::Point<int> from, juce::Point<int> to)
        {
            const auto left = juce::ModifierKeys::leftButtonModifier;
            mouse (inWindow (c, from), {});
            mouse (inWindow (c, from), left);
            for (int step = 1; step <= 10; ++step)
                mouse (inWindow (c, from + (to - from) * step / 10), left);
            mouse (inWindow (c, to), {});
        }

        void key (const juce::KeyPress& k)   { (keyPeer != nullptr ? *keyPeer : peer()).handleKeyPress (k); }
        void key (int code)                  { key (juce::KeyPress (code)); }

        void type (const juce::String& text)
        {
            for (auto c : text)
                key (juce::KeyPress (0, {}, c));
        }

        /** Opens a menu with open(), walks it with the keys to the item at the path and
            chooses it. A menu that opens with an item highlighted names it by id.

            JUCE closes an open menu when its process loses the focus, which a window of
            another program on the same X display can take at any moment; a menu gone
            before the keys reached it is opened again, as a user would. */
        void chooseFromMenu (const std::function<void()>& open, const juce::PopupMenu& menu,
                             const juce::StringArray& path, int highlightedId = 0)
        {
            for (int attempt = 0; attempt < 3; ++attempt)
            {
                open();
                if (! kelvotest::pumpUntil ([] { return shownMenuWindows() > 0; }, 5000))
                    continue;

                // Without a highlight, the first Down highlights the first entry; Right
                // opens a sub-menu with its first entry highlighted. Nothing below runs
                // the message loop, so the menu cannot close on its own meanwhile.
                auto from = -1;
                if (highlightedId != 0)
                    from = keyIndexOf (menu, [highlightedId] (const juce::PopupMenu::Item& i) { return i.itemID == highlightedId; });

                const auto* level = &menu;
                for (int depth = 0; depth < path.size(); ++depth)
                {
                    const juce::PopupMenu* sub = nullptr;
                    const auto text = path[depth];
                    const auto index = keyIndexOf (*level, [&text] (const juce::PopupMenu::Item& i) { return i.text == text; }, &sub);
                    ASSERT_GE (index, 0) << text << " is not in the menu";

                    for (int i = from; i < index; ++i)
                        key (juce::KeyPress::downKey);
                    for (int i = index; i < from; ++i)
                        key (juce::KeyPress::upKey);

                    if (depth + 1 < path.size())
                    {
                        ASSERT_NE (sub, nullptr) << text << " has no sub-menu";
                        key (juce::KeyPress::rightKey);
                        ASSERT_EQ (shownMenuWindows(), depth + 2) << text << " did not open";
                        level = sub;
                        from = 0;
                    }
                }

                key (juce::KeyPress::returnKey);
                ASSERT_TRUE (kelvotest::pumpUntil ([] { return shownMenuWindows() == 0; }, waitMs));
                return;
            }

            FAIL() << "the menu did not stay open";
        }

        /** Drags across the newest pixels of the recording once they hold only what was
            recorded from now on, waits for SAVE to turn on, clicks it and waits until the
            clip is in the clips folder and in the list. */
        void markAndSave (int pixels)
        {
            auto& view = *display().getRecordingView()->getView();
            auto& save = *titleBar().getButton ("saveButton");
            auto& clips = *display().getSavedClips();
            const auto entriesBefore = clips.getNumEntries();

            const auto samplesPerPixel = (double) view.getRingSize() / view.getWidth();
            const auto needed = view.getWritePosition() + (juce::int64) (samplesPerPixel * (pixels + 20)) + (juce::int64) hostRate;
            ASSERT_TRUE (kelvotest::pumpUntil ([&] { return view.getWritePosition() >= needed; }, 60000));

            EXPECT_FALSE (save.getToggleState());
            const auto y = view.getHeight() / 2;
            drag (view, { view.getWidth() - 10, y }, { view.getWidth() - 10 - pixels, y });
            ASSERT_EQ (view.markerCount(), 2);
            ASSERT_TRUE (kelvotest::pumpUntil ([&] { return save.getToggleState(); }, waitMs)) << "SAVE did not turn on";

            click (save);
            ASSERT_TRUE (kelvotest::pumpUntil ([&]
            {
                return clips.getNumEntries() == entriesBefore + 1 && clips.getRowComponent (entriesBefore) != nullptr;
            }, waitMs)) << clips.getNumEntries();
            for (int i = 0; i < clips.getNumEntries(); ++i)
                EXPECT_TRUE (clips.getEntry (i)->file.existsAsFile()) << clips.getEntry (i)->file.getFullPathName();
        }

        /** Opens the address box from the title bar, types the address and presses Return. */
        void enterAddress (const juce::String& url)
        {
            auto& entry = item<UrlEntryBox>();
            const auto shownUrl = status()["url"].toString();
            click (*titleBar().getButton ("urlButton"));
            ASSERT_TRUE (kelvotest::pumpUntil ([&] { return entry.isShowing(); }, waitMs));

            // The box takes the focus with the address selected, so typing replaces it. Other
            // programs on the same X display may take the focus at that moment; the user then
            // clicks into the field and selects everything.
            const auto focused = [&] { return entry.getEditor().hasKeyboardFocus (false); };
            if (kelvotest::pumpUntil (focused, 5000))
            {
                EXPECT_EQ (entry.getEditor().getHighlightedText(), shownUrl);
            }
            else
            {
                click (entry.getEditor());
                ASSERT_TRUE (kelvotest::pumpUntil (focused, waitMs));
                key (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
            }

            type (url);
            EXPECT_EQ (entry.getEditor().getText(), url);
            key (juce::KeyPress::returnKey);
            ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! entry.isVisible(); }, waitMs));
        }

        /** Answers the crash-report question and ends the tour, as a first opening asks. */
        void answerFirstOpening()
        {
            auto* question = editor->getCrashQuestion();
            ASSERT_NE (question, nullptr);
            ASSERT_NE (question->getButton (1), nullptr);
            EXPECT_EQ (question->getButton (1)->getButtonText(), "No");
            click (*question->getButton (1));
            ASSERT_TRUE (kelvotest::pumpUntil ([this] { auto* q = editor->getCrashQuestion(); return q == nullptr || ! q->isVisible(); }, waitMs));
            EXPECT_FALSE ((bool) setting ("send_crash_reports"));

            auto* tour = editor->getTour();
            ASSERT_NE (tour, nullptr);
            ASSERT_TRUE (tour->isVisible());
            click (tour->getEndButton());
            ASSERT_TRUE (kelvotest::pumpUntil ([tour] { return ! tour->isVisible(); }, waitMs));
            EXPECT_EQ ((int) setting ("RunTourOnOpen"), 1);
        }

        /** Waits until the default station plays and the display shows it. */
        void waitForTheDefaultStation()
        {
            ASSERT_TRUE (kelvotest::pumpUntil ([this] { return statusCode() == 1 && colour() == "yellow"; }, waitMs))
                << "status " << statusCode() << " " << colour() << "\n" << station.getLog();
            ASSERT_TRUE (kelvotest::pumpUntil ([this] { return field ("NAME") == "TONE FM"; }, waitMs)) << field ("NAME");
        }

        /** How many "selected" notices the directory has had for the tone station. */
        int toneSelections() const
        {
            int n = 0;
            for (const auto& line : station.getRequestLines())
                n += line.contains ("/notify/selected?") && line.contains ("tone.mp3") ? 1 : 0;
            return n;
        }

        struct Choice { const char* name; std::function<void()> choose; };

        /** The two ways of choosing the tone station again: its address, or its LOAD entry. */
        std::vector<Choice> theToneStationAgain()
        {
            return {
                { "OPEN URL, the same address, Return", [this] { enterAddress (station.getToneUrl()); } },
                { "LOAD, the same entry", [this]
                  {
                      auto& topBar = item<KelvoTopBar>();
                      chooseFromMenu ([&] { click (*topBar.getItems()[4]); }, topBar.getLoadMenu().getMenu(),
                                      { "Kelvo Directory", "A", "Default Tone" });
                  } },
            };
        }

        kelvotest::ScopedEnvironmentVariable installation { "KELVO_INSTALL_DIR", kelvotest::build::stagingDir };
        kelvotest::ToneStation station;
        std::unique_ptr<kelvotest::PacedProcessor> running;
        std::unique_ptr<KelvoAudioProcessorEditor> editor;
        juce::ComponentPeer* keyPeer = nullptr;   // where keys go instead of the window's peer
    };
}

TEST_F (EditorEndToEnd, OpensOnTheDefaultStationThenShowsAFailedStationAndPlaysATypedAddress)
{
    openEditor();
    answerFirstOpening();

    {
        SCOPED_TRACE ("the default station");
        waitForTheDefaultStation();
        auto& topBar = item<KelvoTopBar>();
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return topBar.getNameItem().getShownName() == "Default Tone"; }, waitMs))
            << topBar.getNameItem().getShownName();
        EXPECT_EQ (field ("GENRE"), "TEST");
        EXPECT_EQ (field ("INFO"), "LOOPBACK TONE");
        EXPECT_EQ (field ("STATUS"), "OK");
        EXPECT_TRUE (display().getField ("STATUS")->getTooltip().contains (station.getToneUrl())) << display().getField ("STATUS")->getTooltip();
        EXPECT_FALSE (display().getOverlay().isVisible());
        EXPECT_EQ (colour(), "yellow");

        // Hidden at the opening width, the station's name shows once there is room.
        EXPECT_TRUE (titleBar().getCaptionArea().isEmpty());
        editor->setSize (1400, 480);
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (editor->getX(), editor->getY(), 1400, 480));
        EXPECT_FALSE (titleBar().getCaptionArea().isEmpty());
        EXPECT_EQ (titleBar().getCaption().text, "Tone FM");
    }

    {
        SCOPED_TRACE ("LOAD a station that is off the air");
        auto& topBar = item<KelvoTopBar>();
        auto* load = topBar.getItems()[4];
        ASSERT_EQ (load->getComponentID(), "top_bar_load");
        chooseFromMenu ([&] { click (*load); }, topBar.getLoadMenu().getMenu(), { "Kelvo Directory", "B", "Closed Bells" });

        ASSERT_TRUE (kelvotest::pumpUntil ([this] { return statusCode() == 2; }, waitMs)) << "status " << statusCode();
        ASSERT_TRUE (kelvotest::pumpUntil ([this] { return display().getOverlay().isVisible(); }, waitMs));
        const auto error = status()["error_text"].toString();
        EXPECT_TRUE (error.isNotEmpty());
        EXPECT_EQ (field ("STATUS"), error);
        EXPECT_EQ (display().getOverlay().getText().title, "Kelvo station offline");
        EXPECT_EQ (topBar.getNameItem().getShownName(), "Closed Bells");
    }

    {
        SCOPED_TRACE ("OPEN URL");
        ASSERT_NO_FATAL_FAILURE (enterAddress (station.getToneUrl()));
        ASSERT_TRUE (kelvotest::pumpUntil ([this] { return statusCode() == 1; }, waitMs)) << "status " << statusCode();
        EXPECT_TRUE (kelvotest::pumpUntil ([this] { return ! display().getOverlay().isVisible(); }, waitMs));
        EXPECT_TRUE (kelvotest::pumpUntil ([this] { return field ("STATUS") == "OK"; }, waitMs)) << field ("STATUS");
    }

    EXPECT_EQ (running->getAudioThreadAllocations(), 0);
}

TEST_F (EditorEndToEnd, MarksSavesAndAuditionsAClipThenSetsTheResponseTheEffectAndTheBuffer)
{
    openEditor();
    answerFirstOpening();
    editor->setSize (1400, 480);
    waitForTheDefaultStation();

    auto* view = display().getRecordingView()->getView();
    ASSERT_NE (view, nullptr);
    ASSERT_EQ (view->getSampleRate(), hostRate);

    auto& clips = *display().getSavedClips();
    const juce::File folder (setting ("save_folder").toString());
    const auto clip = folder.getChildFile ("Kelvo 001.wav");

    {
        SCOPED_TRACE ("mark and save");
        ASSERT_NO_FATAL_FAILURE (markAndSave (150));
        const auto samplesPerPixel = (double) view->getRingSize() / view->getWidth();
        ASSERT_EQ (clips.getNumEntries(), 1);
        ASSERT_EQ (clips.getEntry (0)->file, clip);

        // The file is complete once the list shows it; the tone is in both channels.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (clip), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_NEAR ((double) reader->lengthInSamples, 150 * samplesPerPixel, 2 * samplesPerPixel);
        juce::AudioBuffer<float> samples (2, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&samples, 0, samples.getNumSamples(), 0, true, true));
        for (int ch = 0; ch < 2; ++ch)
        {
            kelvotest::ZeroCrossingCounter meter;
            meter.add (samples.getReadPointer (ch), (size_t) samples.getNumSamples());
            EXPECT_NEAR (meter.getFrequency (hostRate), 1000.0, 20.0) << "channel " << ch;
            EXPECT_GT (meter.getCount(), 0.9 * 1000.0 * samples.getNumSamples() / hostRate) << "channel " << ch;
        }
    }

    {
        SCOPED_TRACE ("audition");
        auto& preview = item<XciAuditionPreview>();
        EXPECT_FALSE (preview.isVisible());

        // The list builds its rows anew on every update (a selection, an audition), so
        // each look at the row asks for the current one.
        const auto play = [&clips]() -> PlaybackButton*
        {
            auto* row = clips.getRowComponent (0);
            return row != nullptr ? &row->getButton() : nullptr;
        };

        // A row shows its play button once it is selected.
        ASSERT_NE (play(), nullptr);
        EXPECT_FALSE (play()->isShowing());
        auto& row = *clips.getRowComponent (0);
        click (row, { 10, row.getHeight() / 2 });
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return play() != nullptr && play()->isShowing(); }, waitMs));
        click (*play());
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return preview.isVisible(); }, waitMs));
        EXPECT_EQ (preview.getClipName(), "Kelvo 001.wav");
        EXPECT_TRUE (preview.getSecondsText().endsWith (" seconds")) << preview.getSecondsText();

        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return preview.getWaveform().getPosition() > 0.0; }, waitMs));
        const auto first = preview.getWaveform().getPosition();
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return preview.getWaveform().getPosition() > first + 0.05; }, waitMs))
            << "the play-head stands at " << preview.getWaveform().getPosition();

        // The player reports the stop through the message queue; the preview stays 2 s more.
        std::optional<Clock::time_point> reported;
        wmk::AutoMessageHandler<wmk::MessageRouter> stopReports (processor().getRouter());
        stopReports.addHandler ("notify/audition_status_stopped", [&] (const wmk::Msg&) { if (! reported) reported = Clock::now(); });

        ASSERT_EQ (play()->getGlyph(), PlaybackButton::stopGlyph);
        click (*play());
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return reported.has_value(); }, waitMs));
        EXPECT_TRUE (preview.isVisible());
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! preview.isVisible(); }, waitMs));
        EXPECT_GE (secondsSince (*reported), 1.95);
        EXPECT_LT (secondsSince (*reported), 6.0);
    }

    {
        SCOPED_TRACE ("impulse response");
        auto& selector = titleBar().getSelector();
        const auto valveRadio = juce::File (kelvotest::build::stagingDir).getChildFile ("Library/Impulses/Valve Radio.wav");
        ASSERT_TRUE (valveRadio.existsAsFile());

        const auto shown = selector.buildChoiceMenu();
        chooseFromMenu ([&] { click (selector.getButton()); }, shown, { "VALVE RADIO" });

        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return convolution()["file_name"].toString() == valveRadio.getFullPathName(); }, waitMs))
            << convolution()["file_name"].toString();
        EXPECT_EQ (selector.getButton().getButtonText(), "VALVE RADIO");

        // Collected objects live on the heap: the collector holds a reference to each.
        wmk::AudioSampleFile::Ptr expected (new wmk::AudioSampleFile());
        ASSERT_TRUE (expected->loadFromFile (valveRadio));
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return dynamic_cast<wmk::AudioSampleFile*> (convolution()["ir"].getObject()) != nullptr; }, waitMs));
        auto* loaded = dynamic_cast<wmk::AudioSampleFile*> (convolution()["ir"].getObject());
        EXPECT_EQ (loaded->getFileName(), expected->getFileName());
        ASSERT_NE (loaded->getBuffer(), nullptr);
        ASSERT_EQ (loaded->getBuffer()->getNumSamples(), expected->getBuffer()->getNumSamples());
        for (int ch = 0; ch < expected->getBuffer()->getNumChannels(); ++ch)
            for (int i = 0; i < expected->getBuffer()->getNumSamples(); ++i)
                ASSERT_EQ (loaded->getBuffer()->getSample (ch, i), expected->getBuffer()->getSample (ch, i)) << ch << " " << i;
    }

    {
        SCOPED_TRACE ("FX");
        auto& fx = *titleBar().getButton ("fxButton");
        EXPECT_FLOAT_EQ (wmk::legacy::getParameter (processor(), 2), 0.0f);
        click (fx);
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return wmk::legacy::getParameter (processor(), 2) == 1.0f; }, waitMs));
        EXPECT_TRUE (fx.getToggleState());
    }

    {
        SCOPED_TRACE ("settings");
        auto& topBar = item<KelvoTopBar>();
        auto& prefs = item<KelvoPreferencesComponent>();
        EXPECT_FALSE (prefs.getWindow().isVisible());
        chooseFromMenu ([&] { click (*topBar.getItems()[6]); }, topBar.buildMainMenu ({}), { "Settings" });
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return prefs.getWindow().isShowing(); }, waitMs));

        auto* choice = findDescendant<juce::ChoicePropertyComponent> (prefs.getPanel(), "Network buffer");
        ASSERT_NE (choice, nullptr);
        auto* buffer = findDescendant<juce::ComboBox> (*choice);
        ASSERT_NE (buffer, nullptr);
        EXPECT_NE ((int) setting ("buffer_strategy"), 2);

        chooseFromMenu ([&] { click (*buffer); }, *buffer->getRootMenu(), { "Small" }, buffer->getSelectedId());
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return setting ("buffer_strategy").isInt() && (int) setting ("buffer_strategy") == 2; }, waitMs))
            << setting ("buffer_strategy").toString();
        EXPECT_EQ (buffer->getText(), "Small");
    }

    EXPECT_EQ (running->getAudioThreadAllocations(), 0);
}

// The recording shows what was heard: across each click on FX no sample-to-sample step
// is larger than the steady tone's own, dry or wet, and no peak rises more than 1 dB.
TEST_F (EditorEndToEnd, TheEffectButtonSwitchesWithoutAClickInTheRecording)
{
    openEditor();
    answerFirstOpening();
    waitForTheDefaultStation();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return dynamic_cast<wmk::AudioSampleFile*> (convolution()["ir"].getObject()) != nullptr; }, waitMs))
        << "no default response";

    auto& view = *display().getRecordingView()->getView();
    auto& fx = *titleBar().getButton ("fxButton");
    const auto second = (juce::int64) hostRate;

    struct Measure { float peak = 0.0f, step = 0.0f; };
    const auto measure = [&view] (juce::int64 from, juce::int64 to)
    {
        Measure m;
        const auto& ring = view.getRing();
        const auto mask = view.getRingSize() - 1;
        for (int c = 0; c < 2; ++c)
            for (auto p = from; p < to; ++p)
            {
                const float v = ring.getSample (c, (int) (p & mask)), previous = ring.getSample (c, (int) ((p - 1) & mask));
                m.peak = std::max (m.peak, std::abs (v));
                m.step = std::max (m.step, std::abs (v - previous));
            }
        return m;
    };
    const auto waitUntilRecorded = [&view] (juce::int64 position)
    {
        return kelvotest::pumpUntil ([&] { return view.getWritePosition() >= position; }, waitMs);
    };

    // The response reaches the audio thread a little after the property.
    ASSERT_TRUE (waitUntilRecorded (view.getWritePosition() + second));

    for (const bool on : { true, false })
    {
        SCOPED_TRACE (on ? "on" : "off");
        const auto clicked = view.getWritePosition();
        ASSERT_TRUE (waitUntilRecorded (clicked)) << "nothing recorded";
        const auto before = measure (clicked - second, clicked);

        click (fx);
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return fx.getToggleState() == on; }, waitMs));
        ASSERT_TRUE (waitUntilRecorded (clicked + 3 * second));
        // The click reaches the audio thread after the view's last block; the switch
        // itself lasts well under a second.
        const auto window = measure (clicked, clicked + 2 * second);
        const auto after = measure (clicked + 2 * second, clicked + 3 * second);

        EXPECT_GT (before.peak, 0.01f) << "the tone plays";
        EXPECT_LE (window.peak, std::max (before.peak, after.peak) * std::pow (10.0f, 1.0f / 20.0f))
            << "steady peaks " << before.peak << " and " << after.peak;
        EXPECT_LE (window.step, std::max (before.step, after.step) * std::pow (10.0f, 1.0f / 20.0f))
            << "steady steps " << before.step << " and " << after.step;
    }

    EXPECT_EQ (running->getAudioThreadAllocations(), 0);
}

// With the effect on, the user switches between two 48 kHz tone stations through the
// address box, twenty times. icecast starts each tune-in at whatever byte of its burst it
// is at; at 48 kHz false frame headers line up inside a steady tone's frames, and a start
// locked onto them played full-scale noise through the response. What is heard must never
// rise more than 1 dB above the tone's own settled wet peak.
TEST_F (EditorEndToEnd, EveryStartOfA48kHzStationWithTheEffectOnStaysAtTheTonesLevel)
{
    const char* mounts[] = { "/first48.mp3", "/second48.mp3" };
    for (auto* mount : mounts)
    {
        auto source = kelvotest::ToneStation::toneSource();
        source.mount = mount;
        source.sampleRate = 48000;
        ASSERT_TRUE (station.addStation (source)) << station.getLog();
    }

    openEditor();
    answerFirstOpening();
    waitForTheDefaultStation();

    // A response that passes the tone about as well as a click: through one that damps
    // 1 kHz far below its broadband gain (the gramophone horn, the default, or the
    // telephone line) even a clean tone's first cycle rises some 12 dB above its settled
    // level.
    auto& selector = titleBar().getSelector();
    chooseFromMenu ([&] { click (selector.getButton()); }, selector.buildChoiceMenu(), { "VALVE RADIO" });
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return convolution()["file_name"].toString().endsWith ("Valve Radio.wav"); }, waitMs));

    auto& fx = *titleBar().getButton ("fxButton");
    click (fx);
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return fx.getToggleState() && wmk::legacy::getParameter (processor(), 2) == 1.0f; }, waitMs));
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return dynamic_cast<wmk::AudioSampleFile*> (convolution()["ir"].getObject()) != nullptr; }, waitMs))
        << "no response";

    auto& view = *display().getRecordingView()->getView();
    const auto peakOf = [&view] (juce::int64 from, juce::int64 to)
    {
        float peak = 0.0f;
        const auto& ring = view.getRing();
        const auto mask = view.getRingSize() - 1;
        for (int c = 0; c < 2; ++c)
            for (auto p = from; p < to; ++p)
                peak = std::max (peak, std::abs (ring.getSample (c, (int) (p & mask))));
        return peak;
    };

    // Each start: from the moment the address is entered, through the switch and the
    // first sound (about when the station is reported playing), to the tone settled in
    // the response.
    const auto afterPlaying = (juce::int64) (0.8 * hostRate), settledFrom = (juce::int64) (0.5 * hostRate);

    struct Start { juce::String url; float whole, settled; };
    std::vector<Start> starts;
    for (int i = 0; i < 20; ++i)
    {
        const auto url = station.getUrl (mounts[i % 2]);
        SCOPED_TRACE ("start " + std::to_string (i) + " " + url.toStdString());
        const auto entered = view.getWritePosition();
        ASSERT_NO_FATAL_FAILURE (enterAddress (url));
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return status()["url"].toString() == url && statusCode() == 1; }, waitMs))
            << "status " << statusCode() << " " << status()["error_text"].toString();
        const auto playing = view.getWritePosition();
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return view.getWritePosition() >= playing + afterPlaying; }, waitMs)) << "nothing recorded";
        ASSERT_GT (view.getRingSize(), playing + afterPlaying - entered);
        starts.push_back ({ url, peakOf (entered, playing + afterPlaying), peakOf (playing + settledFrom, playing + afterPlaying) });
    }

    // The median start's settled peak: a few starts gone wrong cannot move it.
    std::vector<float> settled;
    for (const auto& s : starts)
        settled.push_back (s.settled);
    std::sort (settled.begin(), settled.end());
    const float steadyWetPeak = settled[settled.size() / 2];
    EXPECT_GT (steadyWetPeak, 0.01f) << "the tone plays";

    int loud = 0;
    for (size_t i = 0; i < starts.size(); ++i)
    {
        const bool tooLoud = starts[i].whole > steadyWetPeak * std::pow (10.0f, 1.0f / 20.0f);
        EXPECT_FALSE (tooLoud) << "start " << i << " (" << starts[i].url << "): peak " << starts[i].whole
                               << " against the settled " << steadyWetPeak;
        loud += tooLoud ? 1 : 0;
    }
    EXPECT_EQ (loud, 0) << "of " << starts.size() << " starts";
    EXPECT_EQ (running->getAudioThreadAllocations(), 0);
}

TEST_F (EditorEndToEnd, ClosingAndReopeningKeepsTheRecordingAndLeavesNothingOfAClosedWindow)
{
    const auto withoutWindow = routerHandlers();
    const auto desktopWindows = juce::Desktop::getInstance().getNumComponents();

    openEditor();
    const auto withWindow = routerHandlers();
    EXPECT_GT (withWindow, withoutWindow);
    answerFirstOpening();
    waitForTheDefaultStation();
    ASSERT_NO_FATAL_FAILURE (markAndSave (20));

    auto* view = display().getRecordingView()->getView();
    ASSERT_NE (view, nullptr);
    const auto clip = display().getSavedClips()->getEntry (0)->file;

    {
        SCOPED_TRACE ("closed for 3 s");
        // A host may close the window while a menu is open; the menu goes with it.
        auto& topBar = item<KelvoTopBar>();
        ASSERT_NO_FATAL_FAILURE (openMenuThenClose ([&] { click (*topBar.getItems()[6]); }, topBar.buildMainMenu ({}), { "About" }));
        EXPECT_EQ (routerHandlers(), withoutWindow);

        // Closed for 3 s of the host's playing, however long a loaded machine takes for it.
        const auto before = view->getWritePosition();
        const auto blocksBefore = running->getBlocksProcessed();
        const auto closedBlocks = (long long) std::ceil (3.0 * hostRate / kelvotest::PacedProcessor::blockSize);
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return running->getBlocksProcessed() - blocksBefore >= closedBlocks; }, waitMs));

        bool namedAtOnce = false, pauseOnAtOnce = false;
        openEditor ([&]
        {
            namedAtOnce = field ("NAME") == "TONE FM";
            pauseOnAtOnce = titleBar().getButton ("pauseButton")->getToggleState();
        });
        const auto seconds = (double) (view->getWritePosition() - before) / hostRate;
        const auto played = (double) (running->getBlocksProcessed() - blocksBefore) * kelvotest::PacedProcessor::blockSize / hostRate;

        EXPECT_EQ (display().getRecordingView()->getView(), view) << "the same recording view";
        EXPECT_GE (seconds, 2.5);
        EXPECT_NEAR (seconds, played, 0.5) << "recorded while closed";
        EXPECT_TRUE (namedAtOnce);
        EXPECT_TRUE (pauseOnAtOnce);
        EXPECT_EQ (display().getSavedClips()->getNumEntries(), 1);
        EXPECT_EQ (display().getSavedClips()->getEntry (0)->file, clip);
        EXPECT_EQ (routerHandlers(), withWindow);

        // The second opening asks nothing and tours once more.
        EXPECT_EQ (editor->getCrashQuestion(), nullptr);
        ASSERT_NE (editor->getTour(), nullptr);
        ASSERT_TRUE (editor->getTour()->isVisible());
        click (editor->getTour()->getEndButton());
        ASSERT_TRUE (kelvotest::pumpUntil ([this] { return ! editor->getTour()->isVisible(); }, waitMs));
    }

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const auto url = status()["url"].toString();
        const auto response = convolution()["file_name"].toString();
        if (round == 0)
        {
            auto& topBar = item<KelvoTopBar>();
            ASSERT_NO_FATAL_FAILURE (openMenuThenClose ([&] { click (*topBar.getItems()[4]); }, topBar.getLoadMenu().getMenu(),
                                                        { "Kelvo Directory", "B", "Closed Bells" }));
        }
        else if (round == 1)
        {
            auto& selector = titleBar().getSelector();
            ASSERT_NO_FATAL_FAILURE (openMenuThenClose ([&] { click (selector.getButton()); }, selector.buildChoiceMenu(), { "VALVE RADIO" }));
        }
        else
        {
            ASSERT_NO_FATAL_FAILURE (closeEditor());
        }
        EXPECT_EQ (routerHandlers(), withoutWindow);
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopWindows) << "a window of the closed editor is left";

        // What the closed window's views listened to happens again: nothing may reach them.
        auto& router = processor().getRouter();
        for (auto* message : { "notify/kelvo_open_url", "notify/show_settings", "notify/selection", "notify/no_selection",
                               "notify/tour_ended", "notify/show_about" })
            router.sendMessage (message);
        processor().getPresetTarget().notifyPresetsChanged();
        status().setProperty ("meta_data", "Round " + juce::String (round), nullptr);
        kelvotest::pumpFor (300);

        openEditor();
        EXPECT_EQ (routerHandlers(), withWindow);
        EXPECT_EQ (status()["url"].toString(), url) << "a menu of a closed window loads nothing";
        EXPECT_EQ (statusCode(), 1);
        EXPECT_EQ (convolution()["file_name"].toString(), response) << "nor picks a response";
        EXPECT_EQ (display().getRecordingView()->getView(), view);
        EXPECT_EQ (editor->getTour() != nullptr && editor->getTour()->isVisible(), false) << "two tours are enough";
        EXPECT_EQ (field ("NAME"), "TONE FM");
        EXPECT_EQ (display().getSavedClips()->getNumEntries(), 1);
    }

    EXPECT_EQ (running->getAudioThreadAllocations(), 0);
}

// A station that ended is still the one shown: typing its address again in OPEN URL and
// pressing Return, or choosing its LOAD entry again, is meant and connects to it.
TEST_F (EditorEndToEnd, TheSameStationChosenAgainAfterItEndedConnectsAgain)
{
    openEditor();
    answerFirstOpening();
    waitForTheDefaultStation();

    for (const auto& c : theToneStationAgain())
    {
        SCOPED_TRACE (c.name);
        station.stopTone();
        ASSERT_TRUE (kelvotest::pumpUntil ([this] { return statusCode() == 2 && display().getOverlay().isVisible(); }, waitMs))
            << "status " << statusCode();
        ASSERT_TRUE (station.restartTone()) << station.getLog();
        kelvotest::pumpFor (1000);
        ASSERT_EQ (statusCode(), 2) << "nothing reconnects by itself";

        const auto before = toneSelections();
        c.choose();
        ASSERT_TRUE (kelvotest::pumpUntil ([this] { return statusCode() == 1; }, waitMs)) << "status " << statusCode();
        EXPECT_TRUE (kelvotest::pumpUntil ([this] { return ! display().getOverlay().isVisible(); }, waitMs));
        EXPECT_EQ (toneSelections(), before + 1) << station.getRequestLines().joinIntoString ("\n");
        EXPECT_EQ (status()["url"].toString(), station.getToneUrl());
    }

    EXPECT_EQ (running->getAudioThreadAllocations(), 0);
}

// PAUSE, then the paused station chosen again, by its address in OPEN URL and Return
// or by its LOAD entry: the user means it to play, so it plays again at once, resumed
// (or opened once more) rather than left silent until the pause lets the stream go.
TEST_F (EditorEndToEnd, ThePausedStationChosenAgainPlays)
{
    openEditor();
    answerFirstOpening();
    waitForTheDefaultStation();

    auto& view = *display().getRecordingView()->getView();
    const auto second = (juce::int64) hostRate;
    // The recording takes what plays, and nothing while paused.
    const auto peakOfSecondBefore = [&view, second] (juce::int64 end)
    {
        float peak = 0.0f;
        const auto mask = view.getRingSize() - 1;
        for (auto p = end - second; p < end; ++p)
            peak = std::max (peak, std::abs (view.getRing().getSample (0, (int) (p & mask))));
        return peak;
    };
    for (const auto& c : theToneStationAgain())
    {
        SCOPED_TRACE (c.name);
        click (*titleBar().getButton ("pauseButton"));
        ASSERT_TRUE (kelvotest::pumpUntil ([this] { return processor().getPlayer().isPaused(); }, waitMs));
        kelvotest::pumpFor (500);
        const auto paused = view.getWritePosition();
        kelvotest::pumpFor (500);
        ASSERT_EQ (view.getWritePosition(), paused) << "recorded while paused";

        const auto before = toneSelections();
        c.choose();

        // Without the choice the station stayed silent for as long as the pause held it.
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return view.getWritePosition() >= paused + second; }, waitMs))
            << "still silent; paused " << processor().getPlayer().isPaused() << ", status " << statusCode();
        if (view.getWritePosition() >= paused + second)
        {
            EXPECT_GT (peakOfSecondBefore (view.getWritePosition()), 0.01f) << "the tone plays";
        }
        EXPECT_FALSE (processor().getPlayer().isPaused());
        EXPECT_EQ (statusCode(), 1);
        EXPECT_LE (toneSelections() - before, 1) << station.getRequestLines().joinIntoString ("\n");
        EXPECT_EQ (status()["url"].toString(), station.getToneUrl());
    }

    EXPECT_EQ (running->getAudioThreadAllocations(), 0);
}

// The first opening's tour at the host's 48 kHz: the window opens before the station's
// first block, which comes at 48 kHz while the tour shows; stepped with the Right key,
// the tour still shows every step, the recording outlined where it is.
TEST_F (EditorEndToEnd, TheFirstTourShowsTheRecordingStepWhileA48kHzStationStartsPlaying)
{
    openEditor();
    const auto rateAtOpening = processor().getLiveStreamSampler().getSampleRate();

    auto* question = editor->getCrashQuestion();
    ASSERT_NE (question, nullptr);
    click (*question->getButton (1));
    auto* tour = editor->getTour();
    ASSERT_NE (tour, nullptr);
    ASSERT_TRUE (kelvotest::pumpUntil ([tour] { return tour->isVisible(); }, waitMs));

    waitForTheDefaultStation();
    auto& sampler = processor().getLiveStreamSampler();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return sampler.getSampleRate() == hostRate; }, waitMs));
    std::printf ("the recording ran at %.0f Hz when the window opened\n", rateAtOpening);

    const char* const expected[] { "Welcome to Kelvo", "Load", "Random", "Recording", "Save", "Saved Samples", "Menu", "Data Protection" };
    juce::StringArray shown;
    for (int step = 0; step < 20 && tour->isVisible(); ++step)
    {
        shown.add (tour->getMessage().getText().trimStart().upToFirstOccurrenceOf ("\n", false, false));
        if (shown[shown.size() - 1] == "Recording")
        {
            auto* view = display().getRecordingView()->getView();
            ASSERT_NE (view, nullptr);
            EXPECT_TRUE (view->isShowing());
            EXPECT_EQ (view->getSampleRate(), hostRate);
            EXPECT_TRUE (tour->getHighlight().contains (editor->getLocalArea (view, view->getLocalBounds())));
        }
        key (juce::KeyPress::rightKey);
    }

    EXPECT_FALSE (tour->isVisible());
    EXPECT_EQ (shown.joinIntoString (" > "), juce::StringArray (expected, (int) std::size (expected)).joinIntoString (" > "));
}

}  // namespace editor_end_to_end_tests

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

#include "support/AudioThreadRunner.h"
#include "support/JuceTestEnvironment.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/ToneFrequency.h"
#include "support/ToneStation.h"

#include "wmk_core/objects/audio_sample_file.h"
#include "wmk_plugin/interthread/legacy_host_parameters.h"
#include "wmk_plugin/store/value_tree_path.h"
#include "wmk_plugin/wizards/PluginTour.h"
#include "wmk_plugin/xci/GenericDialog.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace
{
    constexpr double hostRate = 48000.0;
    constexpr int hostBlock = 512;
    constexpr int waitMs = 20000;

    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    /** The first descendant of type T, depth first (null when none). */
    template <typename T>
    T* findDescendant (juce::Component& root)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* t = dynamic_cast<T*> (child))
                return t;
            if (auto* found = findDescendant<T> (*child))
                return found;
        }
        return nullptr;
    }

    /** The desktop's popup menu windows that are showing (JUCE names them "menu"). */
    int shownMenuWindows()
    {
        int n = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isShowing())
                ++n;
        return n;
    }

    /** The position, among the entries keys can reach, of the item with this text; -1 when absent. */
    int keyIndexOf (const juce::PopupMenu& menu, const juce::String& text, const juce::PopupMenu** subMenu = nullptr)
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
            if (item.text == text)
            {
                if (subMenu != nullptr)
                    *subMenu = item.subMenu.get();
                return index;
            }
            ++index;
        }
        return -1;
    }

    /** The processor as a host runs it, at 48 kHz in blocks of 512 paced to real time. */
    class PacedProcessor
    {
    public:
        PacedProcessor()
        {
            processor.enableAllBuses();
            processor.prepareToPlay (hostRate, hostBlock);
            buffer.setSize (2, hostBlock);
            runner.start ([this]
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                midi.clear();
            }, (int) std::lround (1.0e6 * hostBlock / hostRate));
        }

        ~PacedProcessor()
        {
            runner.stop();
            processor.releaseResources();
        }

        KelvoAudioProcessor processor;
        kelvotest::AudioThreadRunner runner;

    private:
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    class EditorEndToEnd : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            for (auto f : { producttest::settingsFile(), producttest::cacheFile() })
                f.deleteFile();
            producttest::defaultClips().deleteRecursively();

            ASSERT_TRUE (station.start()) << station.getLog();

            // The list the directory serves, cached as a product that ran before left it.
            const auto reply = kelvotest::IcecastFixture::httpGet (station.getDirectory().getPort(), "/kelvo/source/list");
            const auto body = reply.substr (reply.find ("\r\n\r\n") + 4);
            kelvotest::writeStationCache (producttest::cacheFile(), juce::String (body));

            running = std::make_unique<PacedProcessor>();
        }

        void TearDown() override
        {
            editor.reset();
            running.reset();
        }

        KelvoAudioProcessor& processor()    { return running->processor; }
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
        KelvoAudioProcessorEditor& openEditor()
        {
            editor.reset (dynamic_cast<KelvoAudioProcessorEditor*> (processor().createEditorIfNeeded()));
            EXPECT_NE (editor, nullptr);
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            editor->setVisible (true);
            EXPECT_TRUE (kelvotest::pumpUntil ([this] { return editor->isShowing() && editor->getPeer() != nullptr; }, waitMs));
            return *editor;
        }

        void closeEditor()
        {
            editor.reset();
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
            mouse (at, juce::ModifierKeys::leftButtonModifier);
            mouse (at, {});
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

        void key (const juce::KeyPress& k)   { peer().handleKeyPress (k); }
        void key (int code)                  { key (juce::KeyPress (code)); }

        void type (const juce::String& text)
        {
            for (auto c : text)
                key (juce::KeyPress (0, {}, c));
        }

        /** Walks the shown menu with the keys to the item at the path and chooses it. */
        void chooseFromShownMenu (const juce::PopupMenu& menu, const juce::StringArray& path)
        {
            ASSERT_TRUE (kelvotest::pumpUntil ([] { return shownMenuWindows() > 0; }, waitMs)) << "the menu did not open";

            const auto* level = &menu;
            for (int depth = 0; depth < path.size(); ++depth)
            {
                const juce::PopupMenu* sub = nullptr;
                const auto index = keyIndexOf (*level, path[depth], &sub);
                ASSERT_GE (index, 0) << path[depth] << " is not in the menu";

                // The first Down of the first menu highlights its first entry; Right
                // opens a sub-menu with its first entry highlighted.
                for (int i = 0; i < index + (depth == 0 ? 1 : 0); ++i)
                    key (juce::KeyPress::downKey);

                if (depth + 1 < path.size())
                {
                    ASSERT_NE (sub, nullptr) << path[depth] << " has no sub-menu";
                    key (juce::KeyPress::rightKey);
                    ASSERT_EQ (shownMenuWindows(), depth + 2) << path[depth] << " did not open";
                    level = sub;
                }
            }

            key (juce::KeyPress::returnKey);
            ASSERT_TRUE (kelvotest::pumpUntil ([] { return shownMenuWindows() == 0; }, waitMs));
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

        kelvotest::ScopedEnvironmentVariable installation { "KELVO_INSTALL_DIR", KELVO_TEST_STAGING_DIR };
        kelvotest::ToneStation station;
        std::unique_ptr<PacedProcessor> running;
        std::unique_ptr<KelvoAudioProcessorEditor> editor;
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
        EXPECT_EQ (editor->getBounds().getWidth(), 1400);
        EXPECT_FALSE (titleBar().getCaptionArea().isEmpty());
        EXPECT_EQ (titleBar().getCaption().text, "Tone FM");
    }

    {
        SCOPED_TRACE ("LOAD a station that is off the air");
        auto& topBar = item<KelvoTopBar>();
        auto* load = topBar.getItems()[4];
        ASSERT_EQ (load->getComponentID(), "top_bar_load");
        click (*load);
        chooseFromShownMenu (topBar.getLoadMenu().getMenu(), { "Kelvo Directory", "B", "Closed Bells" });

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
        auto& entry = item<UrlEntryBox>();
        click (*titleBar().getButton ("urlButton"));
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return entry.isShowing() && entry.getEditor().hasKeyboardFocus (false); }, waitMs));

        // The shown address is selected, so typing replaces it.
        type (station.getToneUrl());
        EXPECT_EQ (entry.getEditor().getText(), station.getToneUrl());
        key (juce::KeyPress::returnKey);

        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! entry.isVisible(); }, waitMs));
        ASSERT_TRUE (kelvotest::pumpUntil ([this] { return statusCode() == 1; }, waitMs)) << "status " << statusCode();
        EXPECT_TRUE (kelvotest::pumpUntil ([this] { return ! display().getOverlay().isVisible(); }, waitMs));
        EXPECT_TRUE (kelvotest::pumpUntil ([this] { return field ("STATUS") == "OK"; }, waitMs)) << field ("STATUS");
    }

    EXPECT_EQ (running->runner.getAllocationCount(), 0);
}

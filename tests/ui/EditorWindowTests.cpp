#include "ProductUiTestSupport.h"

#include "ui/FilenameLabelComponent.h"
#include "ui/KelvoAudioProcessorEditor.h"
#include "ui/KelvoDisplay.h"
#include "ui/KelvoPreferencesComponent.h"
#include "ui/KelvoTitleBar.h"
#include "ui/KelvoTopBar.h"
#include "ui/TbName.h"
#include "ui/SavedSamplesComponent.h"
#include "ui/StreamSamplerComponent.h"
#include "ui/UrlEntryBox.h"
#include "support/JuceTestEnvironment.h"
#include "support/RealPointer.h"
#include "support/StationDirectoryServer.h"
#include "support/WavFile.h"

#include "wmk_plugin/wizards/PluginTour.h"
#include "wmk_core/utils/error_reporter.h"
#include "wmk_plugin/presets/config_library_file.h"
#include "wmk_plugin/presets/configuration_view_manager.h"
#include "wmk_plugin/xci/PluginFileOrFolderSelectionButton.h"
#include "wmk_plugin/xci/TbNextPrev.h"
#include "wmk_plugin/xci/windows/preset_saver.h"

#include <cmath>
#include <map>
#include <thread>

namespace
{
    /** The first component with this id, the root's own children before theirs. */
    juce::Component* findById (juce::Component& root, const juce::String& id)
    {
        for (auto* child : root.getChildren())
            if (child->getComponentID() == id)
                return child;

        for (auto* child : root.getChildren())
            if (auto* found = findById (*child, id))
                return found;

        return nullptr;
    }

    /** The texts of the sub-menus leading to the item with this id, then its own text. */
    juce::StringArray menuPathTo (const juce::PopupMenu& menu, int itemId)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.subMenu != nullptr)
            {
                auto inner = menuPathTo (*item.subMenu, itemId);
                if (! inner.isEmpty())
                {
                    inner.insert (0, item.text);
                    return inner;
                }
            }
            else if (item.itemID == itemId)
            {
                return { item.text };
            }
        }
        return {};
    }

    /** The items of the shown pop-up menus (windows of their own, or inside the root). */
    juce::Array<juce::Component*> shownMenuItems (juce::Component& root)
    {
        juce::Array<juce::Component*> windows, items;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            windows.add (desktop.getComponent (i));
        windows.addArray (root.getChildren());

        for (auto* window : windows)
            if (window->getName() == "menu" && window->isShowing())
                for (auto* child : window->getChildren())
                    if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle().isNotEmpty())
                        items.add (child);
        return items;
    }

    juce::String titleOf (juce::Component& item)
    {
        auto* handler = item.getAccessibilityHandler();
        return handler != nullptr ? handler->getTitle() : juce::String();
    }

    /** The item of a shown pop-up menu with this text, or null. */
    juce::Component* shownMenuItem (juce::Component& root, const juce::String& text)
    {
        for (auto* item : shownMenuItems (root))
            if (titleOf (*item) == text)
                return item;
        return nullptr;
    }

    juce::Point<int> screenCentreOf (juce::Component& c)
    {
        return c.localPointToGlobal (c.getLocalBounds().getCentre());
    }

    /** Forgets what the processor reported at its start (no streaming library here). */
    void clearPendingErrors()
    {
        auto* buffer = wmk::SystemErrorBuffer::getInstance();
        for (auto r = buffer->pending.first(); ! r.isEmpty(); r = buffer->pending.first())
            buffer->pending.remove (r);
    }

    /** WCAG contrast ratio of two opaque colours. */
    double contrast (juce::Colour a, juce::Colour b)
    {
        const auto luminance = [] (juce::Colour c)
        {
            const auto channel = [] (juce::uint8 v)
            {
                const auto x = v / 255.0;
                return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
        };
        const auto la = luminance (a), lb = luminance (b);
        return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
    }

    /** The contrast of the text in an area of an opaque picture: its most common colour
        is the background, the glyphs' cores are the colour farthest from it. */
    double textContrast (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::map<juce::uint32, int> counts;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ++counts[image.getPixelAt (x, y).getARGB()];
        if (counts.empty())
            return 0.0;

        auto background = counts.begin()->first;
        for (auto& [argb, n] : counts)
            if (n > counts[background])
                background = argb;

        double best = 1.0;
        for (auto& [argb, n] : counts)
            best = juce::jmax (best, contrast (juce::Colour (argb), juce::Colour (background)));
        return best;
    }

    /** The lowest contrast between a text colour and what lies right around the text's
        glyphs, in the whole window's picture: the pixels of the area (in the component's
        coordinates) two to four pixels from a glyph. The glyphs are where the component
        painted alone over nothing shows any colour (its fills are black); the first pixel
        around them is their soft edge. */
    double contrastAroundText (const juce::Image& picture, juce::Component& window, juce::Component& c,
                               juce::Rectangle<int> area, juce::Colour text)
    {
        const auto alone = kelvotest::renderComponent (c);
        const auto isGlyph = [&alone] (int x, int y)
        {
            const auto p = alone.getPixelAt (x, y);
            return p.getRed() + p.getGreen() + p.getBlue() > 0;
        };
        const auto glyphWithin = [&] (int x, int y, int distance)
        {
            for (int dy = -distance; dy <= distance; ++dy)
                for (int dx = -distance; dx <= distance; ++dx)
                    if (alone.getBounds().contains (x + dx, y + dy) && isGlyph (x + dx, y + dy))
                        return true;
            return false;
        };

        double lowest = 21.0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (! glyphWithin (x, y, 1) && glyphWithin (x, y, 4))
                {
                    const auto at = window.getLocalPoint (&c, juce::Point<int> (x, y));
                    lowest = juce::jmin (lowest, contrast (text, picture.getPixelAt (at.x, at.y)));
                }
        return lowest;
    }

    /** A hang bound for what a loaded machine may take seconds to do. */
    constexpr int waitMs = 20000;

    /** The window's smallest and largest sizes. */
    const juce::Point<int> smallestAndLargest[] { { 900, 290 }, { 3000, 480 } };

    /** The real editor of the real processor, in a window on the (Xvfb) desktop. */
    class EditorWindowTest : public uitest::ProductUiTest
    {
    protected:
        ~EditorWindowTest() override   { editor.reset(); }

        KelvoAudioProcessorEditor& openOnDesktop()
        {
            editor.reset();
            editor.reset (dynamic_cast<KelvoAudioProcessorEditor*> (processor->createEditorIfNeeded()));
            EXPECT_NE (editor, nullptr);
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            // Clear of where other tests sharing the display put their windows.
            editor->setTopLeftPosition (20, 380);
            editor->setVisible (true);
            EXPECT_TRUE (kelvotest::pumpUntil ([this] { return editor->isShowing() && editor->getPeer() != nullptr; }, 5000));
            return *editor;
        }

        /** The window opened anew at a size. */
        KelvoAudioProcessorEditor& openOnDesktopAt (juce::Point<int> size)
        {
            auto& e = openOnDesktop();
            e.setSize (size.x, size.y);
            return e;
        }

        juce::ComponentPeer& peer()   { return *editor->getPeer(); }

        /** Gives the open window the window system's focus, as a user's first click does.
            Without it a pop-up menu closes itself at the first mouse event more than 10 ms
            after it opened, which on a loaded machine is the opening click's own release. */
        bool giveTheWindowTheFocus()
        {
            peer().grabFocus();
            return kelvotest::pumpUntil ([this] { return juce::Process::isForegroundProcess() && peer().isFocused(); }, waitMs);
        }

        void clickOn (juce::Component& target)
        {
            kelvotest::clickThroughPeer (peer(), editor->getLocalArea (&target, target.getLocalBounds()).getCentre().toFloat());
        }

        void pressKey (int keyCode)
        {
            peer().handleKeyPress (juce::KeyPress (keyCode));
        }

        int runTourOnOpen()   { return (int) config ("RunTourOnOpen"); }

        /** A preset file of the user library that plays the address. */
        juce::File writePreset (const juce::String& name, const juce::String& url)
        {
            juce::ValueTree preset ("current");
            preset.getOrCreateChildWithName ("other", nullptr).getOrCreateChildWithName ("url", nullptr)
                  .setProperty ("value", url, nullptr);
            preset.getOrCreateChildWithName ("__metadata", nullptr).setProperty ("name", name, nullptr);
            auto& target = processor->getPresetTarget();
            const auto file = presetFile (name);
            EXPECT_TRUE (file.getParentDirectory().createDirectory());
            EXPECT_TRUE (file.replaceWithText (target.toPresetText (preset)));
            target.notifyPresetsChanged();
            return file;
        }

        /** Loads a preset of the user library, as choosing it from LOAD does. */
        void loadPreset (const juce::String& name)
        {
            auto& target = processor->getPresetTarget();
            for (auto* root : target.getSuperRoot()->getRoots())
            {
                if (! root->isReadOnly())
                {
                    EXPECT_TRUE (target.loadPreset (root->getChild (name + "." + target.getFileExtension())).wasOk()) << name;
                }
            }
        }

        /** Shows the preset manager at the user library's top folder. */
        wmk::XciConfigurationManagerView::ListView* openPresetManager()
        {
            auto* manager = kelvotest::findDescendant<wmk::XciConfigurationManagerView> (*editor);
            EXPECT_NE (manager, nullptr);
            if (manager == nullptr)
                return nullptr;
            processor->getRouter().send ({ processor->getRouter().getIdFor ("notify/open_preset_manager_with_instance_tag"), "plugin_presets" });
            EXPECT_TRUE (kelvotest::pumpUntil ([&] { return manager->getHolder().isShowing() && manager->getHolder().getAlpha() >= 1.0f; }, waitMs));
            auto* list = manager->getListView();
            for (auto* root : processor->getPresetTarget().getSuperRoot()->getRoots())
                if (! root->isReadOnly())
                    list->setFolder (root);
            return list;
        }

        /** The field of the manager's open name box, or null. */
        juce::TextEditor* managerEntry()
        {
            auto* manager = kelvotest::findDescendant<wmk::XciConfigurationManagerView> (*editor);
            auto* job = manager != nullptr ? manager->getListView()->getJobWithOpenDialog() : nullptr;
            auto* dialog = job != nullptr ? job->getDialog() : nullptr;
            return dialog != nullptr && dialog->isShowing() ? dialog->getEntry() : nullptr;
        }

        /** The field of the preset saver's open name box, or null. */
        juce::TextEditor* saverEntry()
        {
            auto* saver = kelvotest::findDescendant<wmk::wmk::XciPresetSaver> (*editor);
            auto* dialog = saver != nullptr ? saver->getNameDialog() : nullptr;
            return dialog != nullptr && dialog->isShowing() ? dialog->getEntry() : nullptr;
        }

        juce::File presetFile (const juce::String& name)
        {
            return producttest::userPresets().getChildFile (name + "." + processor->getPresetTarget().getFileExtension());
        }

        /** Settings of a user who has answered the question and seen both tours. */
        void skipFirstOpenings()
        {
            auto settings = processor->getStore().getConfig().getConfigNode();
            settings.setProperty ("send_crash_reports", false, nullptr);
            settings.setProperty ("RunTourOnOpen", 2, nullptr);
        }

        KelvoTopBar& topBar()
        {
            auto* load = findById (*editor, "top_bar_load");
            EXPECT_NE (load, nullptr);
            auto* bar = load != nullptr ? load->findParentComponentOfClass<KelvoTopBar>() : nullptr;
            EXPECT_NE (bar, nullptr);
            return *bar;
        }

        std::unique_ptr<KelvoAudioProcessorEditor> editor;
    };
}

TEST_F (EditorWindowTest, FirstOpeningAsksAboutCrashReportsAndTheAnswerIsStored)
{
    struct Case { const char* button; bool stored; };

    for (auto c : { Case { "No", false }, Case { "Yes", true } })
    {
        SCOPED_TRACE (c.button);
        editor.reset();
        processor->getStore().getConfig().getConfigNode().removeProperty ("send_crash_reports", nullptr);

        auto& e = openOnDesktop();
        auto* question = e.getCrashQuestion();
        ASSERT_NE (question, nullptr);
        ASSERT_TRUE (question->isShowing());

        juce::TextButton* button = nullptr;
        for (int i = 0; i < question->getNumButtons(); ++i)
            if (question->getButton (i)->getButtonText() == c.button)
                button = question->getButton (i);
        ASSERT_NE (button, nullptr);

        clickOn (*button);
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! question->isVisible(); }, 2000));
        EXPECT_EQ (config ("send_crash_reports"), juce::var (c.stored));
        EXPECT_EQ (e.getErrorManager().isSendingReports(), c.stored);

        // The settings file follows, and a later opening asks nothing.
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return producttest::settingsFile().loadFileAsString()
                                                            .contains ("send_crash_reports=\"" + juce::String ((int) c.stored) + "\""); }, waitMs))
            << producttest::settingsFile().loadFileAsString();
        EXPECT_EQ (openOnDesktop().getCrashQuestion(), nullptr);
    }
}

TEST_F (EditorWindowTest, TheRightKeyWalksTheTourOverTheRealViewsAndTwoToursAreEnough)
{
    struct Step { const char* heading; const char* target; };
    const Step steps[] = {
        { "Welcome to Kelvo", nullptr }, { "Load", "top_bar_load" }, { "Random", "random_button" },
        { "Recording", "stream_sampler" }, { "Save", "save_button" }, { "Saved Samples", "saved_samples" },
        { "Menu", "top_bar_menu" }, { "Data Protection", nullptr },
    };

    auto& e = openOnDesktop();
    ASSERT_NE (e.getCrashQuestion(), nullptr);
    clickOn (*e.getCrashQuestion()->getButton (1));

    auto* tour = e.getTour();
    ASSERT_NE (tour, nullptr);
    ASSERT_TRUE (tour->isVisible());
    ASSERT_EQ (tour->getItems().size(), std::size (steps));
    EXPECT_EQ (runTourOnOpen(), 0);

    for (int i = 0; i < (int) std::size (steps); ++i)
    {
        const auto& step = steps[i];
        SCOPED_TRACE (step.heading);

        if (i > 0)
            pressKey (juce::KeyPress::rightKey);

        ASSERT_EQ (tour->getIndex(), i);
        EXPECT_TRUE (tour->getMessage().getText().trimStart().startsWith (step.heading)) << tour->getMessage().getText();
        EXPECT_EQ (tour->isCalloutMode(), step.target != nullptr);

        if (step.target == nullptr)
            continue;

        auto* target = findById (e, step.target);
        ASSERT_NE (target, nullptr);
        EXPECT_TRUE (target->isShowing());

        const auto bounds = e.getLocalArea (target, target->getLocalBounds());
        EXPECT_FALSE (bounds.isEmpty());
        EXPECT_TRUE (e.getLocalBounds().intersects (bounds));
        EXPECT_TRUE (tour->getHighlight().contains (bounds)) << tour->getHighlight().toString() << " around " << bounds.toString();
    }

    // END TOUR, clicked in the window, counts the tour once.
    clickOn (tour->getEndButton());
    EXPECT_FALSE (tour->isVisible());
    EXPECT_EQ (runTourOnOpen(), 1);

    // The second opening tours once more; Right past the last step ends it too.
    auto& second = openOnDesktop();
    EXPECT_EQ (second.getCrashQuestion(), nullptr);
    ASSERT_TRUE (second.getTour()->isVisible());
    for (int step = 1; step <= 8; ++step)
        pressKey (juce::KeyPress::rightKey);
    EXPECT_FALSE (second.getTour()->isVisible());
    EXPECT_EQ (runTourOnOpen(), 2);

    auto& third = openOnDesktop();
    EXPECT_FALSE (third.getTour()->isVisible());
    EXPECT_EQ (runTourOnOpen(), 2);
}

TEST_F (EditorWindowTest, TheRealPointerOutlinesATopBarItemOnlyWhileOverIt)
{
    skipFirstOpenings();
    auto& e = openOnDesktop();

    auto* load = dynamic_cast<juce::Button*> (findById (e, "top_bar_load"));
    ASSERT_NE (load, nullptr);
    const auto outlined = [load]
    {
        return kelvotest::renderComponent (*load).getPixelAt (load->getWidth() / 2, 0) == juce::Colour (TbItem::outlineColour);
    };

    kelvotest::RealPointer pointer;
    ASSERT_TRUE (pointer.isAvailable());

    // Waits for the button's own state: the exit event comes a little after the pointer left.
    const auto away = e.localPointToGlobal (juce::Point<int> (450, 150));
    ASSERT_TRUE (pointer.moveUntil (away, [&] { return e.isMouseOver (true) && ! load->isOver(); }));
    EXPECT_FALSE (outlined());

    ASSERT_TRUE (pointer.moveUntil (load->localPointToGlobal (load->getLocalBounds().getCentre()), [&] { return load->isOver(); }));
    EXPECT_TRUE (outlined());

    ASSERT_TRUE (pointer.moveUntil (away, [&] { return ! load->isOver(); }));
    EXPECT_FALSE (outlined());
}

TEST_F (EditorWindowTest, AClickOnLoadOpensTheMenuAndTheChosenEntryLoads)
{
    const auto file = writePreset ("Chosen", "http://chosen");

    skipFirstOpenings();
    auto& e = openOnDesktop();
    auto& menu = topBar().getLoadMenu();
    int chosen = -1;
    for (int i = 0; i < menu.getEntries().size(); ++i)
        if (menu.getEntries()[i]->getName() == file.getFileName())
            chosen = i;
    ASSERT_GE (chosen, 0);
    const auto chosenText = menu.getEntries()[chosen]->getDisplayName();

    const auto menuWindows = []
    {
        juce::Array<juce::Component*> windows;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isShowing())
                windows.add (c);
        return windows;
    };
    ASSERT_TRUE (menuWindows().isEmpty());

    ASSERT_TRUE (giveTheWindowTheFocus());
    clickOn (*findById (e, "top_bar_load"));
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return menuWindows().size() == 1; }, 2000));
    EXPECT_EQ (currentUrl(), "") << "nothing loads before a choice";

    // Chosen through the shown items, as a screen reader presses them: each sub-menu
    // on the way, then the entry.
    const auto path = menuPathTo (menu.getMenu(), KelvoLoadMenu::firstId + chosen);
    ASSERT_FALSE (path.isEmpty());
    EXPECT_EQ (path[path.size() - 1], chosenText);

    for (const auto& text : path)
    {
        SCOPED_TRACE (text);
        juce::AccessibilityHandler* item = nullptr;
        ASSERT_TRUE (kelvotest::pumpUntil ([&]
        {
            for (auto* window : menuWindows())
                for (auto* child : window->getChildren())
                    if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                        item = handler;
            return item != nullptr;
        }, 2000));
        ASSERT_TRUE (item->getActions().invoke (juce::AccessibilityActionType::press));
    }

    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return currentUrl() == "http://chosen"; }, waitMs)) << currentUrl();
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return menuWindows().isEmpty(); }, 2000));
}

//==============================================================================
using kelvotest::findDescendant;

namespace
{
    class FirstOpeningTest : public EditorWindowTest
    {
    protected:
        wmk::ErrorMessageManager& errors()   { return editor->getErrorManager(); }

        /** An error reported from another thread, as the engine reports one. */
        static void reportFromWorker (const char* text)
        {
            std::thread ([text] { wmk::reportError (2, "1", "tests/ui/worker", text, {}); }).join();
        }

        bool errorShowing()
        {
            errors().timerCallback();
            auto* d = errors().getDialog();
            return d != nullptr && d->isShowing();
        }

        /** Every pixel of the component drawn alone is opaque inside the area (its own coordinates). */
        static bool opaqueWithin (juce::Component& c, juce::Rectangle<int> area)
        {
            const auto image = kelvotest::renderComponent (c);
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (image.getPixelAt (x, y).getAlpha() != 255)
                        return false;
            return true;
        }

        FirstOpeningTest()   { clearPendingErrors(); }
        ~FirstOpeningTest() override   { clearPendingErrors(); }
    };
}

TEST_F (FirstOpeningTest, TheQuestionShowsAloneThenTheTourThenWaitingErrorsOneAtATime)
{
    auto& e = openOnDesktop();
    auto* question = e.getCrashQuestion();
    ASSERT_NE (question, nullptr);
    ASSERT_TRUE (question->isShowing());

    // Nothing else: no tour under it, no error over it, nothing showing through its text.
    reportFromWorker ("No audio output device could be opened");
    EXPECT_FALSE (e.getTour()->isVisible());
    EXPECT_FALSE (errorShowing());
    EXPECT_TRUE (opaqueWithin (*question, question->getTextComponent().getBounds()));
    EXPECT_TRUE (opaqueWithin (*question, question->getButtonRow().getBounds()));

    // The answer starts the tour; errors still wait while it covers the window.
    clickOn (*question->getButton (1));
    ASSERT_TRUE (e.getTour()->isVisible());
    EXPECT_EQ (e.getTour()->getIndex(), 0);
    EXPECT_FALSE (errorShowing());

    // Its end lets the first error through: opaque, centred, alone.
    reportFromWorker ("The Kelvo station list could not be downloaded.");
    clickOn (e.getTour()->getEndButton());
    ASSERT_TRUE (errorShowing());
    auto* dialog = errors().getDialog();
    EXPECT_EQ (errors().getShown().text, "No audio output device could be opened");
    EXPECT_EQ (dialog->getBounds().getCentre(), e.getLocalBounds().getCentre());
    EXPECT_TRUE (opaqueWithin (*dialog, dialog->getTextComponent().getBounds()));

    // The second waits for the first.
    clickOn (*dialog->getButton (0));
    ASSERT_TRUE (errorShowing());
    EXPECT_EQ (errors().getShown().text, "The Kelvo station list could not be downloaded.");
}

TEST_F (FirstOpeningTest, AnErrorNeverCoversTheAddressBoxOrThePreferences)
{
    skipFirstOpenings();
    auto& e = openOnDesktop();
    auto* box = findDescendant<UrlEntryBox> (e);
    auto* preferences = findDescendant<KelvoPreferencesComponent> (e);
    ASSERT_NE (box, nullptr);
    ASSERT_NE (preferences, nullptr);

    struct Case { const char* name; const char* open; std::function<juce::Component&()> closeButton; juce::Component* window; };
    const Case cases[] = {
        { "address box", "notify/kelvo_open_url", [&]() -> juce::Component& { return box->getCancelButton(); }, box },
        { "preferences", "notify/show_settings",
          [&]() -> juce::Component& { return preferences->getWindow().getCloseButton(); }, &preferences->getWindow() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        reportFromWorker (c.name);
        ASSERT_TRUE (errorShowing());

        // Opening the window takes the error down at once; it waits while the window is open.
        processor->getRouter().sendMessage (c.open);
        ASSERT_TRUE (c.window->isShowing());
        auto* d = errors().getDialog();
        EXPECT_TRUE (d == nullptr || ! d->isShowing());
        EXPECT_FALSE (errorShowing());

        clickOn (c.closeButton());
        ASSERT_FALSE (c.window->isVisible());
        ASSERT_TRUE (errorShowing());
        EXPECT_EQ (errors().getShown().text, c.name);
        clickOn (*errors().getDialog()->getButton (0));
        EXPECT_FALSE (errorShowing());
    }
}

TEST_F (EditorWindowTest, PreferencesOpenCentredSizedToTheirRowsAndReadable)
{
    skipFirstOpenings();

    for (auto size : smallestAndLargest)
    {
        SCOPED_TRACE (size.toString());
        auto& e = openOnDesktopAt (size);
        auto* preferences = findDescendant<KelvoPreferencesComponent> (e);
        ASSERT_NE (preferences, nullptr);
        auto& window = preferences->getWindow();

        processor->getRouter().sendMessage ("notify/show_settings");
        ASSERT_TRUE (window.isShowing());
        const auto inEditor = e.getLocalArea (&window, window.getLocalBounds());
        EXPECT_LE (std::abs (inEditor.getCentreX() - e.getWidth() / 2), 1) << inEditor.toString();
        EXPECT_LE (std::abs (inEditor.getCentreY() - e.getHeight() / 2), 1) << inEditor.toString();
        EXPECT_EQ (window.getContentArea().getHeight(), preferences->getPanel().getTotalContentHeight());

        // Resizing the window keeps it centred.
        e.setSize (size.x == 900 ? 1200 : 900, 300);
        const auto moved = e.getLocalArea (&window, window.getLocalBounds());
        EXPECT_LE (std::abs (moved.getCentreX() - e.getWidth() / 2), 1) << moved.toString();

        // Every text against what lies right under it.
        const auto picture = window.createComponentSnapshot (window.getLocalBounds());
        const auto areaOf = [&] (juce::Component& c, juce::Rectangle<int> r) { return window.getLocalArea (&c, r); };

        int combos = 0;
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                if (auto* combo = dynamic_cast<juce::ComboBox*> (child))
                {
                    ++combos;
                    auto* label = findDescendant<juce::Label> (*combo);
                    ASSERT_NE (label, nullptr);
                    EXPECT_GE (textContrast (picture, areaOf (*label, label->getLocalBounds())), 4.5) << combo->getText();
                }
                walk (*child);
            }
        };
        walk (window);
        EXPECT_EQ (combos, 2);

        auto* folder = findDescendant<wmk::PluginFileOrFolderSelectionButton> (window);
        ASSERT_NE (folder, nullptr);
        const auto pathArea = areaOf (*folder, folder->getLocalBounds().withTrimmedRight (34));
        EXPECT_GE (textContrast (picture, pathArea), 4.5) << "save-folder path";

        auto& close = window.getCloseButton();
        EXPECT_GE (textContrast (picture, areaOf (close, close.getLocalBounds().reduced (3))), 4.5) << "close glyph";
        EXPECT_GE (textContrast (kelvotest::renderComponent (close), close.getLocalBounds().reduced (3)), 4.5);

        clickOn (close);
        EXPECT_FALSE (window.isVisible());
    }
}

TEST_F (EditorWindowTest, TheAddressBoxTakesTheKeysAfterAnyMenuWasEscaped)
{
    skipFirstOpenings();
    auto& e = openOnDesktop();
    auto* box = findDescendant<UrlEntryBox> (e);
    auto* titleBar = findDescendant<KelvoTitleBar> (e);
    ASSERT_NE (box, nullptr);
    ASSERT_NE (titleBar, nullptr);

    // One impulse response, so that its menu has an entry to show.
    const auto impulse = wmk::LibraryPath (titleBar->getSelector().getFolderPath()).getFile().getChildFile ("Room.wav");
    ASSERT_TRUE (impulse.getParentDirectory().createDirectory());
    ASSERT_TRUE (impulse.replaceWithText ("RIFF"));

    // No error panel in the way of the clicks.
    clearPendingErrors();

    ASSERT_TRUE (giveTheWindowTheFocus());

    // LOAD's menu is a window of its own, the others open inside the editor.
    const auto menuWindows = [&e]
    {
        juce::Array<juce::Component*> windows;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isShowing())
                windows.add (c);
        for (auto* c : e.getChildren())
            if (c->getName() == "menu" && c->isShowing())
                windows.add (c);
        return windows;
    };

    // No tile or title-bar button may hold the focus: Return would press it again.
    for (auto* bar : { static_cast<juce::Component*> (&topBar()), static_cast<juce::Component*> (titleBar) })
        for (auto* child : bar->getChildren())
        {
            if (dynamic_cast<juce::Button*> (child) != nullptr)
            {
                EXPECT_FALSE (child->getWantsKeyboardFocus()) << child->getName();
            }
        }

    struct Case { const char* name; std::function<juce::Component*()> opener; };
    const Case cases[] = {
        { "LOAD", [&] { return findById (e, "top_bar_load"); } },
        { "MENU", [&] { return findById (e, "top_bar_menu"); } },
        { "impulse response", [&]() -> juce::Component* { return &titleBar->getSelector().getButton(); } },
    };

    int typed = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* opener = c.opener();
        ASSERT_NE (opener, nullptr);

        clickOn (*opener);
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return menuWindows().size() == 1; }, waitMs));
        menuWindows()[0]->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return menuWindows().isEmpty(); }, waitMs));
        EXPECT_FALSE (opener->hasKeyboardFocus (true));

        auto* url = titleBar->getButton ("urlButton");
        ASSERT_NE (url, nullptr);
        clickOn (*url);
        ASSERT_TRUE (box->isShowing());
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return box->getEditor().hasKeyboardFocus (false); }, waitMs));

        // The window system's own focus events (the window regaining the focus) come
        // later than the box's grab; they must not move the keys elsewhere.
        kelvotest::pumpFor (300);

        // A closed loopback port: the connection the address starts fails at once.
        const juce::String address ("http://127.0.0.1:" + juce::String (kelvotest::StationDirectoryServer::unusedPort())
                                    + "/typed" + juce::String (++typed));
        box->getEditor().selectAll();
        for (auto p = address.getCharPointer(); ! p.isEmpty(); ++p)
            peer().handleKeyPress (juce::KeyPress (0, {}, *p));
        EXPECT_EQ (box->getEditor().getText(), address);

        peer().handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return ! box->isVisible(); }, waitMs));
        EXPECT_EQ (currentUrl(), address);
        kelvotest::pumpFor (300);
        EXPECT_TRUE (menuWindows().isEmpty()) << "Return reopened a menu";
    }
}

TEST_F (EditorWindowTest, ReadOutsShowWholeWordsAtTheNarrowestWidthWithTheFullStatusAsTooltip)
{
    skipFirstOpenings();
    auto& e = openOnDesktop();
    auto* display = findDescendant<KelvoDisplay> (e);
    ASSERT_NE (display, nullptr);

    // Filled from the first paint: never "not available" after opening.
    auto* buffer = display->getField ("BUFFER");
    EXPECT_TRUE (buffer->getText().isNotEmpty());
    EXPECT_TRUE (buffer->getTooltip().contains ("%")) << buffer->getTooltip();

    // The directory is closed in this fixture: the list status becomes an error text.
    juce::SharedResourcePointer<KelvoApi> api;
    auto* field = display->getField ("API");
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { display->timerCallback(); return field->getText() == "OFFLINE"; }, 20000))
        << field->getText() << " / " << api->getListStatus();
    EXPECT_EQ (field->getTooltip(), api->getListStatus());
    EXPECT_FALSE (field->getTooltip().contains ("( ")) << field->getTooltip();
    EXPECT_NE (field->getTooltip(), field->getTooltip().toUpperCase());

    // Every word fits the value's width at 900 pixels, in the value's own font.
    for (auto* word : { "OK", "OFFLINE", "CACHE", "WAIT", "ERROR" })
    {
        juce::Font font (juce::Font::getDefaultSansSerifFontName(), (float) field->getHeight(), juce::Font::plain);
        EXPECT_LE (font.getStringWidthFloat (word), (float) field->getWidth()) << word;
    }

    struct Case { const char* status; const char* word; };
    const Case cases[] = {
        { "Ok", "OK" }, { "Not Started", "WAIT" }, { "Unavailable - using cache", "CACHE" }, { "Unavailable", "OFFLINE" },
        { "Network or server error (could not create inStream for https://d/kelvo/source/list)", "OFFLINE" },
        { "Network or server error [b] (Not found network error)", "ERROR" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KelvoDisplay::apiWord (c.status), c.word) << c.status;
}

TEST_F (EditorWindowTest, TheOverlaySpeaksOfTheDirectoryOnlyForItsStations)
{
    struct Case { bool directoryStation; bool mentions; };
    for (auto c : { Case { false, false }, Case { true, true } })
        EXPECT_EQ (KelvoDisplay::FailureMessage::chooseText (true, false, c.directoryStation).message.contains ("directory"), c.mentions);

    // A typed address that fails, in the real window.
    juce::SharedResourcePointer<KelvoApi> api;
    kelvotest::writeStationCache (api->getCacheFile(), "<root></root>");
    skipFirstOpenings();
    auto& e = openOnDesktop();
    auto* display = findDescendant<KelvoDisplay> (e);
    ASSERT_NE (display, nullptr);
    setStatus ({ { "url", "http://typed.example/x" }, { "error_text", "refused" }, { "status", 2 } });
    ASSERT_TRUE (display->getOverlay().isVisible());
    const auto text = display->getOverlay().getText();
    EXPECT_EQ (text.title, "Kelvo station offline");
    EXPECT_FALSE (text.message.contains ("directory")) << text.message;
}

// Keys typed on the real keyboard, through the X server, right after a name box was
// opened from a row's menu with the real mouse: every key reaches the box. The menus
// speak of this platform's file manager.
TEST_F (EditorWindowTest, NameBoxesOpenedFromAMenuTakeEveryKeyTypedOnTheRealKeyboard)
{
    const auto preset = writePreset ("Night Drive", "http://night");
    const auto clips = juce::File (config ("save_folder").toString());
    const auto clip = clips.getChildFile ("Kelvo 001.wav");
    ASSERT_TRUE (clips.createDirectory());
    ASSERT_TRUE (kelvotest::writeWav (clip, juce::AudioBuffer<float> (2, 4410), 44100.0, 16));

    skipFirstOpenings();
    clearPendingErrors();
    auto& e = openOnDesktop();
    kelvotest::RealPointer real;
    ASSERT_TRUE (real.isAvailable());

    auto* display = findDescendant<KelvoDisplay> (e);
    ASSERT_NE (display, nullptr);
    auto& clipsList = *display->getSavedClips();
    clipsList.rescan();

    ASSERT_NE (findDescendant<wmk::XciConfigurationManagerView> (e), nullptr);
    const auto presetRow = [&]() -> juce::Component*
    {
        auto* list = openPresetManager();
        return list != nullptr ? list->getListBox().getComponentForRowNumber (0) : nullptr;
    };
    const auto jobEntry = [&] { return managerEntry(); };

    struct Case
    {
        const char* name;
        std::function<juce::Component*()> row;
        const char* item;
        std::function<juce::TextEditor*()> field;
        const char* typed;
        juce::File made, gone;
    };
    const Case cases[] = {
        { "clips list, Rename", [&]() -> juce::Component* { return clipsList.getRowComponent (0); }, "Rename",
          [&]() -> juce::TextEditor* { auto* r = clipsList.getRowComponent (0); return r != nullptr ? r->getLabel().getCurrentTextEditor() : nullptr; },
          "Tone test A", clips.getChildFile ("Tone test A.wav"), clip },
        { "preset manager, Rename", presetRow, "Rename", jobEntry, "Night Ride 2", presetFile ("Night Ride 2"), preset },
        { "preset manager, New Folder", presetRow, "New Folder", jobEntry, "Night Folder",
          producttest::userPresets().getChildFile ("Night Folder"), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* row = c.row();
        ASSERT_NE (row, nullptr);
        ASSERT_TRUE (real.click (screenCentreOf (*row), 3));

        juce::Component* item = nullptr;
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return (item = shownMenuItem (e, c.item)) != nullptr; }, waitMs));

        // The menu names this platform's file manager, in the same words everywhere.
        juce::StringArray texts;
        for (auto* shown : shownMenuItems (e))
            texts.add (titleOf (*shown));
        EXPECT_TRUE (texts.contains ("Show in File Manager")) << texts.joinIntoString (", ");
        for (auto* word : { "Finder", "Explorer", "Windows", "Recycle" })
        {
            EXPECT_FALSE (texts.joinIntoString (" ").containsIgnoreCase (word)) << texts.joinIntoString (", ");
        }
        // A menu takes no click in its first moments (the one that opened it may still be
        // on its way), and highlights the item under the pointer before a click chooses it.
        kelvotest::pumpFor (400);
        ASSERT_TRUE (real.moveUntil (screenCentreOf (*item), [&] { return item->isMouseOver(); }));
        ASSERT_TRUE (real.click (screenCentreOf (*item)));

        // Typed as soon as the field holds the keys and the window the window system's
        // focus: the window system's own focus events (the window regaining the focus
        // after the menu) come later, some with the keys, and must not move them.
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return c.field() != nullptr && c.field()->hasKeyboardFocus (false)
                                                        && e.getPeer()->isFocused(); }, waitMs));
        ASSERT_TRUE (real.press ("a", true));
        ASSERT_TRUE (real.type (c.typed));
        EXPECT_TRUE (real.waitUntil ([&] { return c.field() != nullptr && c.field()->getText() == c.typed; }))
            << "the box holds \"" << (c.field() != nullptr ? c.field()->getText() : juce::String ("<closed>")) << "\"";
        ASSERT_TRUE (real.press ("Return"));

        EXPECT_TRUE (real.waitUntil ([&] { return c.made.exists(); })) << c.made.getFullPathName();
        if (c.gone != juce::File())
        {
            EXPECT_FALSE (c.gone.exists());
        }
    }

    // The renamed clip is shown as the others are, without its extension.
    ASSERT_NE (clipsList.getRowComponent (0), nullptr);
    EXPECT_EQ (clipsList.getRowComponent (0)->getLabel().getText(), "Tone test A");
}

// A loud station fills the recording with its waveform, in the overlay's own amber;
// then its stream fails. The overlay's texts read against whatever lies around their
// glyphs, at both ends of the window's sizes, also while the pointer rests on the
// recording and it shows PAUSED in white.
TEST_F (EditorWindowTest, TheFailureOverlayReadsOverALoudRecording)
{
    juce::SharedResourcePointer<KelvoApi> api;
    kelvotest::writeStationCache (api->getCacheFile(), "<root></root>");
    skipFirstOpenings();
    clearPendingErrors();
    kelvotest::RealPointer real;
    ASSERT_TRUE (real.isAvailable());

    for (auto size : smallestAndLargest)
    {
        SCOPED_TRACE (size.toString());
        auto& e = openOnDesktopAt (size);
        auto* display = findDescendant<KelvoDisplay> (e);
        ASSERT_NE (display, nullptr);

        // A full-scale tone over the whole recording.
        auto& sampler = processor->getLiveStreamSampler();
        auto* view = sampler.getView();
        ASSERT_NE (view, nullptr);
        juce::AudioBuffer<float> loud (2, view->getRingSize());
        for (int i = 0; i < loud.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                loud.setSample (ch, i, (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / sampler.getSampleRate()));
        sampler.streamDataArrived ("recording", loud, sampler.getSampleRate());
        view->timerCallback (StreamSamplerComponent::refreshTimer);

        auto& overlay = display->getOverlay();
        const auto w = overlay.getWidth(), h = overlay.getHeight();
        const auto titleHeight = juce::jmin (h - 20, 30);

        struct Case { const char* name; bool pointerOnRecording; };
        for (auto c : { Case { "loud recording", false }, Case { "paused under the pointer", true } })
        {
            SCOPED_TRACE (c.name);
            if (c.pointerOnRecording)
            {
                // Beside the overlay, on the recording's left margin.
                const auto margin = view->localPointToGlobal (juce::Point<int> (15, view->getHeight() / 2));
                ASSERT_TRUE (real.moveUntil (margin, [&] { return view->isFrozen(); }));
                view->repaint();
            }
            else
            {
                EXPECT_FALSE (view->isFrozen());
            }

            // Set again just before the picture: the player's own status may have come meanwhile.
            setStatus ({ { "url", "http://127.0.0.1:9/loud" }, { "error_text", "Transmission Ended" }, { "status", 2 } });
            ASSERT_TRUE (overlay.isVisible());
            const auto picture = e.createComponentSnapshot (e.getLocalBounds());

            // The recording's amber lies right under the overlay.
            const auto under = picture.getPixelAt (e.getLocalArea (&overlay, overlay.getLocalBounds()).getCentreX(),
                                                   e.getLocalPoint (&overlay, juce::Point<int> (0, 2)).y);
            EXPECT_GT (under.getRed(), 40) << under.toDisplayString (true);

            const auto title = contrastAroundText (picture, e, overlay, { 10, 10, w - 20, titleHeight }, wmk::LookColours::amber);
            const auto message = contrastAroundText (picture, e, overlay, { 10, 10 + titleHeight, w - 20, h - 20 - titleHeight },
                                                     wmk::LookColours::amber);
            EXPECT_GE (title, 4.5) << "title";
            EXPECT_GE (message, 4.5) << "message";
            std::printf ("%s, %s: title %.2f:1, message %.2f:1\n", size.toString().toRawUTF8(), c.name, title, message);
        }

        // Away from the window, so that the recording runs on.
        ASSERT_TRUE (real.moveUntil (e.localPointToGlobal (juce::Point<int> (e.getWidth() + 50, e.getHeight() + 50)),
                                     [&] { return ! view->isFrozen(); }));
    }
}

// The field of a clip being renamed reads as it opens (its old name highlighted) and
// once a new name is typed; a renamed clip shows like the others, without ".wav".
TEST_F (EditorWindowTest, AClipBeingRenamedReadsAndARenamedClipShowsAsTheOthers)
{
    const auto clips = juce::File (config ("save_folder").toString());
    ASSERT_TRUE (clips.createDirectory());
    for (auto* name : { "Kelvo 001.wav", "Kelvo 002.wav" })
        ASSERT_TRUE (kelvotest::writeWav (clips.getChildFile (name), juce::AudioBuffer<float> (2, 4410), 44100.0, 16));
    skipFirstOpenings();
    clearPendingErrors();

    for (auto size : smallestAndLargest)
    {
        SCOPED_TRACE (size.toString());
        auto& e = openOnDesktopAt (size);
        auto* display = findDescendant<KelvoDisplay> (e);
        ASSERT_NE (display, nullptr);
        auto& list = *display->getSavedClips();
        list.rescan();
        ASSERT_EQ (list.getNumEntries(), 2);

        if (list.getEntry (0)->file.getFileName() == "Kelvo 001.wav")
        {
            ASSERT_NE (list.getRowComponent (0), nullptr);
            list.getRowComponent (0)->rename ("Tone test A");
        }
        EXPECT_TRUE (clips.getChildFile ("Tone test A.wav").existsAsFile());

        for (int row = 0; row < list.getNumEntries(); ++row)
        {
            ASSERT_NE (list.getRowComponent (row), nullptr);
            EXPECT_EQ (list.getRowComponent (row)->getLabel().getText(), list.getEntry (row)->file.getFileNameWithoutExtension());
        }
        EXPECT_EQ (list.getRowComponent (0)->getLabel().getText(), "Tone test A");

        list.getListBox().selectRow (1);
        auto* row = list.getRowComponent (1);
        ASSERT_NE (row, nullptr);
        row->startRename();
        auto* field = row->getLabel().getCurrentTextEditor();
        ASSERT_NE (field, nullptr);
        // The blinking caret is not the text.
        field->setCaretVisible (false);
        const auto fieldArea = [&] { return e.getLocalArea (field, field->getLocalBounds().reduced (2)); };

        const auto opened = textContrast (e.createComponentSnapshot (e.getLocalBounds()), fieldArea());
        EXPECT_GE (opened, 4.5) << "the old name, highlighted";

        field->insertTextAtCaret ("Tone test B");
        EXPECT_EQ (field->getText(), "Tone test B");
        const auto typed = textContrast (e.createComponentSnapshot (e.getLocalBounds()), fieldArea());
        EXPECT_GE (typed, 4.5) << "the typed name";
        std::printf ("%s: the old name highlighted %.2f:1, the typed name %.2f:1\n", size.toString().toRawUTF8(), opened, typed);

        row->getLabel().hideEditor (true);
    }
}

//==============================================================================
namespace
{
    const char* const tourHeadings[] { "Welcome to Kelvo", "Load", "Random", "Recording", "Save",
                                       "Saved Samples", "Menu", "Data Protection" };

    juce::String headingOf (const wmk::PluginTour& tour)
    {
        return tour.getMessage().getText().trimStart().upToFirstOccurrenceOf ("\n", false, false);
    }

    /** A block of a quiet tone, as the "recording" stream's fan-out hands it over. */
    juce::AudioBuffer<float> toneBlock (int samples, double rate)
    {
        juce::AudioBuffer<float> block (2, samples);
        for (int i = 0; i < samples; ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate));
        return block;
    }
}

// The first block at the device's rate comes after the window opened, as a host's first
// blocks do; the tour, stepped with the Right key, then shows every step, the recording
// outlined where it is, at every rate and across a rate change while it stands on it.
TEST_F (EditorWindowTest, TheTourShowsEveryStepAtEveryDeviceRate)
{
    skipFirstOpenings();
    auto& sampler = processor->getLiveStreamSampler();

    struct Case { double rate; double changeOnRecording; };
    // From 44.1 kHz, where the processor starts, to each rate; then back.
    const Case cases[] { { 48000.0, 0.0 }, { 88200.0, 0.0 }, { 96000.0, 48000.0 }, { 44100.0, 96000.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz");
        auto& e = openOnDesktop();
        auto* tour = e.getTour();
        ASSERT_NE (tour, nullptr);
        processor->getRouter().sendMessage ("notify/play_tour");
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return tour->isVisible(); }, waitMs));

        sampler.streamDataArrived ("recording", toneBlock (512, c.rate), c.rate);
        ASSERT_EQ (sampler.getSampleRate(), c.rate);

        juce::StringArray shown;
        for (int step = 0; step < 20 && tour->isVisible(); ++step)
        {
            shown.add (headingOf (*tour));

            if (shown[shown.size() - 1] == "Recording")
            {
                const auto outlined = [&]
                {
                    auto* view = sampler.getView();
                    return view != nullptr && view->isShowing()
                           && tour->getHighlight().contains (e.getLocalArea (view, view->getLocalBounds()));
                };
                EXPECT_TRUE (outlined());

                if (c.changeOnRecording > 0.0)
                {
                    // The device changes its rate while the step shows: the step stays on
                    // the recording, and going back and forth over it finds it again.
                    sampler.streamDataArrived ("recording", toneBlock (512, c.changeOnRecording), c.changeOnRecording);
                    EXPECT_TRUE (outlined());
                    pressKey (juce::KeyPress::leftKey);
                    EXPECT_EQ (headingOf (*tour), "Random");
                    pressKey (juce::KeyPress::rightKey);
                    EXPECT_EQ (headingOf (*tour), "Recording");
                    EXPECT_TRUE (outlined());
                    sampler.streamDataArrived ("recording", toneBlock (512, c.rate), c.rate);
                }
            }

            pressKey (juce::KeyPress::rightKey);
        }

        EXPECT_FALSE (tour->isVisible());
        EXPECT_EQ (shown.joinIntoString (" > "), juce::StringArray (tourHeadings, (int) std::size (tourHeadings)).joinIntoString (" > "));
    }
}

// A selection dragged across the recording while the device changes its rate is made
// on the recording the window shows, from the pixels the pointer went over.
TEST_F (EditorWindowTest, ASelectionDraggedAcrossARateChangeIsMadeInTheShownRecording)
{
    skipFirstOpenings();
    auto& e = openOnDesktopAt ({ 900, 290 });
    auto& sampler = processor->getLiveStreamSampler();
    auto* display = findDescendant<KelvoDisplay> (e);
    ASSERT_NE (display, nullptr);

    const auto mouse = [&] (juce::Component& c, juce::Point<int> local, juce::ModifierKeys buttons)
    {
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, e.getLocalPoint (&c, local).toFloat(), buttons,
                                 juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    };
    const auto fill = [&] (double rate)
    {
        sampler.streamDataArrived ("recording", toneBlock (sampler.getView()->getRingSize(), rate), rate);
        auto* view = sampler.getView();
        EXPECT_TRUE (kelvotest::pumpUntil ([view] { return view->getDisplayEnd() == view->getWritePosition(); }, waitMs));
    };

    fill (44100.0);
    auto* view = sampler.getView();
    const auto left = juce::ModifierKeys::leftButtonModifier;
    const int y = view->getHeight() / 2, from = view->getWidth() - 20, to = view->getWidth() / 2;

    mouse (*view, { from, y }, {});
    mouse (*view, { from, y }, left);
    for (int step = 1; step <= 5; ++step)
        mouse (*view, { from + (to - from) * step / 10, y }, left);

    fill (48000.0);
    ASSERT_EQ (sampler.getSampleRate(), 48000.0);
    auto* shown = display->getRecordingView()->getView();
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (shown->markerCount(), 0) << "what the old rate recorded is gone";

    for (int step = 6; step <= 10; ++step)
        mouse (*shown, { from + (to - from) * step / 10, y }, left);
    mouse (*shown, { to, y }, {});

    EXPECT_EQ (shown->markerCount(), 2);
    EXPECT_EQ (shown->getSampleRate(), 48000.0);
}

namespace
{
    /** The top bar's item showing this text (SAVE), or the arrow pointing that way. */
    juce::Button* topBarItem (KelvoTopBar& bar, const juce::String& text)
    {
        for (auto* item : bar.getItems())
            if (item->getName() == text)
                return item;
        return nullptr;
    }

    juce::Button* topBarArrow (KelvoTopBar& bar, bool left)
    {
        for (auto* item : bar.getItems())
            if (auto* arrow = dynamic_cast<wmk::wmk::TbNextPrev*> (item); arrow != nullptr && arrow->isPointingLeft() == left)
                return arrow;
        return nullptr;
    }
}

// Every name box opens with its name selected: keys typed on the real keyboard right
// away replace it, and Right or End first keeps it to add to.
TEST_F (EditorWindowTest, NameBoxesOpenWithTheNameSelectedSoTypingReplacesIt)
{
    writePreset ("Seed One", "http://seed");
    loadPreset ("Seed One");
    skipFirstOpenings();
    clearPendingErrors();
    auto& e = openOnDesktop();
    kelvotest::RealPointer real;
    ASSERT_TRUE (real.isAvailable());

    auto* save = topBarItem (topBar(), "SAVE");
    ASSERT_NE (save, nullptr);
    const auto clickSave = [&] { ASSERT_TRUE (real.click (screenCentreOf (*save))); };
    // The rows' menus lead here; that the keys reach a box a menu opened is tested above,
    // and a menu's own timing on a busy machine is not what this test is about.
    const auto rowMenu = [&] (const char* entry, const char* item)
    {
        return [this, entry, item]
        {
            auto* list = openPresetManager();
            wmk::LibraryFile::Ptr file;
            for (auto* f : list->getFiles())
                if (f->getDisplayName() == entry)
                    file = f;
            ASSERT_NE (file, nullptr) << entry;
            ASSERT_TRUE (giveTheWindowTheFocus());
            if (juce::String (item) == "Rename")
                list->rename (file);
            else
                list->newFolder (file);
        };
    };
    const auto closeManager = [&]
    {
        if (auto* manager = kelvotest::findDescendant<wmk::XciConfigurationManagerView> (e))
            manager->getHolder().setVisible (false);
    };

    struct Case
    {
        const char* name;
        std::function<void()> open;
        std::function<juce::TextEditor*()> field;
        const char* shown;    // the name the box opens with
        const char* first;    // a key pressed before typing, or null
        const char* typed;
        juce::File made, notMade;
    };
    const auto saver = [this] { return saverEntry(); };
    const auto manager = [this] { return managerEntry(); };
    const auto user = producttest::userPresets();
    const Case cases[] {
        { "SAVE, typed at once", clickSave, saver, "Seed One", nullptr, "Abc Def", presetFile ("Abc Def"), presetFile ("Seed OneAbc Def") },
        { "SAVE, End first", clickSave, saver, "Abc Def", "End", " 2", presetFile ("Abc Def 2"), presetFile (" 2") },
        { "RENAME, typed at once", rowMenu ("Abc Def", "Rename"), manager, "Abc Def", nullptr, "Night Ride", presetFile ("Night Ride"), presetFile ("Abc DefNight Ride") },
        { "RENAME, Right first", rowMenu ("Abc Def 2", "Rename"), manager, "Abc Def 2", "Right", "x", presetFile ("Abc Def 2x"), presetFile ("x") },
        { "NEW FOLDER, typed at once", rowMenu ("Abc Def 2x", "New Folder"), manager, "Abc Def 2x", nullptr, "Night Folder",
          user.getChildFile ("Night Folder"), user.getChildFile ("Abc Def 2xNight Folder") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        closeManager();
        c.open();

        // Typed once the field holds the keys and the window the window system's focus.
        const auto fieldHasTheKeys = [&] { return c.field() != nullptr && c.field()->hasKeyboardFocus (false) && e.getPeer()->isFocused(); };
        ASSERT_TRUE (kelvotest::pumpUntil (fieldHasTheKeys, waitMs));
        // The focus events the window system sends late on a busy machine must not move them.
        kelvotest::pumpFor (500);
        ASSERT_TRUE (fieldHasTheKeys()) << "the field lost the keys";
        EXPECT_EQ (c.field()->getText(), juce::String (c.shown));
        EXPECT_EQ (c.field()->getHighlightedText(), juce::String (c.shown));

        if (c.first != nullptr)
        {
            ASSERT_TRUE (real.press (c.first));
            EXPECT_TRUE (real.waitUntil ([&] { return c.field()->getHighlightedText().isEmpty(); }));
        }
        ASSERT_TRUE (real.type (c.typed));
        EXPECT_TRUE (real.waitUntil ([&] { return c.field() != nullptr && c.field()->getText() == c.made.getFileName().upToLastOccurrenceOf (".preset", false, false); }))
            << "the box holds \"" << (c.field() != nullptr ? c.field()->getText() : juce::String ("<closed>")) << "\"";
        ASSERT_TRUE (real.press ("Return"));

        EXPECT_TRUE (real.waitUntil ([&] { return c.made.exists(); })) << c.made.getFullPathName();
        EXPECT_FALSE (c.notMade.exists()) << c.notMade.getFullPathName();
    }
}

// The loaded preset renamed in the preset manager: the top line shows the new name,
// SAVE offers it, and the arrows step on from where it now is.
TEST_F (EditorWindowTest, RenamingTheLoadedPresetRenamesTheTopLineAndTheNextSave)
{
    for (auto* name : { "Alpha", "Seed One", "Zulu" })
        writePreset (name, "http://" + juce::String (name).removeCharacters (" "));
    loadPreset ("Seed One");
    skipFirstOpenings();
    clearPendingErrors();
    auto& e = openOnDesktop();
    kelvotest::RealPointer real;
    ASSERT_TRUE (real.isAvailable());
    auto& name = topBar().getNameItem();
    EXPECT_EQ (name.getShownName(), "Seed One");

    // The rows: "Alpha", "Seed One", "Zulu".
    auto* list = openPresetManager();
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->getFiles()[1]->getDisplayName(), "Seed One");
    ASSERT_TRUE (giveTheWindowTheFocus());
    list->rename (list->getFiles()[1]);
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return managerEntry() != nullptr && managerEntry()->hasKeyboardFocus (false)
                                                    && e.getPeer()->isFocused(); }, waitMs));
    EXPECT_EQ (managerEntry()->getText(), "Seed One");
    ASSERT_TRUE (real.press ("a", true));
    ASSERT_TRUE (real.type ("Walk Four"));
    ASSERT_TRUE (real.waitUntil ([&] { return managerEntry() != nullptr && managerEntry()->getText() == "Walk Four"; }))
        << "the box holds \"" << (managerEntry() != nullptr ? managerEntry()->getText() : juce::String ("<closed>")) << "\"";
    ASSERT_TRUE (real.press ("Return"));
    ASSERT_TRUE (real.waitUntil ([&] { return presetFile ("Walk Four").existsAsFile(); }));
    EXPECT_FALSE (presetFile ("Seed One").exists());

    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return name.getShownName() == "Walk Four"; }, waitMs)) << name.getShownName();
    kelvotest::findDescendant<wmk::XciConfigurationManagerView> (e)->getHolder().setVisible (false);

    // SAVE offers the new name; Escape leaves the box.
    auto* save = topBarItem (topBar(), "SAVE");
    ASSERT_NE (save, nullptr);
    ASSERT_TRUE (real.click (screenCentreOf (*save)));
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return saverEntry() != nullptr && saverEntry()->hasKeyboardFocus (false); }, waitMs));
    EXPECT_EQ (saverEntry()->getText(), juce::String ("Walk Four"));
    ASSERT_TRUE (real.press ("Escape"));
    ASSERT_TRUE (real.waitUntil ([&] { return saverEntry() == nullptr; }));
    EXPECT_FALSE (presetFile ("Seed One").exists()) << "nothing saved under the old name";

    // The arrows step from "Walk Four", between "Alpha" and "Zulu".
    struct Step { bool left; const char* shown; const char* url; };
    for (auto step : { Step { false, "Zulu", "http://Zulu" }, Step { true, "Walk Four", "http://SeedOne" }, Step { true, "Alpha", "http://Alpha" } })
    {
        SCOPED_TRACE (step.shown);
        auto* arrow = topBarArrow (topBar(), step.left);
        ASSERT_NE (arrow, nullptr);
        ASSERT_TRUE (real.click (screenCentreOf (*arrow)));
        EXPECT_TRUE (real.waitUntil ([&] { return name.getShownName() == step.shown && currentUrl() == step.url; }))
            << name.getShownName() << " " << currentUrl();
    }
}

#include "ProductUiTestSupport.h"

#include "ui/KelvoAudioProcessorEditor.h"
#include "ui/KelvoTopBar.h"
#include "support/JuceTestEnvironment.h"
#include "support/RealPointer.h"

#include "wmk_plugin/wizards/PluginTour.h"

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

        juce::ComponentPeer& peer()   { return *editor->getPeer(); }

        void clickOn (juce::Component& target)
        {
            kelvotest::clickThroughPeer (peer(), editor->getLocalArea (&target, target.getLocalBounds()).getCentre().toFloat());
        }

        void pressKey (int keyCode)
        {
            peer().handleKeyPress (juce::KeyPress (keyCode));
        }

        int runTourOnOpen()   { return (int) config ("RunTourOnOpen"); }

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
                                                            .contains ("send_crash_reports=\"" + juce::String ((int) c.stored) + "\""); }, 3000))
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
    juce::ValueTree preset ("current");
    preset.getOrCreateChildWithName ("other", nullptr).getOrCreateChildWithName ("url", nullptr)
          .setProperty ("value", "http://chosen", nullptr);
    preset.getOrCreateChildWithName ("__metadata", nullptr).setProperty ("name", "Chosen", nullptr);
    auto& target = processor->getPresetTarget();
    const auto file = producttest::userPresets().getChildFile ("Chosen." + target.getFileExtension());
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (target.toPresetText (preset)));
    target.notifyPresetsChanged();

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

    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return currentUrl() == "http://chosen"; }, 3000)) << currentUrl();
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return menuWindows().isEmpty(); }, 2000));
}

/*
 * Drives a whole editor session against a processor whose definition holds the editor tree, an
 * error dialog, an item of an unknown type, the built-in windows and a three-step tour. The
 * fixture gives each test a temporary home folder and an empty system error buffer. It opens
 * editors as temporary desktop windows and counts the router's handlers for the editor's messages,
 * so closing and reopening can be compared. The first test walks the crash-report question, the
 * tour, queued errors and notices, edit mode, corner resizing, closing and two reopenings in one
 * fixed order, because each step depends on settings the step before it stored. The other two
 * tests check how a question that was never answered is recorded.
 */
#include "EditorTestSupport.h"

#include "support/TempHome.h"
#include "wmk_core/utils/error_reporter.h"
#include "wmk_plugin/xci/ComponentPropertiesWindow.h"
#include "wmk_plugin/xci/XmlMasterPanel.h"
#include "wmk_plugin/xci/XmlTopBar.h"

#include <thread>

using namespace editortest;

namespace
{
    // Fills the processor's definition: the shared editor tree, an error dialog, an item whose
    // type no factory builds, the built-in windows, and three full-screen tour steps, so that the
    // first opening has a tour to show.
    void fillDefinition (wmk::ConfigurationStore& store)
    {
        kelvotest::addEditorTree (store);

        auto root = wmk::UiDefinition::getDefinition (store);
        wmk::UiDefinition (root, "Errors", "errordialog");
        wmk::UiDefinition (root, "Mystery", "no_such_type");
        wmk::UiDefinition::addBuiltInWindows (root, "Kelvo test");

        for (int i = 0; i < 3; ++i)
            wmk::PluginTour::addFullScreenItem (wmk::UiDefinition::getTourDefinition (store), "Step", "Text");
    }

    // The messages the editor subscribes to. handlerCounts reads the router's handler count for
    // each one, so closing can be shown to drop them and reopening to add back the same numbers.
    const char* const editorMessages[] = {
        "system/toggle_edit_gui", "notify/show_about", "notify/tour_ended", "notify/error", "notify/notice", "system/error",
    };

    // Linear search of the editor's container by configured path. Returns null when no item has
    // that path, which is the case for a definition entry whose type could not be built.
    wmk::XmlComponentInterface* itemAt (kelvotest::TestEditor& e, const juce::String& path)
    {
        for (auto& item : e.getContainer().getItems())
            if (item->getConfig().path == path)
                return item.get();
        return nullptr;
    }
}

// Puts a temporary home folder around the base fixture and clears the process-wide system error
// buffer at both ends, so no error reported by an earlier test is seen by this one.
class EditorEndToEndTest : public EditorTest
{
protected:
    void SetUp() override
    {
        // Created before anything else and released last, so it outlives every processor and
        // editor the test makes.
        home = std::make_unique<kelvotest::TempHome>();
        EditorTest::SetUp();
        wmk::SystemErrorBuffer::deleteInstance();
    }

    void TearDown() override
    {
        // The properties window is a singleton opened by clicks in edit mode. Deleting it before
        // the base teardown keeps it from outliving the editor and the processor.
        delete wmk::ComponentPropertiesWindow::getInstanceIfExists();
        EditorTest::TearDown();
        wmk::SystemErrorBuffer::deleteInstance();
        home.reset();
    }

    // Unlike open(), this puts the editor on the desktop and shows it. That gives it a peer for
    // real mouse and key events, and it makes the crash question count as seen when the editor is
    // closed.
    kelvotest::TestEditor& openOnDesktop()
    {
        auto& e = open();
        e.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        e.setVisible (true);
        return e;
    }

    // Maps each editor message name to the number of handlers the processor's router holds for it.
    std::map<juce::String, size_t> handlerCounts()
    {
        std::map<juce::String, size_t> counts;
        auto& router = processor->getRouter();
        for (auto* name : editorMessages)
            counts[name] = router.getHandlersFor (router.getIdFor (name)).size();
        return counts;
    }

    std::unique_ptr<kelvotest::TempHome> home;
};

TEST_F (EditorEndToEndTest, TheWholeEditorFromFirstOpeningToReopening)
{
    // No settings are given, so the first opening asks the crash question and runs the tour.
    makeProcessor (fillDefinition);

    int processorHandlerCalls = 0;
    // A handler owned by the test rather than the editor. After the editor closes, its call count
    // shows that the router still delivers to handlers the editor did not register.
    wmk::AutoMessageHandler<wmk::MessageRouter> processorHandler (processor->getRouter());
    processorHandler.addHandler ("notify/processor_probe", [&] (const wmk::Msg&) { ++processorHandlerCalls; });

    auto& e = openOnDesktop();
    EXPECT_EQ (processor->getActiveEditor(), &e);

    // The records every component got.
    auto* first = itemAt (e, "Backdrop/Tabs/First");
    ASSERT_NE (first, nullptr);
    // Each built item must get the editor's proxy router and streams, but the processor's store
    // and target registry.
    EXPECT_EQ (first->getConfig().router, &e.getProxy());
    EXPECT_EQ (first->getConfig().store, &processor->getStore());
    EXPECT_EQ (first->getConfig().targets, &processor->getTargetRegistry());
    EXPECT_EQ (first->getConfig().streams, &e.getStreams());
    // Mystery's type has no factory, so no item exists for it, while the built-in windows and the
    // framework panels do.
    EXPECT_EQ (itemAt (e, "Mystery"), nullptr);
    EXPECT_NE (itemAt (e, "About Window"), nullptr);
    EXPECT_NE (dynamic_cast<wmk::wmk::XmlMasterPanel*> (itemAt (e, "Backdrop/Tabs")), nullptr);
    EXPECT_NE (dynamic_cast<wmk::wmk::XmlTopBar*> (itemAt (e, "Bar")), nullptr);
    EXPECT_NE (itemAt (e, "Preset Save Dialog"), nullptr);
    EXPECT_NE (itemAt (e, "Main Preset Manager"), nullptr);

    // The crash-report question, over everything, with false already stored.
    auto* question = e.getCrashQuestion();
    ASSERT_NE (question, nullptr);
    // The question covers the editor at its minimum size of 900 by 290 and comes after the tour in
    // child order, so it is drawn above it.
    EXPECT_EQ (question->getBounds(), juce::Rectangle<int> (0, 0, 900, 290));
    EXPECT_GT (e.getIndexOfChildComponent (question), e.getIndexOfChildComponent (e.getTour()));
    const auto& text = question->getTextComponent().getText();
    ASSERT_EQ (text.getNumAttributes(), 2);
    EXPECT_EQ (text.getText(), "Help improve this plugin?\n\nClick yes to allow anonymous crash reports to be sent to WembrikAudio if an error occurs.");
    EXPECT_EQ (text.getAttribute (0).colour, wmk::LookColours::labelHighlight);
    EXPECT_EQ (text.getAttribute (1).colour, wmk::LookColours::label);
    EXPECT_EQ (question->getButton (0)->getButtonText(), "Yes");
    EXPECT_EQ (question->getButton (1)->getButtonText(), "No");
    // False is stored while the question is still open, so leaving without an answer already
    // counts as No.
    EXPECT_TRUE (processor->settings().hasProperty ("send_crash_reports"));
    EXPECT_FALSE ((bool) processor->settings()["send_crash_reports"]);

    // An error from another thread waits while the question is up, alone.
    juce::StringArray reports;
    e.getErrorManager().setReportSink ([&] (const juce::String& r) { reports.add (r); });
    // The error is reported on a separate thread that is joined at once. The manual timer tick
    // then shows the manager holds it: no dialog appears, and the tour does not start while the
    // question is up.
    std::thread ([] { wmk::reportError (2, "17", "tests/editor/worker", "First failure", {}); }).join();
    e.getErrorManager().timerCallback();
    EXPECT_EQ (e.getErrorManager().getDialog(), nullptr);
    EXPECT_FALSE (e.getTour()->isVisible());

    // Answering Yes starts sending reports asynchronously, hence the pumping loop.
    question->getButton (0)->triggerClick();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return e.getErrorManager().isSendingReports(); }, 2000));

    const auto settingsFile = processor->getStore().getConfig().getSettingsFile();
    // The answer must reach the settings file on disk as 1. The file contents are printed if it
    // does not.
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return settingsFile.loadFileAsString().contains ("send_crash_reports=\"1\""); }, 2000))
        << settingsFile.loadFileAsString();

    // The tour follows the answer; errors and notices wait for it.
    ASSERT_TRUE (e.getTour()->isVisible());
    // While the tour runs, notices are held, so neither the new notice nor the queued error shows,
    // and nothing is reported yet.
    EXPECT_TRUE (e.getErrorManager().areNoticesHeld());
    wmk::notifyNotice (processor->getRouter(), "Welcome back");
    e.getErrorManager().timerCallback();
    EXPECT_EQ (e.getErrorManager().getDialog(), nullptr);
    EXPECT_TRUE (reports.isEmpty());

    // Ending the first tour releases the held notices and stores 1 in RunTourOnOpen.
    e.getTour()->getEndButton().triggerClick();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! e.getErrorManager().areNoticesHeld(); }, 2000));
    EXPECT_EQ ((int) processor->settings()["RunTourOnOpen"], 1);

    // Then one at a time: the error (sent on, since the answer was "Yes"), then the notice.
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return e.getErrorManager().getShown().text == "First failure"; }, 2000));
    EXPECT_TRUE (e.getErrorManager().getDialog()->getTextComponent().getText().getText().startsWith ("ERROR"));
    EXPECT_EQ (reports, juce::StringArray ("ERROR [tests/editor/worker/17] First failure"));
    // Dismissing the error lets the notice show. Dismissing the notice leaves no dialog.
    e.getErrorManager().getDialog()->getButton (0)->triggerClick();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return e.getErrorManager().getShown().text == "Welcome back"; }, 2000));
    e.getErrorManager().getDialog()->getButton (0)->triggerClick();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return e.getErrorManager().getDialog() == nullptr; }, 2000));

    // Edit mode through the window: a click, then Shift+Escape.
    auto* peer = e.getPeer();
    ASSERT_NE (peer, nullptr);
    // A real click gives the editor keyboard focus. Without that focus the Shift+Escape press
    // would not reach the editor's key handling.
    kelvotest::clickThroughPeer (*peer, { 600.0f, 280.0f });
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return e.hasKeyboardFocus (true); }, 2000));
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0));

    // In edit mode every showing item must carry a designer overlay whose parent is the item's own
    // component, and at least four items must be on screen.
    int visibleItems = 0;
    for (auto& item : e.getContainer().getItems())
    {
        if (! item->getComponent()->isShowing())
            continue;
        ++visibleItems;
        ASSERT_NE (item->getDesigner(), nullptr);
        EXPECT_EQ (item->getDesigner()->getParentComponent(), item->getComponent()) << item->getConfig().path;
    }
    EXPECT_GE (visibleItems, 4);

    auto* icon = itemAt (e, "Backdrop/Icon")->getComponent();
    // Peer events use editor coordinates, so the icon's centre is converted from its own space.
    const auto iconCentre = e.getLocalPoint (icon, icon->getLocalBounds().getCentre()).toFloat();
    const auto now = juce::Time::currentTimeMillis();
    // A press on the icon in edit mode opens the properties window at (200, 200). The matching
    // release follows 10 ms later.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, iconCentre, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, 0.0f, now);
    auto* window = wmk::ComponentPropertiesWindow::getInstanceIfExists();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getPosition(), juce::Point<int> (200, 200));
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, iconCentre, {},
                            juce::MouseInputSource::defaultPressure, 0.0f, now + 10);

    // The properties window took the focus; a key that reaches an overlay ends editing everywhere.
    EXPECT_TRUE (itemAt (e, "Backdrop/Icon")->getDesigner()->keyPressed (juce::KeyPress ('a')));
    for (auto& item : e.getContainer().getItems())
        EXPECT_EQ (item->getDesigner()->getParentComponent(), nullptr) << item->getConfig().path;

    // Resizing within the limits through the corner.
    auto& corner = *e.getCorner();
    // Drags go far past each limit. +5000, +1000 clamps to 3000 by 480, and -5000, -1000 clamps to
    // 900 by 290. The 16-pixel corner then sits at the bottom right, for example at (2984, 464),
    // and the holder and tour fill the new size.
    for (auto [offset, size] : { std::pair (juce::Point<float> (5000.0f, 1000.0f), juce::Point<int> (3000, 480)),
                                 std::pair (juce::Point<float> (-5000.0f, -1000.0f), juce::Point<int> (900, 290)) })
    {
        const auto start = corner.getBounds().getCentre().toFloat();
        const auto t = juce::Time::currentTimeMillis();
        const auto left = juce::ModifierKeys::leftButtonModifier;
        // Press, drag and release, 10 ms apart, all through the peer.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, start, left, 1.0f, 0.0f, t);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, start + offset, left, 1.0f, 0.0f, t + 10);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, start + offset, {}, 1.0f, 0.0f, t + 20);
        EXPECT_EQ (juce::Point<int> (e.getWidth(), e.getHeight()), size);
        EXPECT_EQ (corner.getBounds(), juce::Rectangle<int> (size.x - 16, size.y - 16, 16, 16));
        EXPECT_EQ (e.getHolder().getBounds(), juce::Rectangle<int> (0, 0, size.x, size.y));
        EXPECT_EQ (e.getTour()->getBounds(), juce::Rectangle<int> (0, 0, size.x, size.y));
    }

    // Closing removes the window and everything the editor subscribed.
    const auto countsWhileOpen = handlerCounts();
    // Destroying the editor must unregister it from the processor, close the properties window and
    // drop every handler for the editor messages, while the processor's own handler still fires
    // exactly once.
    editor.reset();
    EXPECT_EQ (processor->getActiveEditor(), nullptr);
    EXPECT_EQ (wmk::ComponentPropertiesWindow::getInstanceIfExists(), nullptr);
    for (auto& [name, count] : handlerCounts())
        EXPECT_EQ (count, 0u) << name;
    processor->getRouter().sendMessage ("notify/processor_probe");
    EXPECT_EQ (processorHandlerCalls, 1);

    // Reopening subscribes the same again and asks nothing; the second tour is the last.
    auto& reopened = openOnDesktop();
    EXPECT_EQ (handlerCounts(), countsWhileOpen);
    EXPECT_EQ (reopened.getCrashQuestion(), nullptr);
    ASSERT_TRUE (reopened.getErrorManager().areNoticesHeld());
    reopened.getTour()->getEndButton().triggerClick();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! reopened.getErrorManager().areNoticesHeld(); }, 2000));
    EXPECT_EQ ((int) processor->settings()["RunTourOnOpen"], 2);

    editor.reset();
    // With RunTourOnOpen at 2, the third opening runs no tour and holds no notices.
    auto& third = openOnDesktop();
    EXPECT_FALSE (third.getErrorManager().areNoticesHeld());
    EXPECT_FALSE (third.getTour()->isVisible());
}

TEST_F (EditorEndToEndTest, ClosingTheQuestionUnansweredCountsAsNo)
{
    // RunTourOnOpen 2 skips the tour, leaving only the question. Closing the shown editor
    // unanswered stores false, so the next opening neither asks nor sends reports.
    makeProcessor (fillDefinition, { { "RunTourOnOpen", 2 } });
    ASSERT_NE (openOnDesktop().getCrashQuestion(), nullptr);
    editor.reset();

    EXPECT_FALSE ((bool) processor->settings()["send_crash_reports"]);
    EXPECT_TRUE (processor->settings().hasProperty ("send_crash_reports"));
    EXPECT_EQ (openOnDesktop().getCrashQuestion(), nullptr);
    EXPECT_FALSE (editor->getErrorManager().isSendingReports());
}

// Hosts build an editor just to learn its size and delete it unseen (JUCE's VST 2
// wrapper does so before every opening): only a question that was on screen counts.
TEST_F (EditorEndToEndTest, AnEditorNeverShownLeavesTheQuestionForTheNextOpening)
{
    // open() never puts the editor on screen, so deleting it stores no answer. The shown editor
    // after it does store false.
    makeProcessor (fillDefinition, { { "RunTourOnOpen", 2 } });
    ASSERT_NE (open().getCrashQuestion(), nullptr);
    editor.reset();
    EXPECT_FALSE (processor->settings().hasProperty ("send_crash_reports"));

    ASSERT_NE (openOnDesktop().getCrashQuestion(), nullptr);
    editor.reset();
    EXPECT_TRUE (processor->settings().hasProperty ("send_crash_reports"));
    EXPECT_FALSE ((bool) processor->settings()["send_crash_reports"]);
    EXPECT_EQ (openOnDesktop().getCrashQuestion(), nullptr);
}

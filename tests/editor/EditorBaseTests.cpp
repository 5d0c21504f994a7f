/*
 * Tests the plugin editor's startup and handling: the crash-report question, the guided tour and
 * how it holds notices, key handling and layout. Each case calls makeProcessor with the settings
 * to start from, then open builds the editor. Clicks and answers settle through the message loop,
 * so tests poll them with pumpUntil. Tests about other things pass RunTourOnOpen 2 and a boolean
 * send_crash_reports, which keep both the tour and the question away.
 */
#include "EditorTestSupport.h"

using namespace editortest;

namespace
{
    // Returns the designer of the first container item whose component has the given name, or
    // nullptr when none matches.
    wmk::ComponentDesigner* designerOf (kelvotest::TestEditor& e, const juce::String& name)
    {
        for (auto& item : e.getContainer().getItems())
            if (item->getComponent()->getName() == name)
                return item->getDesigner();
        return nullptr;
    }
}

// Only a missing setting asks. It is stored as false at once, so reports stay off until the answer
// is Yes, while a stored true or false is kept and followed.
TEST_F (EditorTest, AsksAboutCrashReportsOnlyWhileTheSettingIsMissingAndStoresFalseUntilYes)
{
    struct Case { const char* name; juce::var before; bool asks; bool after; };
    const Case cases[] = {
        { "missing", juce::var(), true,  false },
        { "false",   false,       false, false },
        { "true",    true,        false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeProcessor ({}, { { "send_crash_reports", c.before }, { "RunTourOnOpen", 2 } });
        auto& e = open();

        EXPECT_EQ (e.getCrashQuestion() != nullptr, c.asks);
        EXPECT_TRUE (processor->settings().hasProperty ("send_crash_reports"));
        EXPECT_EQ ((bool) processor->settings()["send_crash_reports"], c.after);
        EXPECT_EQ (e.getErrorManager().isSendingReports(), c.after);

        if (auto* question = e.getCrashQuestion())
        {
            EXPECT_TRUE (question->isVisible());
            EXPECT_TRUE (question->isAlwaysOnTop());
            // The question covers the whole editor, stays on top, and answers Escape with No.
            EXPECT_EQ (question->getBounds(), e.getLocalBounds());
            ASSERT_EQ (question->getNumButtons(), 2);
            EXPECT_EQ (question->getButton (0)->getButtonText(), "Yes");
            EXPECT_EQ (question->getButton (1)->getButtonText(), "No");
            EXPECT_TRUE (question->getButton (1)->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
        }
    }
}

TEST_F (EditorTest, TheAnswerToTheQuestionIsStoredAndFollowedAndNotAskedAgain)
{
    struct Case { const char* name; int button; bool stored; };
    const Case cases[] = { { "Yes", 0, true }, { "No", 1, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeProcessor ({}, { { "send_crash_reports", juce::var() }, { "RunTourOnOpen", 2 } });
        auto& e = open();
        ASSERT_NE (e.getCrashQuestion(), nullptr);

        // The click is delivered asynchronously; the dialog hides once it is handled.
        e.getCrashQuestion()->getButton (c.button)->triggerClick();
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! e.getCrashQuestion()->isVisible()
                                                       && (bool) processor->settings()["send_crash_reports"] == c.stored
                                                       && e.getErrorManager().isSendingReports() == c.stored; }, 2000));

        // On reopening the setting is present, so nothing is asked, and the stored answer still
        // drives reporting.
        editor.reset();
        EXPECT_EQ (open().getCrashQuestion(), nullptr);
        EXPECT_EQ (editor->getErrorManager().isSendingReports(), c.stored);
    }
}

// A missing value, a non-number, 0 and 1 all start the tour, while 2 and above do not. Notices are
// held exactly while the tour runs, and ending it releases them.
TEST_F (EditorTest, StartsTheTourOnTheFirstTwoOpeningsAndHoldsNoticesWhileItRuns)
{
    struct Case { const char* name; juce::var runTour; bool starts; };
    const Case cases[] = {
        { "missing", juce::var(), true }, { "0", 0, true }, { "1", 1, true },
        { "not a number", "abc", true }, { "2", 2, false }, { "5", 5, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeProcessor ([] (wmk::ConfigurationStore& s) { addTourSteps (s, 3); },
                       { { "send_crash_reports", false }, { "RunTourOnOpen", c.runTour } });
        auto& e = open();

        ASSERT_NE (e.getTour(), nullptr);
        EXPECT_EQ (e.getErrorManager().areNoticesHeld(), c.starts);
        EXPECT_EQ (e.getTour()->getIndex() >= 0, c.starts);

        if (c.starts)
        {
            // The corner stays usable over the tour.
            const auto& children = e.getChildren();
            // Later children paint in front, so the corner's higher index keeps it above the tour.
            EXPECT_GT (children.indexOf (e.getCorner()), children.indexOf (e.getTour()));

            e.getTour()->getEndButton().triggerClick();
            EXPECT_TRUE (kelvotest::pumpUntil ([&] { return ! e.getErrorManager().areNoticesHeld(); }, 2000));
        }
    }
}

// With no tour steps the opening still counts, RunTourOnOpen going from 0 to 1, and no notices are
// held.
TEST_F (EditorTest, AnEmptyTourCountsOnceAndHoldsNoNotices)
{
    makeProcessor ({}, { { "send_crash_reports", false }, { "RunTourOnOpen", 0 } });
    auto& e = open();

    EXPECT_FALSE (e.getErrorManager().areNoticesHeld());
    EXPECT_EQ ((int) processor->settings()["RunTourOnOpen"], 1);
}

TEST_F (EditorTest, ArrowsThatReachTheEditorWalkTheTourOnceTheQuestionIsAnswered)
{
    // The tour starts before the window shows, so it never had the focus: keys reach the editor.
    makeProcessor ([] (wmk::ConfigurationStore& s) { addTourSteps (s, 3); },
                   { { "send_crash_reports", juce::var() }, { "RunTourOnOpen", 0 } });
    auto& e = open();
    auto& tour = *e.getTour();
    EXPECT_EQ (tour.getIndex(), -1) << "the tour waits for the answer";
    EXPECT_FALSE (tour.isVisible());
    EXPECT_TRUE (e.getErrorManager().areNoticesHeld());

    const juce::KeyPress right (juce::KeyPress::rightKey), left (juce::KeyPress::leftKey);
    EXPECT_FALSE (e.keyPressed (right)) << "the question is still up";
    EXPECT_EQ (tour.getIndex(), -1);

    // Answering No lets the waiting tour start at step 0.
    e.getCrashQuestion()->getButton (1)->triggerClick();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! e.getCrashQuestion()->isVisible(); }, 2000));
    ASSERT_EQ (tour.getIndex(), 0);

    // With three steps, right moves 0 to 1 to 2 and left goes back to 1. q is not consumed. Right
    // at step 2 ends the tour at -1, and once it is gone right is not consumed.
    struct Step { const char* name; juce::KeyPress key; bool consumed; int index; };
    const Step steps[] = {
        { "Right", right, true, 1 }, { "Right", right, true, 2 }, { "Left", left, true, 1 },
        { "q", juce::KeyPress ('q'), false, 1 }, { "Right", right, true, 2 }, { "Right past the end", right, true, -1 },
        { "Right with the tour gone", right, false, -1 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        EXPECT_EQ (e.keyPressed (s.key), s.consumed);
        EXPECT_EQ (tour.getIndex(), s.index);
    }
    // Walking the tour to its end counts as one opening.
    EXPECT_EQ ((int) processor->settings()["RunTourOnOpen"], 1);
}

// Only Shift with Escape, and no other modifier, toggles design editing, and only in the editor
// that got the key. A second processor's editor stays untouched.
TEST_F (EditorTest, OnlyShiftEscapeTogglesAndOnlyInTheKeyedEditor)
{
    auto fill = [] (wmk::ConfigurationStore& s) { addBox (s, "Box"); };
    makeProcessor (fill, { { "send_crash_reports", false }, { "RunTourOnOpen", 2 } });
    auto& e = open();

    kelvotest::EditorTestProcessor other (fill);
    // The unique_ptr deletes this editor, and it is reset before other goes out of scope.
    std::unique_ptr<kelvotest::TestEditor> otherEditor (static_cast<kelvotest::TestEditor*> (other.createEditorIfNeeded()));

    struct Case { const char* name; juce::KeyPress key; bool consumed; };
    const Case cases[] = {
        { "Escape",             juce::KeyPress (juce::KeyPress::escapeKey), false },
        { "Ctrl+Shift+Escape",  juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0), false },
        { "Shift+Tab",          juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0), false },
        { "Shift+Escape",       juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (e.keyPressed (c.key), c.consumed);
        ASSERT_NE (designerOf (e, "Box"), nullptr);
        EXPECT_EQ (designerOf (e, "Box")->isEditing(), c.consumed);
        EXPECT_FALSE (designerOf (*otherEditor, "Box")->isEditing());
    }

    // A second Shift+Escape toggles editing back off.
    EXPECT_TRUE (e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (designerOf (e, "Box")->isEditing());

    otherEditor.reset();
}

TEST_F (EditorTest, LaysOutTheCornerHolderTourAndQuestionOverTheWholeEditor)
{
    makeProcessor ({}, { { "send_crash_reports", juce::var() }, { "RunTourOnOpen", 2 } });
    auto& e = open();

    EXPECT_TRUE (e.isResizable());
    EXPECT_EQ (e.getConstrainer(), &e.limits);

    e.setSize (1200, 400);
    ASSERT_NE (e.getCorner(), nullptr);
    // The corner is 16 by 16 at the bottom right: 1200 - 16 = 1184 and 400 - 16 = 384. The holder,
    // the tour and the question all fill the editor.
    EXPECT_EQ (e.getCorner()->getBounds(), juce::Rectangle<int> (1184, 384, 16, 16));
    EXPECT_EQ (e.getHolder().getBounds(), juce::Rectangle<int> (0, 0, 1200, 400));
    EXPECT_EQ (e.getTour()->getBounds(), juce::Rectangle<int> (0, 0, 1200, 400));
    EXPECT_EQ (e.getCrashQuestion()->getBounds(), juce::Rectangle<int> (0, 0, 1200, 400));

    // An editor smaller than the corner still lays out.
    e.setSize (10, 10);
    EXPECT_EQ (e.getHolder().getBounds(), juce::Rectangle<int> (0, 0, 10, 10));
}

// An editor built without a constrainer gets no corner and is not resizable, yet its holder still
// follows setSize.
TEST_F (EditorTest, WithoutAConstrainerThereIsNoCornerAndNoResizing)
{
    makeProcessor ({}, { { "send_crash_reports", false }, { "RunTourOnOpen", 2 } });

    struct FixedEditor : public wmk::WembrikPluginEditor
    {
        explicit FixedEditor (wmk::WembrikProcessor& p) : wmk::WembrikPluginEditor (&p, nullptr)
        {
            setSize (900, 290);
            createUserInterface();
        }
    };

    {
        FixedEditor e (*processor);
        EXPECT_EQ (e.getCorner(), nullptr);
        EXPECT_FALSE (e.isResizable());
        e.setSize (1000, 300);
        EXPECT_EQ (e.getHolder().getBounds(), juce::Rectangle<int> (0, 0, 1000, 300));
    }
}

/*
 * Tests ErrorMessageManager, which on each tick takes records queued by reportError or by
 * notifyError and notifyNotice through a MessageRouter, shows one at a time as a GenericDialog on
 * the editor above its component, and passes report text to a sink when sending is allowed. The
 * fixture stops the manager's timer and calls timerCallback itself, so each test decides exactly
 * when ticks happen. A collecting sink replaces the default one everywhere except the last test,
 * which checks that the default posts through CrashSubmitter to a local server. The pending list
 * of the SystemErrorBuffer singleton is emptied before and after each test so no record leaks
 * between tests.
 */
#include <support/CrashEndpointServer.h>
#include <support/UiTestSupport.h>

#include <wmk_core/system_functions/CrashSubmitter.h>
#include <wmk_plugin/common/ErrorMessageManager.h>

namespace
{

using kelvotest::DummyEditor;
using kelvotest::LookAndFeelTest;
using wmk::ErrorMessageManager;
using wmk::ErrorRecord;

void clearPendingErrors()
{
    auto* buffer = wmk::SystemErrorBuffer::getInstance();

    // The loop reads first() again after every removal and ends at the first empty record.
    for (auto r = buffer->pending.first(); ! r.isEmpty(); r = buffer->pending.first())
        buffer->pending.remove (r);
}

class ErrorManagerTest : public LookAndFeelTest
{
protected:
    void SetUp() override
    {
        LookAndFeelTest::SetUp();
        clearPendingErrors();
        editor = std::make_unique<DummyEditor>();
        editor->addAndMakeVisible (content);
        content.setBounds (editor->getLocalBounds());
        // The manager is built on content, which sits in the editor, and on the proxy over this
        // fixture's router.
        manager = std::make_unique<ErrorMessageManager> (content, proxy);
        manager->stopTimer();   // ticks are driven by the tests
        // Reports land in the fixture's list, so no test but the last one posts anything.
        manager->setReportSink ([this] (const juce::String& r) { reports.add (r); });
    }

    void TearDown() override
    {
        // The manager goes first because any dialog it shows is a child of the editor.
        manager.reset();
        editor.reset();
        clearPendingErrors();
        LookAndFeelTest::TearDown();
    }

    juce::String shownText() const
    {
        auto* d = manager->getDialog();
        // This returns an empty string when there is no dialog or the dialog is hidden, so tests
        // can compare text without null checks.
        return d != nullptr && d->isVisible() ? d->getTextComponent().getText().getText() : juce::String();
    }

    void pressOk()
    {
        auto* d = manager->getDialog();
        ASSERT_NE (d, nullptr);
        // Clicking button 0 dismisses the current record, so the next tick can show the next one.
        d->buttonClicked (d->getButton (0));
    }

    wmk::MessageRouter router;
    // The proxy refers to router, so router must be declared first; it is then built first and
    // destroyed last.
    wmk::MessageRouterProxy proxy { router };
    std::unique_ptr<DummyEditor> editor;
    juce::Component content;
    std::unique_ptr<ErrorMessageManager> manager;
    juce::StringArray reports;
};

TEST_F (ErrorManagerTest, NothingShowsWhileHeldAndAShownRecordComesBackAfterwards)
{
    bool held = false;
    manager->setSendReports (true);
    manager->setHoldCheck ([&] { return held; });
    wmk::notifyError (router, "A");

    // Unheld and with reports allowed, the first tick shows A and reports it.
    manager->timerCallback();
    ASSERT_NE (manager->getDialog(), nullptr);
    ASSERT_EQ (reports, juce::StringArray ("A"));

    // Taken down, not dismissed: the record stays queued and is reported once.
    held = true;
    manager->timerCallback();
    EXPECT_EQ (manager->getDialog(), nullptr);
    wmk::notifyError (router, "B");
    manager->timerCallback();
    EXPECT_EQ (manager->getDialog(), nullptr);

    held = false;
    // A was only taken down, so it is still at the head of the queue and shows before B.
    manager->timerCallback();
    // Dialog text is a title, a blank line, then the message, so the text after "\n\n" up to the
    // next newline is the message's first line.
    EXPECT_EQ (shownText().fromFirstOccurrenceOf ("\n\n", false, false).upToFirstOccurrenceOf ("\n", false, false), "A");
    pressOk();
    manager->timerCallback();
    EXPECT_EQ (shownText().fromFirstOccurrenceOf ("\n\n", false, false).upToFirstOccurrenceOf ("\n", false, false), "B");
    EXPECT_EQ (reports, juce::StringArray ({ "A", "B" }));
}

TEST_F (ErrorManagerTest, RecordsShowOneAtATimeInQueueOrder)
{
    // A reportError at level 2 is titled ERROR, while both router notifications here are titled
    // NOTICE.
    wmk::reportError (2, "10", "corelib/a", "A", "");
    wmk::notifyError (router, "B");
    wmk::notifyNotice (router, "C");

    juce::StringArray titles;

    for (int i = 0; i < 3; ++i)
    {
        manager->timerCallback();
        auto* first = manager->getDialog();
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->getParentComponent(), editor.get());
        // At most 400 x 400, centred in the editor.
        EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (250, 10, 400, 270));
        titles.add (shownText().upToFirstOccurrenceOf ("\n", false, false) + ":"
                    + shownText().fromFirstOccurrenceOf ("\n\n", false, false).upToFirstOccurrenceOf ("\n", false, false));

        // A tick while the same record is still current returns the same dialog object.
        manager->timerCallback();
        EXPECT_EQ (manager->getDialog(), first) << "the same record is never rebuilt";
        pressOk();
    }

    EXPECT_EQ (titles, juce::StringArray ({ "ERROR:A", "NOTICE:B", "NOTICE:C" }));
    manager->timerCallback();
    EXPECT_EQ (manager->getDialog(), nullptr);
}

TEST_F (ErrorManagerTest, HeldNoticesWaitAndErrorsStillShow)
{
    // While notices are held a notice waits in the queue, yet the record from notifyError below
    // still shows; dropping the hold lets the notice through on the next tick.
    manager->setNoticesHeld (true);
    wmk::notifyNotice (router, "later");
    manager->timerCallback();
    EXPECT_EQ (manager->getDialog(), nullptr);

    wmk::notifyError (router, "now");
    manager->timerCallback();
    EXPECT_TRUE (shownText().contains ("now"));
    pressOk();
    manager->timerCallback();
    EXPECT_EQ (manager->getDialog(), nullptr);

    manager->setNoticesHeld (false);
    manager->timerCallback();
    EXPECT_TRUE (shownText().contains ("later"));
}

TEST_F (ErrorManagerTest, OnlyFiveOfSevenErrorsAreKept)
{
    // Seven errors are queued, but only five ever reach a dialog.
    for (int i = 0; i < 7; ++i)
        wmk::notifyError (router, "e" + juce::String (i));

    int shownCount = 0;

    // The loop allows up to ten rounds and stops at the first tick that shows nothing.
    for (int i = 0; i < 10; ++i)
    {
        manager->timerCallback();

        if (manager->getDialog() == nullptr)
            break;

        ++shownCount;
        pressOk();
    }

    EXPECT_EQ (shownCount, 5);
}

TEST (ErrorManagerText, MessageTitleAndSourceLine)
{
    // The title and message sizes are checked as offsets from the bold look font's height.
    const auto base = wmk::LookAndFeelWM::getBoldFont().getHeight();

    ErrorRecord r;
    r.text = "Saving failed**Disk full";
    r.levelName = "ERROR";
    r.level = 2;

    // The text is split at "**" into a bold title and a message; the title is followed by a blank
    // line and the message by a newline.
    auto s = ErrorMessageManager::buildMessage (r);
    ASSERT_EQ (s.getNumAttributes(), 2);
    EXPECT_EQ (s.getText(), "Saving failed\n\nDisk full\n");

    const auto& title = s.getAttribute (0);
    EXPECT_EQ (s.getText().substring (title.range.getStart(), title.range.getEnd()), "Saving failed\n\n");
    EXPECT_TRUE (title.font.isBold());
    EXPECT_FLOAT_EQ (title.font.getHeight(), base + 10.0f);
    EXPECT_EQ (title.colour, juce::Colour (0xFFE0E0E0));

    const auto& message = s.getAttribute (1);
    EXPECT_EQ (s.getText().substring (message.range.getStart(), message.range.getEnd()), "Disk full\n");
    EXPECT_FLOAT_EQ (message.font.getHeight(), base + 5.0f);
    EXPECT_EQ (message.colour, juce::Colour (0xFFC0C0C0));

    r.text = "a**b**c";
    // Only the first "**" splits, so "a**b**c" keeps "b**c" as the message.
    EXPECT_EQ (ErrorMessageManager::buildMessage (r).getText(), "a\n\nb**c\n");

    r.text = "x";
    r.sourceFile = "corelib\\wmk_plugin\\store\\configuration";
    r.line = "74";
    // A source adds a third 11-px line holding the last path segment and the line. The report text
    // prefixes the level and joins the path, with backslashes turned into slashes, and the line
    // with another slash.
    s = ErrorMessageManager::buildMessage (r);
    ASSERT_EQ (s.getNumAttributes(), 3);
    EXPECT_TRUE (s.getText().endsWith ("\n\nconfiguration 74"));
    EXPECT_FLOAT_EQ (s.getAttribute (2).font.getHeight(), 11.0f);
    EXPECT_EQ (ErrorMessageManager::reportTextFor (r), "ERROR [corelib/wmk_plugin/store/configuration/74] x");

    r.sourceFile = {};
    r.line = {};
    // With no source and no line, the report text is the bare text without the level.
    EXPECT_EQ (ErrorMessageManager::reportTextFor (r), "x");
}

TEST_F (ErrorManagerTest, ReportsNeedConsentAndGoOncePerShownRecord)
{
    wmk::reportError (2, "74", "corelib/wmk_plugin/store/configuration", "x", "");
    // Without consent the record is shown but not reported.
    manager->timerCallback();
    EXPECT_NE (manager->getDialog(), nullptr);
    EXPECT_TRUE (reports.isEmpty());

    manager->setSendReports (true);
    // Consent given later does not report the record that is already on screen.
    manager->timerCallback();
    EXPECT_TRUE (reports.isEmpty()) << "the record already shown is not reported later";
    pressOk();

    wmk::reportError (2, "74", "corelib/wmk_plugin/store/configuration", "y", "");
    for (int i = 0; i < 3; ++i)
        manager->timerCallback();

    // Only the record shown after consent is reported, and just once over three ticks.
    EXPECT_EQ (reports, juce::StringArray ("ERROR [corelib/wmk_plugin/store/configuration/74] y"));
}

TEST_F (ErrorManagerTest, NothingIsShownOrReportedWithoutAnEditor)
{
    juce::Component orphanParent, orphan;
    orphanParent.addAndMakeVisible (orphan);
    // This manager's component has a parent but no editor above it.
    ErrorMessageManager lonely (orphan, proxy);
    lonely.stopTimer();
    juce::StringArray lonelyReports;
    lonely.setReportSink ([&] (const juce::String& r) { lonelyReports.add (r); });
    lonely.setSendReports (true);

    wmk::reportError (2, "1", "src", "waiting", "");

    for (int i = 0; i < 3; ++i)
        lonely.timerCallback();

    EXPECT_EQ (lonely.getDialog(), nullptr);
    // Without an editor nothing is shown, nothing is marked as shown and nothing is reported; the
    // record keeps waiting in the queue.
    EXPECT_TRUE (lonely.getShown().isEmpty());
    EXPECT_TRUE (lonelyReports.isEmpty());

    editor->addAndMakeVisible (orphanParent);
    // Once the chain reaches the editor, the next tick shows the waiting record and reports it
    // once.
    lonely.timerCallback();
    ASSERT_NE (lonely.getDialog(), nullptr);
    EXPECT_EQ (lonely.getDialog()->getParentComponent(), editor.get());
    EXPECT_EQ (lonelyReports.size(), 1);
}

TEST_F (ErrorManagerTest, AHugeTextIsShownClippedAndReportedOnce)
{
    manager->setSendReports (true);
    // Twenty thousand copies of "word " make 100,000 characters, which must still render with ink
    // and be reported only once over four ticks.
    wmk::reportError (2, "1", "src", juce::String::repeatedString ("word ", 20000), "");

    for (int i = 0; i < 4; ++i)
        manager->timerCallback();

    ASSERT_NE (manager->getDialog(), nullptr);
    const auto image = kelvotest::renderComponent (*manager->getDialog());
    EXPECT_GT (kelvotest::inkCount (image, 200), 1000);
    EXPECT_EQ (reports.size(), 1);

    pressOk();
    manager->timerCallback();
    EXPECT_EQ (manager->getDialog(), nullptr);
}

TEST_F (ErrorManagerTest, TheDefaultSinkPostsThroughTheSharedSubmitter)
{
    kelvotest::CrashEndpointServer server;
    // The accepted count is reset and the endpoint is pointed at the local server before the
    // manager with the default sink is built.
    wmk::CrashSubmitter::resetAcceptedCountForTesting();
    wmk::CrashSubmitter::setEndpointForTesting (server.getUrl());

    {
        ErrorMessageManager real (content, proxy);
        real.stopTimer();
        real.setSendReports (true);
        wmk::reportError (2, "5", "corelib/x", "posted", "");
        real.timerCallback();
        // The post may finish after timerCallback returns, so the test waits for the server to
        // receive it.
        EXPECT_TRUE (server.waitForRequests (1));
    }

    // The endpoint is cleared after the inner block has destroyed the manager, so nothing else is
    // sent to this server.
    wmk::CrashSubmitter::setEndpointForTesting (juce::URL());
    ASSERT_EQ (server.getNumRequests(), 1);
    // The request's report field carries the same text that reportTextFor builds.
    EXPECT_EQ (server.getRequests()[0].field ("report"), "ERROR [corelib/x/5] posted");
}

} // namespace

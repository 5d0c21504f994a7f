/*
 * Tests for a PluginTour placed over a small editor whose components it finds by component id.
 * They check where the callout box goes, how arrow keys move over describe, reveal and hide steps,
 * and how a run ends and adds one to the store's "RunTourOnOpen" property. They also check how
 * each shown step fades in on the timer. TourTest builds the editor, zeroes the run count and
 * empties the shared error buffer in SetUp. Each test fills the store's tour definition before
 * makeTour, and the built tour's getItems already holds those steps.
 */
#include "EngineTestSupport.h"

#include "support/JuceTestEnvironment.h"
#include "support/UiTestSupport.h"
#include "wmk_core/utils/error_reporter.h"
#include "wmk_plugin/wizards/PluginTour.h"

using namespace enginetest;
using wmk::PluginTour;

namespace
{
    // Removes pending errors one first() at a time until none are left. A configuration error
    // reported by one test then never shows up as the first pending error of another. Does nothing
    // when the buffer has no instance.
    void drainPendingErrors()
    {
        if (auto* buffer = wmk::SystemErrorBuffer::getInstance())
            while (buffer->pending.size() > 0)
                buffer->pending.remove (buffer->pending.first());
    }

    /** A 900 x 290 editor with the components X, Y (hidden), Z and W by component id. */
    class TourTest : public kelvotest::LookAndFeelTest
    {
    protected:
        void SetUp() override
        {
            // inner sits at the editor's origin, so a component's bounds in inner are also its
            // bounds in editor coordinates, which the expected highlights rely on.
            LookAndFeelTest::SetUp();
            editor.setSize (900, 290);
            inner.setSize (300, 200);
            editor.addAndMakeVisible (inner);

            for (auto* c : { &x, &y, &z, &w })
                inner.addAndMakeVisible (c);

            x.setComponentID ("X");  x.setBounds (10, 10, 50, 20);
            // Y starts hidden so that a "reveal" step has something to show.
            y.setComponentID ("Y");  y.setBounds (70, 10, 50, 20);  y.setVisible (false);
            z.setComponentID ("Z");  z.setBounds (130, 10, 50, 20);
            w.setComponentID ("W");  w.setBounds (190, 10, 50, 20);

            // Zeroed so runCount counts only this test's runs; the empty tour expects exactly 1.
            instance.store.getConfig().getConfigNode().setProperty ("RunTourOnOpen", 0, nullptr);
            drainPendingErrors();
        }

        juce::ValueTree tour() { return wmk::UiDefinition::getTourDefinition (instance.store); }

        // Appends a raw step with any action string, bypassing the PluginTour helpers, so tests
        // can add "reveal", "hide" or an unknown action. Heading and text are filled so the step
        // has something to show.
        static void addStep (juce::ValueTree list, const juce::String& action, const juce::String& id)
        {
            juce::ValueTree item ("item");
            item.setProperty ("action", action, nullptr);
            item.setProperty ("component_id", id, nullptr);
            item.setProperty ("heading", action + " " + id, nullptr);
            item.setProperty ("text", "text of " + id, nullptr);
            list.appendChild (item, nullptr);
        }

        std::unique_ptr<PluginTour> makeTour()
        {
            // Added hidden with addChildComponent, because start() is what makes the tour visible.
            auto t = std::make_unique<PluginTour> (instance.master, editor);
            editor.addChildComponent (*t);
            return t;
        }

        // Each ended run, by the last step or by END TOUR, adds one here.
        int runCount() { return (int) instance.store.getConfig().getConfigNode()["RunTourOnOpen"]; }

        /** Counts "notify/tour_ended" when asked to subscribe. */
        struct EndListener
        {
            // Made only in the subscribed pass, so the test also shows that a tour ends and counts
            // with nobody listening.
            EndListener (wmk::MessageRouterProxy& proxy) : handler (proxy)
            {
                handler.addHandler ("notify/tour_ended", [this] (const wmk::Msg&) { ++ended; });
            }
            wmk::AutoMessageHandler<wmk::MessageRouterProxy> handler;
            int ended = 0;
        };

        Instance instance;
        juce::Component editor, inner, x, y, z, w;
    };
}

TEST (TourPlacement, PutsTheBoxBelowBesideOrAboveAndKeepsItInside)
{
    struct Case
    {
        const char* what;
        int W, H;
        juce::Rectangle<int> highlight;
        juce::Rectangle<float> box;
    };

    // Every expected box is 240 x 170 and stays at least 2 from each edge. Below starts 10 under
    // the highlight (20+30+10=60), and beside on the right starts 10 past it (150+10=160). Beside
    // on the left ends 20 before it (700-20-240=440), and above ends 20 over it (400-20-170=210).
    // Anything past an edge is clamped, as in 900-2-240=658 or -30+10 clamped to 2, and a 4 wide
    // tour shrinks the box to nothing.
    const Case cases[] = {
        { "upper half with room below", 900, 290, { 100, 20, 50, 30 }, { 100, 60, 240, 170 } },
        { "lower half, top 190, left half: beside on the right", 900, 290, { 100, 190, 50, 30 }, { 160, 118, 240, 170 } },
        { "lower half, top 190, right half: beside on the left", 900, 290, { 700, 190, 50, 30 }, { 440, 118, 240, 170 } },
        { "lower half, top 191: above", 900, 290, { 100, 191, 50, 30 }, { 100, 2, 240, 170 } },
        { "tall tour, lower half: above", 900, 600, { 300, 400, 50, 30 }, { 300, 210, 240, 170 } },
        { "near the right edge: clamped inside", 900, 290, { 800, 20, 50, 30 }, { 658, 60, 240, 170 } },
        { "left edge beside: clamped to 2", 900, 290, { -50, 180, 20, 20 }, { 2, 118, 240, 170 } },
        { "tiny tour", 4, 290, { 0, 0, 10, 10 }, { 2, 2, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The highlight goes in reduced by 2 and must come back at its full size, so placeCallout
        // grows it by 2 on each side.
        const auto placed = PluginTour::placeCallout (c.W, c.H, c.highlight.reduced (2));
        EXPECT_EQ (placed.highlight, c.highlight);
        EXPECT_EQ (placed.box, c.box);
    }
}

TEST_F (TourTest, NavigatesRevealsHidesAndEndsCountingTheRun)
{
    auto list = tour();
    PluginTour::addFullScreenItem (list, "Welcome", "first/second");
    PluginTour::addDescribeItem (list, "X", "describe X", "about X");
    addStep (list, "reveal", "Y");
    PluginTour::addDescribeItem (list, "Y", "describe Y", "about Y");
    addStep (list, "hide", "Z");
    PluginTour::addDescribeItem (list, "W", "describe W", "about W");

    // Both passes share the editor and store. Y and Z are reset because a finished run leaves Y
    // shown and Z hidden, and runsBefore is read per pass because the count persists in the store.
    for (bool subscribed : { false, true })
    {
        SCOPED_TRACE (subscribed ? "subscribed" : "not subscribed");
        y.setVisible (false);
        z.setVisible (true);
        const int runsBefore = runCount();
        std::unique_ptr<EndListener> listener;
        if (subscribed)
            listener = std::make_unique<EndListener> (instance.proxy);

        auto t = makeTour();
        // All six entries are items, the action steps included; item 1's target resolves to x
        // through its component id.
        ASSERT_EQ (t->getItems().size(), 6u);
        EXPECT_EQ (t->getItems()[1].target.getComponent(), &x);

        t->start();
        EXPECT_TRUE (t->isVisible());
        // The tour covers the editor. The END TOUR button sits at the bottom left, 290-15=275, and
        // a full-screen step's box is the editor inset by 10 (880 x 270).
        EXPECT_EQ (t->getBounds(), editor.getLocalBounds());
        EXPECT_EQ (t->getEndButton().getBounds(), juce::Rectangle<int> (0, 275, 60, 18));
        EXPECT_EQ (t->getIndex(), 0);
        EXPECT_FALSE (t->isCalloutMode());
        EXPECT_TRUE (t->getMessage().getText().contains ("first\nsecond"));
        EXPECT_EQ (t->getBox(), juce::Rectangle<float> (10, 10, 880, 270));

        // Left on the first step shows it again.
        EXPECT_TRUE (t->keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
        EXPECT_EQ (t->getIndex(), 0);

        EXPECT_TRUE (t->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
        EXPECT_EQ (t->getIndex(), 1);
        EXPECT_TRUE (t->isCalloutMode());
        // X's bounds (10, 10, 50, 20) grown by 2 on each side.
        EXPECT_EQ (t->getHighlight(), juce::Rectangle<int> (8, 8, 54, 24));

        // Right from X runs the reveal step and lands on "describe Y", so action steps are
        // performed but never shown.
        t->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
        EXPECT_EQ (t->getIndex(), 3);
        EXPECT_TRUE (y.isVisible());

        // Left on "describe Y" undoes the reveal and comes straight back.
        t->keyPressed (juce::KeyPress (juce::KeyPress::leftKey));
        EXPECT_EQ (t->getIndex(), 3);
        EXPECT_EQ (t->getOpacity(), 0.5f);
        EXPECT_TRUE (y.isVisible());

        // Right from "describe Y" runs the hide and shows "describe W" from opacity 0.
        t->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
        EXPECT_EQ (t->getIndex(), 5);
        EXPECT_FALSE (z.isVisible());
        EXPECT_EQ (t->getOpacity(), 0.0f);

        // The same over the hide.
        t->keyPressed (juce::KeyPress (juce::KeyPress::leftKey));
        EXPECT_EQ (t->getIndex(), 5);
        EXPECT_FALSE (z.isVisible());

        // Right on the last step ends the run: hidden, timer stopped, index -1. The reveal and the
        // hide keep their effect after the end.
        EXPECT_TRUE (t->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
        EXPECT_EQ (t->getIndex(), -1);
        EXPECT_FALSE (t->isVisible());
        EXPECT_FALSE (t->isTimerRunning());
        EXPECT_TRUE (y.isVisible());
        EXPECT_FALSE (z.isVisible());
        EXPECT_EQ (runCount(), runsBefore + 1);
        EXPECT_EQ (listener != nullptr ? listener->ended : 0, subscribed ? 1 : 0);
        // Once ended, the tour does not consume an unrelated key such as 'q'.
        EXPECT_FALSE (t->keyPressed (juce::KeyPress ('q')));

        // END TOUR ends and counts too.
        t->start();
        t->getEndButton().triggerClick();
        // triggerClick delivers the click through the message loop, so the loop is pumped before
        // checking the end.
        kelvotest::pumpFor (50);
        EXPECT_EQ (t->getIndex(), -1);
        EXPECT_FALSE (t->isVisible());
        EXPECT_EQ (runCount(), runsBefore + 2);
    }
}

TEST_F (TourTest, EmptyTourStartsEndsAndCountsOnce)
{
    EndListener listener (instance.proxy);
    int started = 0;
    wmk::AutoMessageHandler<wmk::MessageRouterProxy> startHandler (instance.proxy);
    startHandler.addHandler ("notify/tour_started", [&] (const wmk::Msg&) { ++started; });

    auto t = makeTour();
    // Checked without pumping, so the started and ended notices and the count come during
    // sendMessage itself. With no steps the tour never shows.
    instance.router.sendMessage ("notify/play_tour");

    EXPECT_EQ (started, 1);
    EXPECT_EQ (listener.ended, 1);
    EXPECT_EQ (runCount(), 1);
    EXPECT_FALSE (t->isVisible());
    EXPECT_EQ (t->getIndex(), -1);
}

TEST_F (TourTest, SkipsUnknownActionsAndMissingOrDeletedTargets)
{
    auto list = tour();
    auto* gone = new juce::Component();
    gone->setComponentID ("Gone");
    inner.addAndMakeVisible (gone);

    PluginTour::addDescribeItem (list, "X", "describe X", "about X");
    addStep (list, "jump", "X");
    PluginTour::addDescribeItem (list, "Nowhere", "missing", "never shown");
    PluginTour::addDescribeItem (list, "Gone", "deleted later", "never shown");
    PluginTour::addDescribeItem (list, "W", "describe W", "about W");

    auto t = makeTour();
    // Deleted after the tour is built, so its target must be noticed as gone when navigating, not
    // only at construction.
    delete gone;

    auto* buffer = wmk::SystemErrorBuffer::getInstance();
    ASSERT_NE (buffer, nullptr);
    const auto error = buffer->pending.first();
    EXPECT_EQ (error.text, "Tour configuration error: unknown action: jump");
    EXPECT_EQ (error.line, "68");
    EXPECT_EQ (error.sourceFile, "corelib/wmk_plugin/wizards/tour");
    EXPECT_EQ (error.level, 2);
    // The unknown action is reported yet all five entries stay items.
    EXPECT_EQ (t->getItems().size(), 5u);

    t->start();
    EXPECT_EQ (t->getIndex(), 0);
    // Right from X skips the unknown action, the target never found and the deleted one, landing
    // on W; left crosses the same three back to 0.
    t->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    EXPECT_EQ (t->getIndex(), 4);
    t->keyPressed (juce::KeyPress (juce::KeyPress::leftKey));
    EXPECT_EQ (t->getIndex(), 0);
    // The reported error is removed so it cannot lead another test's buffer.
    drainPendingErrors();
}

TEST_F (TourTest, FadesInAndShowsTheBoxOnlyWhenAlmostOpaque)
{
    auto list = tour();
    PluginTour::addDescribeItem (list, "X", "describe X", "line one/line two");
    auto t = makeTour();
    t->start();
    // Stopped so that only the manual timerCallback calls below move the opacity.
    t->stopTimer();

    EXPECT_TRUE (t->getMessage().getText().contains ("line one\nline two"));
    EXPECT_FALSE (t->getMessage().getText().contains ("/"));

    std::vector<float> steps { t->getOpacity() };
    while (t->getOpacity() < 1.0f && steps.size() < 20)
    {
        t->timerCallback();
        steps.push_back (t->getOpacity());
    }

    // Each tick adds 0.12 and the last is clamped, 8 x 0.12 = 0.96 then 1.0, so ten values in all.
    const std::vector<float> expected { 0.0f, 0.12f, 0.24f, 0.36f, 0.48f, 0.6f, 0.72f, 0.84f, 0.96f, 1.0f };
    ASSERT_EQ (steps.size(), expected.size());
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_NEAR (steps[i], expected[i], 1e-4f);

    // The box's corner lies away from the highlight and, at this size, from the text.
    const auto corner = t->getBox().getBottomRight().toInt() - juce::Point<int> (3, 3);
    // Each call builds a fresh tour from the same definition, so its ticks count from opacity 0.
    auto boxPixelAt = [&] (int timerTicks)
    {
        PluginTour fresh (instance.master, editor);
        editor.addChildComponent (fresh);
        fresh.start();
        fresh.stopTimer();
        for (int i = 0; i < timerTicks; ++i)
            fresh.timerCallback();
        auto image = kelvotest::render (fresh.getWidth(), fresh.getHeight(), [&] (juce::Graphics& g) { fresh.paint (g); });
        return std::pair { fresh.getOpacity(), image.getPixelAt (corner.x, corner.y) };
    };

    // Five ticks give 0.6, below 0.7, and the box is not drawn at its corner.
    const auto [below, hidden] = boxPixelAt (5);
    EXPECT_LT (below, 0.7f);
    EXPECT_EQ (hidden.getAlpha(), 0);

    // Six ticks give 0.72; the box is drawn at alpha roundToInt(0.72 x 255) = 184.
    const auto [above, shown] = boxPixelAt (6);
    EXPECT_GE (above, 0.7f);
    // The box is as opaque as the step has faded in, opaque once it has.
    EXPECT_EQ (shown.getAlpha(), (juce::uint8) juce::roundToInt (above * 255.0f));
    const auto [done, opaque] = boxPixelAt (20);
    EXPECT_EQ (done, 1.0f);
    EXPECT_EQ (opaque.getAlpha(), 255);
    EXPECT_EQ (shown.getRed(), 0);
}

// The timer runs only while the shown step fades, stops at opacity 1, and is restarted with
// opacity below 1 by each step a key shows.
TEST_F (TourTest, FadeTimerRunsOnlyUntilTheShownStepIsOpaque)
{
    auto list = tour();
    PluginTour::addFullScreenItem (list, "Welcome", "hello");
    PluginTour::addDescribeItem (list, "X", "describe X", "about X");
    PluginTour::addDescribeItem (list, "Z", "describe Z", "about Z");
    auto t = makeTour();

    // Ticks by hand (nothing is pumped, so the real timer never fires) until opaque.
    auto fadeIn = [&]
    {
        // Capped at 20 ticks so a fade that never reaches 1 fails here instead of looping.
        for (int tick = 0; tick < 20 && t->getOpacity() < 1.0f; ++tick)
        {
            EXPECT_TRUE (t->isTimerRunning());
            t->timerCallback();
        }
        EXPECT_EQ (t->getOpacity(), 1.0f);
        EXPECT_FALSE (t->isTimerRunning());
    };

    t->start();
    EXPECT_EQ (t->getIndex(), 0);
    fadeIn();

    // Every step shown, forward or back, fades in again.
    struct Case { int key; int index; };
    for (auto c : { Case { juce::KeyPress::rightKey, 1 }, Case { juce::KeyPress::rightKey, 2 }, Case { juce::KeyPress::leftKey, 1 } })
    {
        SCOPED_TRACE (c.index);
        t->keyPressed (juce::KeyPress (c.key));
        EXPECT_EQ (t->getIndex(), c.index);
        EXPECT_LT (t->getOpacity(), 1.0f);
        fadeIn();
    }
}

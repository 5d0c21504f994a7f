/*
 * Pins the look and behaviour of three controls by rendering them and feeding them synthetic mouse
 * and key events. The Fader tests check the computed track, thumb and tick geometry, and which
 * part of the slot is lit. The CompactSlider tests check that a vertical drag moves the value from
 * the slider's own proportion, that listeners see it as one begin/end gesture, and that a popup
 * fader and a value bubble exist while the drag lasts. They also check that typed text in the
 * editor applies on Return and not on Escape. The SliderModulationRing tests check where it
 * accepts clicks and which arc it paints from its target's angle.
 */
#include "ControlsTestSupport.h"

#include "support/JuceTestEnvironment.h"
#include "wmk_plugin/xci/CompactSlider.h"
#include "wmk_plugin/xci/Fader.h"
#include "wmk_plugin/xci/SliderModulationRing.h"

namespace
{

using controlstest::mouseAt;
using controlstest::near;
using kelvotest::LookAndFeelTest;
using kelvotest::renderComponent;

class FaderLook : public LookAndFeelTest {};

TEST_F (FaderLook, Geometry)
{
    // A 40 x 100 box has its track inset 8 pixels at the sides and 4 at top and bottom, giving 24
    // x 92; the expected thumb height of 27.6 is 0.3 of those 92 pixels.
    const auto g = wmk::computeFaderGeometry ({ 0, 0, 40, 100 });
    EXPECT_EQ (g.track, juce::Rectangle<float> (8, 4, 24, 92));
    EXPECT_NEAR (g.thumbHeight, 27.6f, 1.0e-4f);
    EXPECT_EQ (g.gripLines, 7);
    // Tick rows are absolute y positions and their spacing is uneven (7 pixels, then 6), so
    // several rows are pinned one by one instead of checking a single step.
    EXPECT_FLOAT_EQ (g.tickRows[0], 17.5f);
    EXPECT_FLOAT_EQ (g.tickRows[1], 24.5f);
    EXPECT_FLOAT_EQ (g.tickRows[2], 30.5f);
    EXPECT_FLOAT_EQ (g.tickRows[10], 82.5f);

    // A box smaller than the insets leaves an empty track, yet the grip line count must still come
    // out odd.
    const auto tiny = wmk::computeFaderGeometry ({ 0, 0, 16, 8 });
    EXPECT_TRUE (tiny.track.isEmpty());
    EXPECT_EQ (tiny.gripLines % 2, 1);
}

TEST_F (FaderLook, TheSlotFillsBelowTheValue)
{
    wmk::Fader fader;
    // With no text box the whole 40 x 100 area belongs to the fader, so its geometry is the one
    // checked above.
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    fader.setRange (0.0, 1.0);
    fader.setValue (0.5);
    fader.setSize (40, 100);
    const auto image = renderComponent (fader);

    // At value 0.5, y 85 lies in the lower half of the 4..96 track and is filled yellow; y 12 lies
    // above the value and stays black.
    EXPECT_EQ (image.getPixelAt (20, 85), juce::Colour (0xffffff00));
    EXPECT_EQ (image.getPixelAt (20, 12), juce::Colours::black);
    EXPECT_EQ (fader.getFaderLaf().getGeometry().track, juce::Rectangle<float> (8, 4, 24, 92));

    // This render at the degenerate 16 x 8 size carries no expectation and only has to complete.
    fader.setSize (16, 8);
    renderComponent (fader);
}

//==============================================================================
TEST (CompactSliderDrag, ProportionRule)
{
    // The fields are the starting proportion, the vertical mouse movement in pixels (down is
    // positive) and the expected proportion.
    struct Case { double p0; int dy; double p; };

    // Every case fits p = p0 - dy / 180 held within 0..1: 0.5 + 90/180 = 1.0 and 0.5 - 45/180 =
    // 0.25, while 0.5 + 200/180 clamps to 1 and 0.1 - 200/180 clamps to 0.
    for (auto c : { Case { 0.5, -90, 1.0 }, Case { 0.5, -200, 1.0 }, Case { 0.5, 45, 0.25 },
                    Case { 0.5, 0, 0.5 }, Case { 0.1, 200, 0.0 } })
        EXPECT_DOUBLE_EQ (wmk::CompactSlider::dragProportion (c.p0, c.dy), c.p) << c.p0 << " " << c.dy;
}

/** Counts the begin/end notifications and value changes a listener (the host) sees. */
struct GestureCounter : juce::Slider::Listener
{
    // It keeps the latest value so a test can check what reached the listener, not only how many
    // changes arrived.
    void sliderValueChanged (juce::Slider* s) override   { ++changes; last = s->getValue(); }
    void sliderDragStarted (juce::Slider*) override      { ++begins; }
    void sliderDragEnded (juce::Slider*) override        { ++ends; }
    int changes = 0, begins = 0, ends = 0;
    double last = 0;
};

class CompactSliderTest : public LookAndFeelTest {};

TEST_F (CompactSliderTest, ADragIsOneGestureFromTheSlidersOwnPosition)
{
    wmk::CompactSlider slider;
    slider.setRange (0.0, 2.0);
    slider.setSize (100, 20);
    slider.setValueBubbleEnabled (true);
    GestureCounter counter;
    slider.addListener (&counter);

    // Moved from outside (automation, a preset) since the fader last saw it.
    slider.setValue (1.5, juce::dontSendNotification);

    const juce::Point<float> start { 50, 10 };
    // A press and a drag with no movement must leave the value at 1.5, because the drag starts
    // from the slider's own value (0.75 of 0..2) and not from the mouse position.
    slider.mouseDown (mouseAt (slider, start, start));
    slider.mouseDrag (mouseAt (slider, start, start, {}, 1, true));
    EXPECT_DOUBLE_EQ (slider.getValue(), 1.5);

    // While the drag lasts, a popup on the desktop hosts a 30 x 200 fader over 0..1, with its left
    // edge at the press point and its top 50 pixels above it.
    auto* window = slider.getPopupWindow();
    ASSERT_NE (window, nullptr);
    const auto screen = slider.localPointToGlobal (start).roundToInt();
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (screen.x, screen.y - 50, 30, 200));
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (slider.getFader().getBounds(), juce::Rectangle<int> (0, 0, 30, 200));
    EXPECT_EQ (slider.getFader().getRange(), juce::Range<double> (0.0, 1.0));

    slider.mouseDrag (mouseAt (slider, start + juce::Point<float> (0, 45), start, {}, 1, true));
    EXPECT_DOUBLE_EQ (slider.getValue(), 1.0);          // 0.75 - 0.25 = 0.5 of 0..2
    EXPECT_DOUBLE_EQ (counter.last, 1.0);               // delivered synchronously
    // A 200-pixel upward move is more than the range left above 0.5, so the value clamps at the
    // top, 2.0, and the bubble shows it with one decimal.
    slider.mouseDrag (mouseAt (slider, start + juce::Point<float> (0, -200), start, {}, 1, true));
    EXPECT_DOUBLE_EQ (slider.getValue(), 2.0);
    EXPECT_TRUE (slider.getValueBubble()->isVisible());
    EXPECT_EQ (slider.getValueBubble()->getText(), "2.0");

    // Release closes the popup; only the two real moves changed the value, so there are two
    // changes inside one begin/end pair, while the silent setValue and the motionless drag add
    // none.
    slider.mouseUp (mouseAt (slider, start, start));
    EXPECT_EQ (slider.getPopupWindow(), nullptr);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_EQ (counter.changes, 2);
    slider.removeListener (&counter);
}

TEST_F (CompactSliderTest, TypedValuesApplyOnReturnAndNotOnEscape)
{
    wmk::CompactSlider slider;
    slider.setRange (0.0, 2.0);
    // With percentage on, 0.5 of 0..2 is shown as 25%, and typed text is read back on the same
    // scale, so 75% means 1.5.
    slider.percentage = true;
    slider.setValue (0.5, juce::dontSendNotification);
    slider.setSize (100, 20);
    GestureCounter counter;
    slider.addListener (&counter);
    auto& editor = slider.getEditor();

    // A double-click opens the editor over the whole slider with all three characters of "25%"
    // selected.
    slider.mouseDoubleClick (mouseAt (slider, { 10, 10 }, { 10, 10 }, {}, 2));
    EXPECT_TRUE (editor.isVisible());
    EXPECT_EQ (editor.getBounds(), slider.getLocalBounds());
    EXPECT_EQ (editor.getText(), "25%");
    EXPECT_EQ (editor.getHighlightedRegion(), juce::Range<int> (0, 3));

    editor.setText ("75%");
    // Return applies the text as one gesture with one change, and the test pumps messages until
    // the editor is hidden before it checks anything.
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! editor.isVisible(); }, 5000));
    EXPECT_DOUBLE_EQ (slider.getValue(), 1.5);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.changes, 1);
    EXPECT_EQ (counter.ends, 1);

    slider.mouseDoubleClick (mouseAt (slider, { 10, 10 }, { 10, 10 }, {}, 2));
    editor.setText ("10%");
    // Escape closes the editor without applying; the extra 50 ms of pumping lets any late change
    // arrive before the test checks that the value and the count stayed the same.
    editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! editor.isVisible(); }, 5000));
    kelvotest::pumpFor (50);
    EXPECT_DOUBLE_EQ (slider.getValue(), 1.5);
    EXPECT_EQ (counter.changes, 1);
    slider.removeListener (&counter);
}

TEST_F (CompactSliderTest, PaintsItsBarAndText)
{
    wmk::CompactSlider slider;
    slider.setRange (0.0, 2.0);
    slider.setSize (100, 20);
    slider.setValue (0.0);
    const auto empty = renderComponent (slider);
    slider.setValue (1.0);
    const auto half = renderComponent (slider);

    // The bar lights the left half only; the text is drawn either way.
    EXPECT_NE (half.getPixelAt (20, 4), empty.getPixelAt (20, 4));
    EXPECT_EQ (half.getPixelAt (80, 4), empty.getPixelAt (80, 4));
    // The empty render must still exceed 1000 on inkCount, half of the 100 x 20 pixels.
    EXPECT_GT (kelvotest::inkCount (empty), 20 * 100 / 2);
}

//==============================================================================
class RingLook : public LookAndFeelTest {};

TEST_F (RingLook, HitsOnlyItsOwnSide)
{
    // Hit testing needs no target, so a null one is enough here.
    wmk::SliderModulationRing ring (nullptr);
    ring.setSize (40, 40);
    struct Case { int side, x; bool hit; };

    // The boundaries lie at x 10 and x 30, a quarter in from each edge of the 40-pixel width: side
    // 1 accepts 9 but not 10, and side 2 accepts 31 but not 30.
    for (auto c : { Case { 1, 9, true }, Case { 1, 10, false }, Case { 2, 31, true }, Case { 2, 30, false } })
    {
        ring.side = c.side;
        EXPECT_EQ (ring.hitTest (c.x, 20), c.hit) << c.side << " at " << c.x;
    }
}

TEST_F (RingLook, DrawsTheModulatedSpanFromTheTarget)
{
    juce::Slider target;
    target.setRange (0.0, 1.0);
    target.setValue (0.25);
    wmk::SliderModulationRing ring (&target);
    ring.setRange (-1.0, 1.0);
    ring.setSize (60, 60);
    ring.side = 2;
    ring.ringColour = juce::Colour (0xff00ff00);

    EXPECT_EQ (kelvotest::inkCount (renderComponent (ring), 0), 0);    // no source

    ring.sourceName = "LFO1";
    ring.setValue (0.5);                                                // proportion 0.75
    // The rotary start and end angles; the target's value of 0.25 puts its angle t a quarter of
    // the way from start to end.
    const auto [start, end, stop] = ring.getRotaryParameters();
    juce::ignoreUnused (stop);
    const auto range = end - start;
    const auto t = start + 0.25f * range;
    const auto image = renderComponent (ring);
    // Samples the pixel at a given angle on a 28.5-pixel radius around the centre of the 60 x 60
    // ring.
    const auto at = [&] (float angle) { return image.getPixelAt (juce::Point<float> (30, 30).getPointOnCircumference (28.5f, angle).roundToInt().x,
                                                                 juce::Point<float> (30, 30).getPointOnCircumference (28.5f, angle).roundToInt().y); };
    // The lit arc is expected in the ring colour reduced to brightness 0.6.
    const auto lit = juce::Colour (0xff00ff00).withBrightness (0.6f);
    // Proportion 0.75 against the target's 0.25 spans half the range from t, so points 0.25 and
    // 0.45 of the range past t are lit, while 0.55 past t and 0.05 before t show the dark
    // 0x303030.
    EXPECT_TRUE (near (at (t + 0.25f * range), lit, 8)) << at (t + 0.25f * range).toDisplayString (true);
    EXPECT_TRUE (near (at (t + 0.45f * range), lit, 8));
    EXPECT_TRUE (near (at (t + 0.55f * range), juce::Colour (0xff303030), 8)) << at (t + 0.55f * range).toDisplayString (true);
    EXPECT_TRUE (near (at (t - 0.05f * range), juce::Colour (0xff303030), 8));

    // With the source named CLEAR, the middle of the former span is expected halfway between
    // 0x303030 and 0x808080.
    ring.sourceName = "CLEAR";
    const auto cleared = renderComponent (ring);
    const auto mid = juce::Point<float> (30, 30).getPointOnCircumference (28.5f, t + 0.25f * range).roundToInt();
    EXPECT_TRUE (near (cleared.getPixelAt (mid.x, mid.y), juce::Colour (0xff303030).interpolatedWith (juce::Colour (0xff808080), 0.5f), 8))
        << cleared.getPixelAt (mid.x, mid.y).toDisplayString (true);
}

} // namespace

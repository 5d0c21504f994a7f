/*
 * Checks how SliderBase turns values into text and text back into values, that values it can show
 * survive the round trip, and how a Knob's value bubble and hover colours behave. Each case gets a
 * fresh slider over -1e6 to 1e6 so the range clamps nothing, then a setup function switches on
 * percentage, decibel, note or decimal options. Mouse events are made with controlstest::mouseAt
 * and handed to the handlers directly, and timers are fired by calling timerCallback.
 */
#include "ControlsTestSupport.h"

#include <wmk_plugin/xci/LabelWM.h>
#include <wmk_plugin/xci/Knob.h>
#include <wmk_plugin/xci/LookColours.h>

namespace
{

using kelvotest::LookAndFeelTest;
using controlstest::mouseAt;

// A case label and the options it applies to a fresh slider.
struct SliderSetup
{
    const char* what;
    std::function<void (wmk::SliderBase&)> apply;
};

// Percentage text is relative to this range, so the range set here decides what 0% and 100% mean.
void percentageOver (wmk::SliderBase& s, double lo, double hi)
{
    s.setRange (lo, hi);
    s.percentage = true;
}

TEST (SliderBaseText, ValuesShowAsText)
{
    struct Case { SliderSetup setup; double value; const char* text; };

    // Worked cases: over 0..2, 1.01 is 50.5% and rounds to "51%"; over -1..1, 0 is the midpoint,
    // so it shows "50%" rather than "OFF"; 0.5 is -6.02 dB, shown as "-6.0db"; 445 Hz is off every
    // note, so it falls back to the number with its units.
    const std::vector<Case> cases {
        { { "plain, zero as off", [] (auto& s) { s.showZeroAsOff = true; } }, 0.0, "OFF" },
        { { "percentage 0..2, zero as off", [] (auto& s) { percentageOver (s, 0, 2); s.showZeroAsOff = true; } }, 0.0, "OFF" },
        { { "percentage -1..1, zero as off", [] (auto& s) { percentageOver (s, -1, 1); s.showZeroAsOff = true; } }, 0.0, "50%" },
        { { "percentage 0..2", [] (auto& s) { percentageOver (s, 0, 2); } }, 1.01, "51%" },
        { { "percentage over an empty range", [] (auto& s) { s.percentage = true; s.setRange (0, 0); } }, 0.0, "0%" },
        { { "decibels", [] (auto& s) { s.decibels = true; } }, 1.0, "0.0db" },
        { { "decibels", [] (auto& s) { s.decibels = true; } }, 0.5, "-6.0db" },
        { { "decibels", [] (auto& s) { s.decibels = true; } }, 0.0, "-inf" },
        { { "notes", [] (auto& s) { s.acceptsNoteValues = true; } }, 440.0, "A4" },
        { { "notes", [] (auto& s) { s.acceptsNoteValues = true; } }, 261.6256, "C4" },
        { { "notes, off the note", [] (auto& s) { s.acceptsNoteValues = true; s.units = "Hz"; } }, 445.0, "445.0Hz" },
        { { "notes, no note at 0", [] (auto& s) { s.acceptsNoteValues = true; s.units = "Hz"; } }, 0.0, "0.0Hz" },
        { { "notes, far above the keyboard", [] (auto& s) { s.acceptsNoteValues = true; s.units = "Hz"; } }, 440.0 * 1024.0, "450560.0Hz" },
        { { "0 decimals", [] (auto& s) { s.decimalPlaces = 0; } }, 2.5, "3" },
        { { "0 decimals", [] (auto& s) { s.decimalPlaces = 0; } }, -2.7, "-3" },
        { { "2 decimals, ms", [] (auto& s) { s.decimalPlaces = 2; s.units = " ms"; } }, 1.5, "1.50 ms" },
    };

    for (const auto& c : cases)
    {
        wmk::SliderBase slider;
        slider.setRange (-1.0e6, 1.0e6);
        c.setup.apply (slider);
        EXPECT_EQ (slider.getTextFromValue (c.value), c.text) << c.setup.what << " at " << c.value;
    }
}

TEST (SliderBaseText, TextGivesValues)
{
    struct Case { SliderSetup setup; double current; const char* text; double value; };
    const auto unchanged = 123.0;

    // Worked cases: "50" and "50%" over 0..2 both give 1.0; "-6" dB gives 10^(-6/20) = 0.50119 and
    // "6db" gives 1.99526; "A" with no octave gives 440. Text that parses to nothing, such as
    // "half", "Bx", "H2" or "abc", leaves the current value; plain text reads a leading number,
    // skipping leading spaces and ignoring what follows it.
    const std::vector<Case> cases {
        { { "percentage 0..2", [] (auto& s) { percentageOver (s, 0, 2); } }, 0.0, "50", 1.0 },
        { { "percentage 0..2", [] (auto& s) { percentageOver (s, 0, 2); } }, 0.0, "50%", 1.0 },
        { { "percentage without a number", [] (auto& s) { percentageOver (s, 0, 2); } }, 0.5, "half", 0.5 },
        { { "decibels", [] (auto& s) { s.decibels = true; } }, 1.0, "-inf", 0.0 },
        { { "decibels", [] (auto& s) { s.decibels = true; } }, 1.0, "-6", 0.50119 },
        { { "decibels", [] (auto& s) { s.decibels = true; } }, 1.0, "6db", 1.99526 },
        { { "notes", [] (auto& s) { s.acceptsNoteValues = true; } }, 261.63, "A", 440.0 },
        { { "notes", [] (auto& s) { s.acceptsNoteValues = true; } }, 261.63, "Bb3", 233.08 },
        { { "notes", [] (auto& s) { s.acceptsNoteValues = true; } }, 261.63, "c-1", 8.1758 },
        { { "notes", [] (auto& s) { s.acceptsNoteValues = true; } }, unchanged, "Bx", unchanged },
        { { "notes", [] (auto& s) { s.acceptsNoteValues = true; } }, unchanged, "H2", unchanged },
        { { "notes, a number", [] (auto& s) { s.acceptsNoteValues = true; } }, unchanged, "-12.5", -12.5 },
        { { "plain", [] (auto&) {} }, 0.0, "12.5abc", 12.5 },
        { { "plain", [] (auto&) {} }, unchanged, "abc", unchanged },
        { { "plain", [] (auto&) {} }, 0.0, " -3.25 ms", -3.25 },
        { { "db and percentage", [] (auto& s) { percentageOver (s, 0, 2); s.decibels = true; } }, 0.0, "-6.0db", 0.50119 },
    };

    for (const auto& c : cases)
    {
        wmk::SliderBase slider;
        slider.setRange (-1.0e6, 1.0e6);
        c.setup.apply (slider);
        slider.setValue (c.current, juce::dontSendNotification);
        // The tolerance is relative above 1 and an absolute 1e-3 below it, so 440 Hz may be off by
        // 0.44.
        EXPECT_NEAR (slider.getValueFromText (c.text), c.value, 1.0e-3 * std::max (1.0, std::abs (c.value)))
            << c.setup.what << " from \"" << c.text << "\"";
    }
}

TEST (SliderBaseText, ShownValuesReadBackWithinATenthOfAPercent)
{
    // Values the display can show (whole percents, tenths of a decibel) survive a round trip.
    wmk::SliderBase percent;
    percent.setRange (0.0, 2.0);
    percent.percentage = true;

    for (int k = 1; k <= 100; ++k)
    {
        // v runs from 0.02 to 2.0 in whole percents of the 0..2 range.
        const auto v = 2.0 * k / 100.0;
        EXPECT_NEAR (percent.getValueFromText (percent.getTextFromValue (v)), v, 0.001 * v) << k << "%";
    }

    wmk::SliderBase decibels;
    decibels.setRange (0.0, 2.0);
    decibels.decibels = true;

    for (int k = -600; k <= 60; k += 7)
    {
        // 10^(k / 200) is k / 10 dB, so k from -600 to 58 in steps of 7 covers -60 dB to 5.8 dB in
        // 0.7 dB steps, each a tenth of a decibel the text can show.
        const auto v = std::pow (10.0, k / 200.0);
        EXPECT_NEAR (decibels.getValueFromText (decibels.getTextFromValue (v)), v, 0.001 * v) << k / 10.0 << " dB";
    }
}

//==============================================================================
class BubbleAndHover : public LookAndFeelTest {};

TEST_F (BubbleAndHover, TheBubbleFollowsADragAndHidesOnItsTimer)
{
    wmk::Knob knob;
    knob.setRange (0.0, 2.0);
    knob.setBounds (0, 0, 100, 20);
    // Enabling adds the bubble as a child of the knob, with empty bounds until a drag places it.
    knob.setValueBubbleEnabled (true);
    auto* bubble = knob.getValueBubble();
    ASSERT_NE (bubble, nullptr);
    EXPECT_EQ (bubble->getParentComponent(), &knob);
    EXPECT_TRUE (bubble->getBounds().isEmpty());

    const auto down = mouseAt (knob, { 50, 10 }, { 50, 10 });
    // A drag at (50, 2) for a press made at (50, 10), eight pixels up.
    const auto drag = mouseAt (knob, { 50, 2 }, { 50, 10 }, {}, 1, true);
    knob.mouseDown (down);
    knob.mouseDrag (drag);
    knob.mouseUp (drag);

    // After the drag the bubble sits inside the 100 by 20 knob and shows the same text the knob
    // gives for its value.
    EXPECT_EQ (bubble->getBounds(), juce::Rectangle<int> (2, 3, 96, 14));
    EXPECT_TRUE (bubble->isVisible());
    EXPECT_EQ (bubble->getText(), knob.getTextFromValue (knob.getValue()));

    // Firing the bubble's timer by hand hides it.
    bubble->timerCallback();
    EXPECT_FALSE (bubble->isVisible());

    // Disabling deletes the bubble and removes it from the knob's children.
    knob.setValueBubbleEnabled (false);
    EXPECT_EQ (knob.getValueBubble(), nullptr);
    for (auto* child : knob.getChildren())
        EXPECT_NE (child->getName(), "KnobPopupValue");
}

TEST_F (BubbleAndHover, PlacementFollowsTheControlsSize)
{
    struct Case { int w, h; juce::Rectangle<int> bubble; };

    // The bubble keeps 2 pixels on each side and is centred vertically: (20 - 14) / 2 = 3 and (45
    // - 15) / 2 = 15, while a 4 by 4 control gives (4 - 14) / 2 = -5 and a width of 4 - 4 = 0, so
    // the bubble may extend above a small control.
    for (auto c : { Case { 100, 20, { 2, 3, 96, 14 } }, Case { 45, 45, { 2, 15, 41, 15 } },
                    Case { 4, 4, { 2, -5, 0, 14 } }, Case { 30, 10, { 2, -2, 26, 14 } } })
        EXPECT_EQ (wmk::SliderBase::bubbleBounds (c.w, c.h), c.bubble) << c.w << "x" << c.h;
}

TEST_F (BubbleAndHover, TheNameLabelLightsUpUnlessDimmed)
{
    wmk::Knob knob;
    wmk::LabelWM label ("n", "n");
    // nameLabel is set by hand to a label living on this stack.
    knob.nameLabel = &label;
    const auto e = mouseAt (knob, {});
    const auto text = [&] { return label.findColour (juce::Label::textColourId); };

    knob.mouseEnter (e);
    EXPECT_EQ (text(), wmk::LookColours::labelHighlight);
    EXPECT_TRUE (label.isHover());
    knob.mouseExit (e);
    EXPECT_EQ (text(), wmk::LookColours::label);
    EXPECT_FALSE (label.isHover());

    label.setDimmed (true);
    // Once dimmed, the label keeps this colour on enter and exit alike.
    const auto dimmed = juce::Colour (0xff555555).withMultipliedBrightness (0.5f);
    knob.mouseEnter (e);
    EXPECT_EQ (text(), dimmed);
    knob.mouseExit (e);
    EXPECT_EQ (text(), dimmed);
    // Cleared because label, declared after knob, is destroyed first.
    knob.nameLabel = nullptr;
}

TEST_F (BubbleAndHover, TheVerticalBarTextBoxLightsUpOnHover)
{
    juce::Slider bar (juce::Slider::LinearBarVertical, juce::Slider::TextBoxBelow);
    std::unique_ptr<juce::Label> box (wmk::createFrameworkSliderTextBox (bar));
    // A vertical bar slider gets its own text box class; box owns it here.
    ASSERT_NE (dynamic_cast<wmk::SliderLabelCompVerticalBar*> (box.get()), nullptr);

    const auto e = mouseAt (*box, {});

    box->mouseEnter (e);
    // Hover brightens the text by 1.1 and draws an outline in the label colour; leaving dims the
    // text to 0.9 and turns the outline to the panel colour.
    EXPECT_EQ (box->findColour (juce::Label::textColourId), wmk::LookColours::label.withMultipliedBrightness (1.1f));
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId), wmk::LookColours::label);
    box->mouseExit (e);
    EXPECT_EQ (box->findColour (juce::Label::textColourId), wmk::LookColours::label.withMultipliedBrightness (0.9f));
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId), wmk::LookColours::panel);

    // Every other slider gets the plain text box.
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    std::unique_ptr<juce::Label> plain (wmk::createFrameworkSliderTextBox (knob));
    EXPECT_NE (dynamic_cast<wmk::LookAndFeelWM::SliderLabelComp*> (plain.get()), nullptr);
}

} // namespace

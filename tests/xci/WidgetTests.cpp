/*
 * Exercises the plugin's small interface pieces: delayed callbacks, PushButton layout, painting
 * and flashing, attached labels, arrow paths, modulation source colours and the modulation-channel
 * notice. Widget tests run under the LookAndFeelTest fixture and render components to images, then
 * measure the pixels. This checks layouts both as rectangles and as visible ink. No timer is left
 * to fire on its own; each test drives timerCallback by hand with the id it was given.
 */
#include <support/UiTestSupport.h>

#include <wmk_core/messages/AutoMessageHandler.h>
#include <wmk_plugin/xci/DelayedCallbacks.h>
#include <wmk_plugin/xci/LabelWM.h>
#include <wmk_plugin/xci/ModulationSources.h>
#include <wmk_plugin/xci/PushButton.h>
#include <wmk_plugin/xci/SmallButtons.h>

namespace
{

using kelvotest::LookAndFeelTest;
using kelvotest::renderComponent;
using kelvotest::inkCount;

// Each value is compared within 0.01, because expectations built from fractions such as 0.67 * 98
// are not exact in float.
void expectRectNear (juce::Rectangle<float> actual, juce::Rectangle<float> expected, const std::string& what)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 0.01f) << what;
    EXPECT_NEAR (actual.getY(), expected.getY(), 0.01f) << what;
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 0.01f) << what;
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 0.01f) << what;
}

TEST (DelayedCallbacks, IdsTimersAndOneShots)
{
    wmk::DelayedCallbacks callbacks;
    int zeroRuns = 0, oneShotRuns = 0, repeatRuns = 0;

    // Ids are issued in sequence from 201. A zero delay stores the callback without starting a
    // timer, and since timerCallback is never called for it, it never runs here.
    const auto zero = callbacks.callAfterDelay ([&] { ++zeroRuns; }, 0, true);
    EXPECT_EQ (zero, 201);
    EXPECT_FALSE (callbacks.isTimerRunning (zero));
    EXPECT_TRUE (callbacks.hasCallback (zero));

    const auto once = callbacks.callAfterDelay ([&] { ++oneShotRuns; }, 1000, true);
    const auto repeat = callbacks.callAfterDelay ([&] { ++repeatRuns; }, 1000, false);
    EXPECT_EQ (once, 202);
    EXPECT_TRUE (callbacks.isTimerRunning (once));

    // A one-shot removes itself on its first tick, so the second call finds no callback and the
    // count stays at 1.
    callbacks.timerCallback (once);
    callbacks.timerCallback (once);
    EXPECT_EQ (oneShotRuns, 1);
    EXPECT_FALSE (callbacks.hasCallback (once));
    EXPECT_FALSE (callbacks.isTimerRunning (once));

    // A repeating callback runs on every tick and keeps its timer running.
    callbacks.timerCallback (repeat);
    callbacks.timerCallback (repeat);
    EXPECT_EQ (repeatRuns, 2);
    EXPECT_TRUE (callbacks.isTimerRunning (repeat));
    EXPECT_EQ (zeroRuns, 0);
}

TEST (DelayedCallbacks, ACallbackMayDeleteItsOwner)
{
    for (const bool oneShot : { true, false })
    {
        auto* owner = new wmk::DelayedCallbacks();
        bool ran = false;
        // The callback deletes the object whose timerCallback is running, so in both modes
        // timerCallback must not touch its members once the callback returns. The ran flag lives
        // outside owner, so it stays readable.
        const auto id = owner->callAfterDelay ([&] { ran = true; delete owner; }, 100, oneShot);
        owner->timerCallback (id);
        EXPECT_TRUE (ran) << "oneShot " << oneShot;
    }
}

TEST (PushButton, CaptionSplitsAtTheFirstSpace)
{
    // Only the first space splits. Underscores become spaces without splitting, so "LOAD_PRESET"
    // stays on one line.
    const struct { const char* text; juce::StringArray lines; } cases[] = {
        { "LOAD PRESET", { "LOAD", "PRESET" } },
        { "LOAD_PRESET", { "LOAD PRESET" } },
        { "A B C",       { "A", "B C" } },
        { "SAVE",        { "SAVE" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (wmk::PushButton::splitCaption (c.text), c.lines) << c.text;
}

TEST_F (LookAndFeelTest, PushButtonLampsAndTextAreas)
{
    wmk::PushButton button;
    button.lamp = 1;
    button.setSize (100, 30);
    // At 100 by 30 the round lamp is 5 by 6 at x 10. The text starts at its right edge, x 15, and
    // runs to 99, keeping the one-pixel inset on the other sides.
    expectRectNear (button.getLampBounds(), { 10.0f, 12.0f, 5.0f, 6.0f }, "round lamp");
    expectRectNear (button.getTextArea(), { 15.0f, 1.0f, 84.0f, 28.0f }, "text beside round lamp");

    button.lamp = 2;
    // setSize with an unchanged size would not lay the button out again, so resized is called
    // directly after each field change.
    button.resized();
    // The bar is 60% of the 98-pixel inner width, 58.8, centred: 1 + (98 - 58.8) / 2 = 20.6. The
    // text takes the lower 70% of the 28-pixel inner height, 19.6 tall, ending at 29.
    expectRectNear (button.getLampBounds(), { 20.6f, 5.2f, 58.8f, 1.96f }, "bar lamp");
    expectRectNear (button.getTextArea(), { 1.0f, 9.4f, 98.0f, 19.6f }, "text below bar lamp");

    // Within the 98 by 28 inner area, shapes 0 and 1 give the text all of it. Shapes 2 and 3 keep
    // 67% on the right or left, 4 and 6 keep 80% on the right, and 5 and 7 keep 80% on the left.
    // For example, shape 2 starts at 1 + 32.34 = 33.34.
    const struct { int shape; juce::Rectangle<float> text; } cases[] = {
        { 0, { 1.0f, 1.0f, 98.0f, 28.0f } },
        { 1, { 1.0f, 1.0f, 98.0f, 28.0f } },
        { 2, { 1.0f + 0.33f * 98.0f, 1.0f, 98.0f * 0.67f, 28.0f } },
        { 3, { 1.0f, 1.0f, 98.0f * 0.67f, 28.0f } },
        { 4, { 1.0f + 0.2f * 98.0f, 1.0f, 98.0f * 0.8f, 28.0f } },
        { 5, { 1.0f, 1.0f, 98.0f * 0.8f, 28.0f } },
        { 6, { 1.0f + 0.2f * 98.0f, 1.0f, 98.0f * 0.8f, 28.0f } },
        { 7, { 1.0f, 1.0f, 98.0f * 0.8f, 28.0f } },
    };

    button.lamp = 0;

    for (const auto& c : cases)
    {
        button.shape = c.shape;
        button.resized();
        expectRectNear (button.getTextArea(), c.text, "shape " + std::to_string (c.shape));
        // Every shape must also paint more than 500 pixels at inkCount threshold 200.
        EXPECT_GT (inkCount (renderComponent (button), 200), 500) << "shape " << c.shape;
    }
}

TEST_F (LookAndFeelTest, PushButtonCaptionLinesShowInThePicture)
{
    auto captionHeight = [] (const char* text)
    {
        wmk::PushButton button;
        button.lamp = 0;
        button.shape = 0;
        // The caption is drawn pure red so its pixels, with red above 150 and green below 80,
        // stand apart from the button body.
        button.idleTextColour = juce::Colours::red;
        button.setButtonText (text);
        button.setSize (120, 40);
        const auto image = renderComponent (button);
        int top = 1000, bottom = -1;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (p.getRed() > 150 && p.getGreen() < 80)
                {
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }
            }

        // With no red pixel found, the starting values of 1000 and -1 give a negative span.
        return bottom - top;
    };

    const auto one = captionHeight ("LOAD_PRESET");
    const auto two = captionHeight ("LOAD PRESET");
    EXPECT_GT (one, 4);
    // Two lines must stand more than 4 pixels taller than one, which shows the split really
    // reaches the picture.
    EXPECT_GT (two, one + 4);
}

TEST_F (LookAndFeelTest, FlashingLampBlinksAndStopsLit)
{
    wmk::PushButton button;
    button.setToggleState (true, juce::dontSendNotification);
    button.setSize (100, 30);
    button.setFlashing (true);
    // A non-negative id means flashing runs on its own timer; each manual tick below flips the
    // lamp.
    ASSERT_GE (button.flashTimerId, 0);

    std::vector<bool> lit { button.isLit() };

    for (int i = 0; i < 3; ++i)
    {
        button.timerCallback (button.flashTimerId);
        lit.push_back (button.isLit());
    }

    EXPECT_EQ (lit, (std::vector<bool> { true, false, true, false }));

    button.setFlashing (false);
    // Stopping resets the id to -1 and leaves the lamp lit, because the toggle state is still on.
    EXPECT_EQ (button.flashTimerId, -1);
    EXPECT_TRUE (button.isLit());
}

TEST_F (LookAndFeelTest, TinyButtonsPaintNothing)
{
    for (int w = 0; w <= 3; ++w)
        for (int h = 0; h <= 3; ++h)
            for (int shape = 0; shape <= 7; ++shape)
            {
                wmk::PushButton button;
                button.shape = shape;
                button.setButtonText ("X");
                button.setToggleState (true, juce::dontSendNotification);
                button.setSize (w, h);
                const auto ink = inkCount (renderComponent (button), 0);

                // Sizes below 3 in either dimension must leave every pixel empty, even at
                // threshold 0. The 3 by 3 case is only rendered.
                if (w < 3 || h < 3)
                {
                    EXPECT_EQ (ink, 0) << w << "x" << h << " shape " << shape;
                }
            }
}

TEST_F (LookAndFeelTest, AttachedLabelSitsUnderItsControl)
{
    juce::Component parent, control;
    parent.setSize (200, 200);
    parent.addAndMakeVisible (control);
    control.setBounds (10, 20, 50, 40);

    wmk::LabelWM label ("name", "VOLUME");
    label.setFont (label.getFont().withHeight (13.0f));
    parent.addAndMakeVisible (label);
    label.attachToComponent (&control, false);
    // With onLeft false, the label sits under the control: y 57 is 3 pixels above the control's
    // bottom at 60, the width matches the control and the height is 21.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (10, 57, 50, 21));

    control.setBounds (30, 40, 80, 20);
    // The label follows the control. Its bottom is still 60, so y stays 57 while x and width
    // change.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (30, 57, 80, 21));

    EXPECT_EQ (wmk::getLookFont (0.0f).getHeight(), wmk::LabelWM ("a", "b").getFont().getHeight());

    // updateColour is called by hand after setHover, but setDimmed takes effect at once. Dimming
    // overrides the hover highlight with 0xff555555 at half brightness until it is cleared.
    label.setHover (true);
    label.updateColour();
    EXPECT_EQ (label.findColour (juce::Label::textColourId), wmk::LookColours::labelHighlight);
    label.setDimmed (true);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xff555555).withMultipliedBrightness (0.5f));
    label.setDimmed (false);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), wmk::LookColours::labelHighlight);
    // Detaching before the locals go out of scope drops the label's link to control.
    label.attachToComponent (nullptr, false);
}

TEST (SmallWidgets, ArrowsColoursAndModulationNotice)
{
    const juce::Rectangle<float> area (3.0f, 3.0f, 14.0f, 10.0f);

    for (int direction = 0; direction < 4; ++direction)
    {
        const auto p = wmk::createArrowPath (direction, area);
        EXPECT_FALSE (p.isEmpty()) << direction;
        // Each direction 0 to 3 fills exactly the given 14 by 10 area at (3, 3); any other
        // direction gives an empty path.
        EXPECT_EQ (p.getBounds(), area) << direction;
    }

    EXPECT_TRUE (wmk::createArrowPath (4, area).isEmpty());
    EXPECT_TRUE (wmk::createArrowPath (-1, area).isEmpty());
    EXPECT_TRUE (wmk::createArrowPath (0, area).contains (10.0f, 11.0f));   // up: wide at the bottom
    EXPECT_FALSE (wmk::createArrowPath (0, area).contains (4.0f, 4.0f));

    EXPECT_EQ (wmk::ModulationSourceColours::get ("LFO1"), juce::Colour (0xff90ee90));
    EXPECT_EQ (wmk::ModulationSourceColours::get ("OPEN"), juce::Colour (0xffff0000));
    EXPECT_EQ (wmk::ModulationSourceColours::get ("ENV"), juce::Colour (0xff555555));

    wmk::MessageRouter router;
    // The handler registers its route on router. The notice must arrive exactly once on
    // "notify/modchan" with the payload "c".
    wmk::AutoMessageHandler<wmk::MessageRouter> handler (router);
    juce::StringArray received;
    handler.addHandler ("notify/modchan", [&] (const wmk::Msg& m) { received.add (m.payload.toString()); });
    wmk::notifyModulationChannelChanged (router);
    EXPECT_EQ (received, juce::StringArray ("c"));
}

} // namespace

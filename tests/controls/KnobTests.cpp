#include "ControlsTestSupport.h"

#include "support/JuceTestEnvironment.h"
#include "support/RealPointer.h"
#include "wmk_plugin/xci/Knob.h"

namespace
{

using controlstest::near;
using kelvotest::LookAndFeelTest;
using kelvotest::renderComponent;

/** A knob look whose hover state the test decides. */
class FixedHeatLaf : public wmk::KnobLaf
{
public:
    bool hot = false;

protected:
    bool isHot (const juce::Slider&) override { return hot; }
};

/** A 45 x 45 knob at 1 of 0..2 with skew 0.5, as the volume knob is. */
struct VolumeLikeKnob
{
    VolumeLikeKnob()
    {
        knob.setRange (0.0, 2.0);
        knob.setSkewFactor (0.5);
        knob.setValue (1.0);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setColour (juce::Slider::rotarySliderFillColourId, knob.style.ringColour);
        knob.setSize (45, 45);
    }

    ~VolumeLikeKnob() { knob.setLookAndFeel (nullptr); }

    wmk::Knob knob;
};

// The middle of the ring straight up and at 3 o'clock (ring radius about 18, 2.2 thick).
const juce::Point<int> ringTop { 23, 6 }, ringRight { 40, 23 };

bool isYellowish (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() < 40; }

class KnobLook : public LookAndFeelTest {};

TEST_F (KnobLook, DrawsOnlyKnobs)
{
    wmk::KnobLaf laf;
    juce::Slider plain (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    plain.setLookAndFeel (&laf);
    plain.setSize (45, 45);
    EXPECT_EQ (kelvotest::inkCount (renderComponent (plain), 0), 0);
    plain.setLookAndFeel (nullptr);
}

TEST_F (KnobLook, TheRingShowsTheValueInItsColour)
{
    VolumeLikeKnob v;
    FixedHeatLaf laf;
    v.knob.setLookAndFeel (&laf);

    auto image = renderComponent (v.knob);
    const auto top = image.getPixelAt (ringTop.x, ringTop.y);
    EXPECT_TRUE (isYellowish (top)) << top.toDisplayString (true);
    EXPECT_NE (top, juce::Colour (0xffffff00));     // 0.8 alpha over the dark range when not hot
    EXPECT_TRUE (near (image.getPixelAt (ringRight.x, ringRight.y), juce::Colour (0xff555555)))
        << image.getPixelAt (ringRight.x, ringRight.y).toDisplayString (true);

    v.knob.setEnabled (false);
    image = renderComponent (v.knob);
    EXPECT_TRUE (near (image.getPixelAt (ringTop.x, ringTop.y), juce::Colour (0xff202020)))
        << image.getPixelAt (ringTop.x, ringTop.y).toDisplayString (true);
}

TEST_F (KnobLook, CachesFollowSizeAndStyle)
{
    VolumeLikeKnob v;
    v.knob.style.glow = false;
    auto& laf = v.knob.getKnobLaf();

    for (int i = 0; i < 41; ++i)
    {
        v.knob.setSize (20 + i, 20 + i);
        renderComponent (v.knob);
    }

    EXPECT_EQ (laf.getNumCachedShadows(), 36);

    // The same size at another physical scale has its own shadow.
    v.knob.setSize (60, 60);
    renderComponent (v.knob);
    v.knob.createComponentSnapshot (v.knob.getLocalBounds(), true, 2.0f);
    EXPECT_EQ (laf.getNumCachedShadows(), 37);

    // The ring follows a new inset without a new size.
    const auto before = laf.getRingArea();
    v.knob.style.inset = 6.0f;
    renderComponent (v.knob);
    EXPECT_EQ (laf.getRingArea(), before.reduced (6.0f));

    // A body too small for a grip paints without one.
    v.knob.style.grip = true;
    v.knob.setSize (6, 6);
    renderComponent (v.knob);
}

TEST_F (KnobLook, RealMouseHeatsTheRing)
{
    // Large enough for the ring's middle to stay clear of its outline.
    VolumeLikeKnob v;
    v.knob.setSize (200, 200);
    v.knob.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xffff00ff));
    const juce::Point<int> top { 101, 22 };
    juce::Component window;
    window.setSize (320, 240);
    window.addAndMakeVisible (v.knob);
    v.knob.setTopLeftPosition (100, 20);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    // Far from where other tests sharing the display put their windows.
    window.setTopLeftPosition (900, 720);
    window.setVisible (true);

    struct Look { float topAlpha; int outline; };
    const auto look = [&]
    {
        const auto image = renderComponent (v.knob);
        int outline = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (auto c = image.getPixelAt (x, y); c.getRed() > 120 && c.getBlue() > 120 && c.getGreen() < 100)
                    ++outline;
        return Look { image.getPixelAt (top.x, top.y).getFloatBlue(), outline };
    };

    // The pointer is moved by a client of its own, as a user's mouse would be.
    kelvotest::RealPointer pointer;
    ASSERT_TRUE (pointer.isAvailable());

    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return window.isShowing() && window.getPeer() != nullptr; }, 5000));
    ASSERT_TRUE (pointer.moveUntil (window.localPointToGlobal (juce::Point<int> (10, 10)),
                                    [&] { return window.isMouseOver() && ! v.knob.isMouseOver(); }));
    const auto cold = look();

    ASSERT_TRUE (pointer.moveUntil (v.knob.localPointToGlobal (juce::Point<int> (100, 100)),
                                    [&] { return v.knob.isMouseOver(); }));
    const auto hot = look();

    // Full alpha over the dark range leaves no blue; 0.8 lets some through.
    EXPECT_LT (hot.topAlpha, 0.02f);
    EXPECT_GT (cold.topAlpha, 0.04f);
    EXPECT_GT (hot.outline, cold.outline + 10);
    window.removeFromDesktop();
}

} // namespace

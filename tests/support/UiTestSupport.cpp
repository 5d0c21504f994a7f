/*
 * Helpers for GUI tests. A fixture installs the shared look-and-feel for each test and catches
 * holders that leak. An editor sits over an inert processor, and a check confirms that a display
 * is open. Painting goes into off-screen images, which inkBox() and inkCount() then measure by
 * alpha alone. A click is delivered through a peer the way the window system sends one.
 */
#include "UiTestSupport.h"

#include <cstdlib>

namespace kelvotest
{

void LookAndFeelTest::SetUp()
{
    // Reset here and again in TearDown, so colours one test changes never reach the next.
    wmk::LookColours::resetToDefaults();
    lookAndFeel = std::make_unique<juce::SharedResourcePointer<wmk::LookAndFeelWM>>();
    // JUCE's default now points into the object this holder keeps alive, so TearDown must clear
    // that default before releasing the holder.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel->get());
    juce::Typeface::clearTypefaceCache();
}

void LookAndFeelTest::TearDown()
{
    // The fixture's holder should be the only one left. A higher count means a component or test
    // still keeps its own SharedResourcePointer.
    EXPECT_EQ (lookAndFeel->getReferenceCount(), 1) << "a shared look-and-feel holder leaked";
    // Unset before reset(): releasing the last SharedResourcePointer deletes the look-and-feel,
    // and JUCE must not be left pointing at it.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
    lookAndFeel.reset();
    wmk::LookColours::resetToDefaults();
}

DummyEditor::DummyEditor() : juce::AudioProcessorEditor (dummyProcessor)
{
    setSize (900, 290);
}

::testing::AssertionResult displayIsOpen()
{
    // A null primary display means JUCE found no screen, and the failure branch then names the
    // DISPLAY variable, or an empty string when it is unset.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        return ::testing::AssertionSuccess();

    const auto* name = std::getenv ("DISPLAY");
    return ::testing::AssertionFailure() << "cannot open the X display \"" << (name != nullptr ? name : "") << "\"";
}

juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    // A size of at least 1 x 1 lets a component of zero size still render. The true argument
    // clears the image to transparent, so only painted pixels carry alpha.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

juce::Image renderComponent (juce::Component& component)
{
    // With true, the component's own alpha setting is ignored, so its pixels appear at full
    // strength.
    return render (component.getWidth(), component.getHeight(),
                   [&] (juce::Graphics& g) { component.paintEntireComponent (g, true); });
}

juce::Rectangle<int> inkBox (const juce::Image& image, int alphaThreshold)
{
    // The bounds start inverted, and right stays -1 when no pixel passes, which yields the empty
    // rectangle.
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > alphaThreshold)
            {
                left = juce::jmin (left, x);  right = juce::jmax (right, x);
                top = juce::jmin (top, y);    bottom = juce::jmax (bottom, y);
            }

    // For example, ink in columns 3 to 5 of row 2 alone gives left 3, top 2, width 5 - 3 + 1 = 3
    // and height 1.
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1);
}

int inkCount (const juce::Image& image, int alphaThreshold)
{
    int n = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > alphaThreshold)
                ++n;

    return n;
}

void clickThroughPeer (juce::ComponentPeer& peer, juce::Point<float> at)
{
    const auto now = juce::Time::currentTimeMillis();
    // The press carries the left-button modifier and the release carries none. The 10 ms gap keeps
    // the release's time later than the press.
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                           juce::MouseInputSource::defaultPressure, 0.0f, now);
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {},
                           juce::MouseInputSource::defaultPressure, 0.0f, now + 10);
}

} // namespace kelvotest

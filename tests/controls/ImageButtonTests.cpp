/*
 * Checks JImageButton first with loaders that serve solid or hand-made images from a fixed name
 * table, then with the product's own artwork. The tests pin how the button takes its name and size
 * from the loaded picture, and which picture each toggle and mouse state selects, falling back to
 * the normal one. They also pin the placeholder drawn when a picture is missing, hit testing on
 * picture alpha, text insets, and drawing at 2x scale.
 */
#include "ControlsTestSupport.h"

#include "ui/JImageButton.h"

#include <map>

namespace
{

using kelvotest::LookAndFeelTest;
using kelvotest::renderComponent;
using kelvotest::inkBox;

// Returns an ARGB image filled entirely with c.
juce::Image solid (int w, int h, juce::Colour c)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), c);
    return image;
}

/** A loader over a fixed table of images. */
JImageButton::ImageLoader table (std::map<juce::String, juce::Image> images)
{
    // The map is captured by value, so the loader stays usable after the caller's table is gone;
    // an unknown name yields a default, invalid Image.
    return [images] (const juce::String& name)
    {
        auto it = images.find (name);
        return it != images.end() ? it->second : juce::Image();
    };
}

class ImageButton : public LookAndFeelTest {};

TEST_F (ImageButton, TakesHalfTheOffPictureAndNamesItsComponent)
{
    // With on/off pictures, the off picture x_off_png sets the size: 64 x 48 becomes 32 x 24, half
    // in each dimension, and the position set before is kept.
    JImageButton button ("x", true, table ({ { "x_off_png", solid (64, 48, juce::Colours::blue) } }));
    button.setTopLeftPosition (7, 9);
    EXPECT_EQ (button.getName(), "Button:x");
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (7, 9, 32, 24));

    // With no picture at all, the button is zero wide.
    JImageButton none ("y", false, table ({}));
    EXPECT_EQ (none.getWidth(), 0);
}

TEST_F (ImageButton, PicturesFollowToggleAndMouseStateAndFallBackToNormal)
{
    const auto onNormal = juce::Colour (0xff0000ff), onDown = juce::Colour (0xff00ff00),
               offNormal = juce::Colour (0xffff0000), offOver = juce::Colour (0xffffff00);
    // Only four of the six on/off, normal/hover/press pictures exist, which leaves two states to
    // fall back.
    JImageButton button ("b", true, table ({ { "b_on_png", solid (20, 20, onNormal) },
                                             { "b_on_press_png", solid (20, 20, onDown) },
                                             { "b_off_png", solid (20, 20, offNormal) },
                                             { "b_off_hover_png", solid (20, 20, offOver) } }));
    struct Case { bool on; juce::Button::ButtonState state; juce::Colour expected; };
    const Case cases[] = {
        { false, juce::Button::buttonNormal, offNormal },
        { false, juce::Button::buttonOver,   offOver },
        { false, juce::Button::buttonDown,   offNormal },   // no off press picture
        { true,  juce::Button::buttonNormal, onNormal },
        { true,  juce::Button::buttonOver,   onNormal },    // no on hover picture
        { true,  juce::Button::buttonDown,   onDown },
    };

    for (auto& c : cases)
    {
        // Toggle state picks the on or off set and button state picks the variant within it; a
        // missing variant uses that set's normal picture.
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setState (c.state);
        const auto image = renderComponent (button);
        EXPECT_EQ (image.getPixelAt (5, 5), c.expected) << "on " << c.on << " state " << (int) c.state;
    }
}

TEST_F (ImageButton, MissingPicturesDrawAPlaceholder)
{
    // The placeholder is expected as red at alpha 0x1a.
    const auto placeholder = juce::Colour (0xffff0000).withAlpha ((juce::uint8) 0x1a);

    // With on and off sets, a missing on picture shows the placeholder when on.
    JImageButton onOff ("p", true, table ({ { "p_off_png", solid (80, 40, juce::Colours::blue) } }));
    // The off picture is drawn while off; when on, the missing on picture gives the placeholder
    // rather than the off picture.
    EXPECT_EQ (renderComponent (onOff).getPixelAt (35, 15), juce::Colours::blue);
    onOff.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (renderComponent (onOff).getPixelAt (35, 15), placeholder);

    // A single set serves both states.
    JImageButton single ("s", false, table ({ { "s_png", solid (80, 40, juce::Colours::blue) } }));
    single.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (renderComponent (single).getPixelAt (35, 15), juce::Colours::blue);

    // Unknown names: the placeholder with the name in the top-left corner.
    JImageButton unknown ("nothing", false, table ({}));
    unknown.setSize (80, 30);
    const auto image = renderComponent (unknown);
    // The placeholder fills the area, and the darker marks found by inkBox at threshold 0x60 start
    // within two pixels of the left edge and three of the top.
    EXPECT_EQ (image.getPixelAt (75, 25), placeholder);
    const auto ink = inkBox (image, 0x60);
    EXPECT_LE (ink.getX(), 2);
    EXPECT_LE (ink.getY(), 3);
}

TEST_F (ImageButton, OnlyTheVisiblePartOfThePictureIsHit)
{
    // A transparent 40 x 20 picture with two faint pixels; the button is half size, so button
    // pixel x looks at picture pixel 2x.
    auto picture = solid (40, 20, juce::Colours::transparentBlack);
    picture.setPixelAt (0, 0, juce::Colours::white.withAlpha ((juce::uint8) 10));
    picture.setPixelAt (2, 0, juce::Colours::white.withAlpha ((juce::uint8) 11));
    JImageButton button ("h", false, table ({ { "h_png", picture } }));
    ASSERT_EQ (button.getBounds(), juce::Rectangle<int> (0, 0, 20, 10));

    // Alpha 10 misses and alpha 11 hits, so the threshold lies between them, and fully transparent
    // areas miss.
    EXPECT_FALSE (button.hitTest (0, 0));    // alpha 10
    EXPECT_TRUE (button.hitTest (1, 0));     // alpha 11 at (2, 0)
    EXPECT_FALSE (button.hitTest (10, 5));

    // At zero width, no point hits.
    button.setSize (0, 10);
    EXPECT_FALSE (button.hitTest (0, 0));

    JImageButton plain ("none", false, table ({}));
    plain.setSize (20, 10);
    // With no picture, the whole rectangle hits.
    EXPECT_TRUE (plain.hitTest (0, 0));
    EXPECT_TRUE (plain.hitTest (19, 9));
}

TEST_F (ImageButton, TextInsetsMoveTheText)
{
    JImageButton button ("t", false, table ({ { "t_png", solid (200, 40, juce::Colours::transparentBlack) } }));
    button.setButtonText ("TEXT");
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setFont (juce::Font (14.0f));
    button.setTextJustification (juce::Justification::centredLeft);

    const auto plain = inkBox (renderComponent (button));
    // The second inset value moves the text 20 pixels to the right and leaves its vertical
    // position unchanged.
    button.setTextInsets ({ 0.0f, 20.0f, 0.0f, 0.0f });
    const auto inset = inkBox (renderComponent (button));
    ASSERT_FALSE (plain.isEmpty());
    EXPECT_EQ (inset.getX() - plain.getX(), 20);
    EXPECT_EQ (inset.getY(), plain.getY());
}

TEST_F (ImageButton, TheProductsOwnPictures)
{
    // Without a loader the product's artwork is used: random gives a 50 x 32 button whose corner
    // is transparent and whose centre hits.
    JImageButton random ("random", false);
    EXPECT_EQ (random.getBounds(), juce::Rectangle<int> (0, 0, 50, 32));
    EXPECT_FALSE (random.hitTest (0, 0));
    EXPECT_TRUE (random.hitTest (25, 16));

    JImageButton save ("save", true);
    EXPECT_EQ (save.getBounds(), juce::Rectangle<int> (0, 0, 110, 32));

    // Hover names that the artwork lacks fall back to the normal picture.
    JImageButton clear ("clear", false);
    ASSERT_TRUE (clear.getNormalImage().isValid());
    clear.setState (juce::Button::buttonOver);
    EXPECT_EQ (clear.getCurrentImage(), clear.getNormalImage());

    // At twice the scale, the 2x artwork is drawn one image pixel per screen pixel.
    const auto hi = random.createComponentSnapshot (random.getLocalBounds(), true, 2.0f);
    const auto source = random.getNormalImage();
    ASSERT_EQ (hi.getWidth(), source.getWidth());
    int differing = 0;
    for (int y = 0; y < hi.getHeight(); ++y)
        for (int x = 0; x < hi.getWidth(); ++x)
            if (! controlstest::near (hi.getPixelAt (x, y), source.getPixelAt (x, y), 3))
                ++differing;
    EXPECT_LT (differing, hi.getWidth() * hi.getHeight() / 100);
}

} // namespace

/*
 * Paints the main view's background and places its children: the title bar takes the top strip and
 * the display the rest. The record built from the config feeds both the display and the title bar,
 * so it is declared, and thus constructed, before them.
 */
#include "XciKelvoUi.h"

XciKelvoUi::XciKelvoUi (const wmk::ObjConfig& c)
    : wmk::XmlComponentInterface (c),
      record (c),
      display (record),
      titleBar (record, getDefinition())
{
    addAndMakeVisible (display);
    addAndMakeVisible (titleBar);
    addAndMakeVisible (controls);
}

XciKelvoUi::~XciKelvoUi() = default;

void XciKelvoUi::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    // The quarter is in whole pixels: a height of 290 gives 72, so the gradient runs from full
    // brightness at y 72 to 60% at y 216 and is flat above and below.
    const auto quarter = (float) (getHeight() / 4);
    const auto base = juce::Colour (backgroundColour);

    g.setGradientFill (juce::ColourGradient (base.withMultipliedBrightness (1.0f), 0.0f, quarter,
                                             base.withMultipliedBrightness (0.6f), 0.0f, 3.0f * quarter, false));
    g.fillAll();

    // The shadow runs from dark at y 0 to transparent at y 8; the hairline centred on 5.5 with
    // width 1 covers exactly the pixel row 5.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x00000000), 0.0f, 8.0f,
                                             juce::Colour (0xcc000000), 0.0f, 0.0f, false));
    g.fillRect (0.0f, 0.0f, w, 8.0f);

    g.setColour (juce::Colour (0x66808080));
    g.drawLine (0.0f, 5.5f, w, 5.5f, 1.0f);
}

void XciKelvoUi::resized()
{
    // Clamped so a view shorter than 52 pixels gives all of its height to the title bar and zero,
    // not a negative height, to the display.
    const auto strip = juce::jmin (getHeight(), titleHeight);
    titleBar.setBounds (0, 0, getWidth(), strip);
    display.setBounds (0, strip, getWidth(), getHeight() - strip);
}

/*
 * Shows five text rows bound to value objects seeded from the component, and listens only to the
 * width and height rows. When either changes, valueChanged parses both, resizes the component when
 * both are valid, and writes the component's actual size back into the rows. A guard keeps those
 * writes from running it again. The name and position rows have no listener, so editing them
 * changes only their values.
 */
#include "wmk_plugin/xci/ComponentPropertiesEditor.h"

#include <cmath>
#include <cstdlib>

namespace wmk
{

ComponentPropertiesEditor::ComponentPropertiesEditor (juce::Component& c)
    : name (c.getName()), width (c.getWidth()), height (c.getHeight()), x (c.getX()), y (c.getY()),
      component (&c)
{
    // The panel takes ownership of the row components added to it.
    juce::Array<juce::PropertyComponent*> rows;
    rows.add (new juce::TextPropertyComponent (name, "Name", 20, false));
    rows.add (new juce::TextPropertyComponent (width, "Width", 6, false));
    rows.add (new juce::TextPropertyComponent (height, "Height", 6, false));
    rows.add (new juce::TextPropertyComponent (x, "X", 6, false));
    rows.add (new juce::TextPropertyComponent (y, "Y", 6, false));
    panel.addProperties (rows);
    addAndMakeVisible (panel);

    width.addListener (this);
    height.addListener (this);

    setSize (300, 200);
}

ComponentPropertiesEditor::~ComponentPropertiesEditor()
{
    width.removeListener (this);
    height.removeListener (this);
}

// For example, "12.9" gives 12, "2e3" gives 2000, and "12px", "0.5" or anything above a million
// give 0.
int ComponentPropertiesEditor::parseSize (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return 0;

    char* end = nullptr;
    const auto value = std::strtod (trimmed.toRawUTF8(), &end);

    // An end pointer that is not at the terminating zero means there is text after the number.
    if (end == nullptr || *end != 0 || ! std::isfinite (value) || value < 1.0 || value > 1.0e6)
        return 0;

    return (int) value;
}

void ComponentPropertiesEditor::valueChanged (juce::Value&)
{
    // The guard stops the write-backs below from running this again, and a deleted component makes
    // edits do nothing.
    if (refreshing || component == nullptr)
        return;

    const auto w = parseSize (width.toString());
    const auto h = parseSize (height.toString());

    // Both rows must be valid: one bad row leaves the size as it was.
    if (w > 0 && h > 0)
        component->setSize (w, h);

    // Show what the component really has: the truncated size, or the old one.
    const juce::ScopedValueSetter<bool> guard (refreshing, true);
    width = component->getWidth();
    height = component->getHeight();
}

void ComponentPropertiesEditor::resized()
{
    panel.setBounds (panel.getX(), panel.getY(), getWidth(), getHeight());
}

void ComponentPropertiesEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

} // namespace wmk

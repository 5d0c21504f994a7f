#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

/** The content of the properties window: rows "Name", "Width", "Height", "X" and "Y"
    for one component.

    A width or height that is a number of at least 1 after truncation resizes the
    component at its position; anything else is ignored and the row shows the current
    size again. Name and position are shown and change nothing. The component is held
    weakly: once it is gone, edits do nothing. Message thread only.
*/
class ComponentPropertiesEditor : public juce::Component,
                                  private juce::Value::Listener
{
public:
    explicit ComponentPropertiesEditor (juce::Component& component);
    ~ComponentPropertiesEditor() override;

    juce::Component* getEditedComponent() const noexcept   { return component.getComponent(); }
    juce::PropertyPanel& getPanel() noexcept                { return panel; }

    juce::Value& getNameValue() noexcept     { return name; }
    juce::Value& getWidthValue() noexcept    { return width; }
    juce::Value& getHeightValue() noexcept   { return height; }
    juce::Value& getXValue() noexcept        { return x; }
    juce::Value& getYValue() noexcept        { return y; }

    /** The whole number of at least 1 that a size row's text means, or 0 for none. */
    static int parseSize (const juce::String& text);

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void valueChanged (juce::Value&) override;

    juce::Value name, width, height, x, y;
    juce::PropertyPanel panel;
    juce::Component::SafePointer<juce::Component> component;
    bool refreshing = false;

    JUCE_DECLARE_NON_COPYABLE (ComponentPropertiesEditor)
};

} // namespace wmk

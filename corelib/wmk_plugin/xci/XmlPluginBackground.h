#pragma once

#include "wmk_plugin/common/XmlComponentInterface.h"

namespace wmk
{
namespace wmk
{

/** The editor's backdrop (type "plugin_background"): a dark vertical gradient with
    shadowed edges and two thin lines near the top and bottom. It only paints.
    Message thread only.
*/
class XmlPluginBackground : public juce::Component,
                            public ::wmk::XmlComponentInterface
{
public:
    explicit XmlPluginBackground (const ::wmk::ObjConfig& objConfig) : ::wmk::XmlComponentInterface (objConfig) {}

    juce::Component* getComponent() override   { return this; }
    void update() override                     {}

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE (XmlPluginBackground)
};

} // namespace wmk
} // namespace wmk

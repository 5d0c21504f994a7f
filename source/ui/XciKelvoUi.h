#pragma once

#include "KelvoControls.h"
#include "KelvoDisplay.h"
#include "KelvoTitleBar.h"

#include "wmk_plugin/common/XmlComponentInterface.h"

/** The product's main view (type "kelvo_ui"): the title bar as a strip of at most
    52 pixels across the top and the station display below it, over a dark gradient
    with a shadow along the top edge.

    The title bar reads and writes the view's own bindings ("convolution_wav", Mute,
    Vintage) through its definition. Message thread only.
*/
class XciKelvoUi : public wmk::XmlComponentInterface,
                   public juce::Component
{
public:
    static constexpr int titleHeight = 52;
    static constexpr juce::uint32 backgroundColour = 0xff2e2d2c;

    explicit XciKelvoUi (const wmk::ObjConfig& config);
    ~XciKelvoUi() override;

    juce::Component* getComponent() override   { return this; }
    void update() override                     {}

    KelvoDisplay& getDisplay() noexcept        { return display; }
    KelvoTitleBar& getTitleBar() noexcept      { return titleBar; }
    KelvoControls& getControls() noexcept      { return controls; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    wmk::ObjConfig record;
    KelvoDisplay display;
    KelvoTitleBar titleBar;
    KelvoControls controls;

    JUCE_DECLARE_NON_COPYABLE (XciKelvoUi)
};

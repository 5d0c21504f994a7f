#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{
namespace wmk
{

/** The round on/off switch in a panel's tab: yellow when on. Clicks toggle it.
    Message thread only.
*/
class OnOffPanelButton : public juce::Button
{
public:
    OnOffPanelButton();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE (OnOffPanelButton)
};

} // namespace wmk
} // namespace wmk

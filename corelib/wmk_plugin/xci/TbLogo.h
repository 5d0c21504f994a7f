#pragma once

#include "wmk_plugin/xci/TbItem.h"

namespace wmk
{
namespace wmk
{

/** The top bar's maker text; it does nothing when clicked. Message thread only. */
class TbLogo : public TbItem
{
public:
    TbLogo (juce::Component& owner, int slot);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE (TbLogo)
};

} // namespace wmk
} // namespace wmk

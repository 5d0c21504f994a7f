#pragma once

#include "wmk_plugin/xci/TbItem.h"

namespace wmk
{
namespace wmk
{

/** The top bar's previous or next arrow. Message thread only. */
class TbNextPrev : public TbItem
{
public:
    TbNextPrev (juce::Component& owner, int slot, bool pointsLeft, Action onClick);

    bool isPointingLeft() const noexcept   { return pointsLeft; }

    /** The square the arrow fills: side max(height - 8, 0), 4 from the top, centred. */
    juce::Rectangle<float> getArrowArea() const noexcept;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    bool pointsLeft;

    JUCE_DECLARE_NON_COPYABLE (TbNextPrev)
};

} // namespace wmk
} // namespace wmk

#pragma once

#include "wmk_plugin/xci/TbItem.h"

namespace wmk
{
namespace wmk
{

/** The top bar's preset name. A new name lights up (flash 1.4) and fades back to 1.0
    over nine 50 ms ticks; the same name again does not flash. Message thread only.
*/
class TbName : public TbItem,
               public juce::Timer
{
public:
    TbName (juce::Component& owner, int slot);
    ~TbName() override;

    /** Shows the name (the juce::Component operation). */
    void setName (const juce::String& newName) override;

    const juce::String& getShownName() const noexcept   { return shownName; }
    float getFlash() const noexcept                      { return flash; }

    void timerCallback() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::String shownName;
    float flash = 1.0f;

    JUCE_DECLARE_NON_COPYABLE (TbName)
};

} // namespace wmk
} // namespace wmk

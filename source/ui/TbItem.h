#pragma once

#include "wmk_plugin/xci/TbItem.h"

/** One item of the product's top bar: the framework's item drawn as a rounded tile,
    outlined while the mouse is over it. Message thread only.
*/
class TbItem : public wmk::wmk::TbItem
{
public:
    using wmk::wmk::TbItem::TbItem;

    static constexpr juce::uint32 tileColour = 0xff1a1a1a;
    static constexpr juce::uint32 outlineColour = 0xffcccccc;

    /** Fills the item's rounded tile, and outlines it while the mouse is over it; shared
        by every product item, whatever framework item it derives from. */
    static void paintTile (juce::Graphics&, const juce::Button& item);

protected:
    void paintItemBackground (juce::Graphics& g) override   { paintTile (g, *this); }

private:
    JUCE_DECLARE_NON_COPYABLE (TbItem)
};

#pragma once

#include "TbItem.h"

#include "wmk_plugin/xci/TbNextPrev.h"

/** The product top bar's previous or next arrow on a rounded tile. Message thread only. */
class TbNextPrev : public wmk::wmk::TbNextPrev
{
public:
    using wmk::wmk::TbNextPrev::TbNextPrev;

protected:
    void paintItemBackground (juce::Graphics& g) override   { ::TbItem::paintTile (g, *this); }

private:
    JUCE_DECLARE_NON_COPYABLE (TbNextPrev)
};

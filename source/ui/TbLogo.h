#pragma once

#include "TbItem.h"

#include "wmk_plugin/xci/TbLogo.h"

/** The product top bar's maker text on a rounded tile. Message thread only. */
class TbLogo : public wmk::wmk::TbLogo
{
public:
    using wmk::wmk::TbLogo::TbLogo;

protected:
    void paintItemBackground (juce::Graphics& g) override   { ::TbItem::paintTile (g, *this); }

private:
    JUCE_DECLARE_NON_COPYABLE (TbLogo)
};

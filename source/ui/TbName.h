#pragma once

#include "TbItem.h"

#include "wmk_plugin/xci/TbName.h"

/** The product top bar's preset name on a rounded tile. A new name also becomes the
    item's component name, so accessibility and tests read it. Message thread only.
*/
class TbName : public wmk::wmk::TbName
{
public:
    using wmk::wmk::TbName::TbName;

    void setName (const juce::String& newName) override
    {
        juce::Component::setName (newName);
        wmk::wmk::TbName::setName (newName);
    }

protected:
    void paintItemBackground (juce::Graphics& g) override   { ::TbItem::paintTile (g, *this); }

private:
    JUCE_DECLARE_NON_COPYABLE (TbName)
};

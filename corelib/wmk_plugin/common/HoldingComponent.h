#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

/** The plain component that receives every definition-created component of an editor
    and fills it. It paints nothing of its own. Message thread only.
*/
class HoldingComponent : public juce::Component
{
public:
    HoldingComponent()  { setName ("holder"); }

private:
    JUCE_DECLARE_NON_COPYABLE (HoldingComponent)
};

} // namespace wmk

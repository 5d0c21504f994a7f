#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** An empty child of the main view, never given bounds: a place for controls the
    definition may add later. Message thread only.
*/
class KelvoControls : public juce::Component
{
public:
    KelvoControls() = default;

private:
    JUCE_DECLARE_NON_COPYABLE (KelvoControls)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

class MessageRouterProxy;

namespace wmk
{

/** The drop target over one modulation ring of a knob, shown while a modulation source
    is dragged. A "modchan" drop clicks it (asynchronously) and 350 ms later sends
    "notify/modchan" "c" so every ring label hides again. Message thread only.
*/
class ModRingLabel : public juce::Button,
                     public juce::Timer,
                     public juce::DragAndDropTarget
{
public:
    explicit ModRingLabel (MessageRouterProxy* router);
    ~ModRingLabel() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    void timerCallback() override;

    juce::Colour colour { 0xff555555 };
    juce::String text;

private:
    MessageRouterProxy* router;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModRingLabel)
};

} // namespace wmk
} // namespace wmk

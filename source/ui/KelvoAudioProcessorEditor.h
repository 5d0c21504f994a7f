#pragma once

#include "wmk_plugin/common/WembrikPluginEditor.h"

class KelvoAudioProcessor;

/** The product's window: registers the product's component types, sets its look
    colours and limits (900-3000 x 290-480, opening at 900 x 290) and lets the base
    build everything else from the product definition.

    The base hands the constrainer to the host and to its corner resizer, so resizing
    from either side keeps the limits. Closing it leaves sound and recording running.
    Message thread only.
*/
class KelvoAudioProcessorEditor : public wmk::WembrikPluginEditor
{
public:
    static constexpr juce::uint32 backgroundColour = 0xff0d0d0d;

    explicit KelvoAudioProcessorEditor (KelvoAudioProcessor& processor);
    ~KelvoAudioProcessorEditor() override;

    /** Registers the product's five component types; a type registered before is
        replaced, so each name keeps one creator. */
    static void registerComponentTypes();

    void paint (juce::Graphics&) override;

private:
    juce::ComponentBoundsConstrainer limits;

    JUCE_DECLARE_NON_COPYABLE (KelvoAudioProcessorEditor)
};

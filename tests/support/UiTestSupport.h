#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <wmk_plugin/xci/LookAndFeelWM.h>

#include "InertProcessor.h"

#include <functional>

namespace kelvotest
{

/** Installs the shared look-and-feel as JUCE's default (clearing the typeface cache,
    as the processor does), starts every test from the default look colours and
    fails the test when something still holds the look-and-feel at the end.
*/
class LookAndFeelTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<juce::SharedResourcePointer<wmk::LookAndFeelWM>> lookAndFeel;
};

/** A processor that does nothing, so that a real juce::AudioProcessorEditor can exist. */
class DummyProcessor : public InertProcessor<juce::AudioProcessor>
{
public:
    const juce::String getName() const override                 { return "Dummy"; }
};

struct DummyProcessorHolder
{
    DummyProcessor dummyProcessor;
};

/** A plain plug-in editor of 900 x 290 over its own DummyProcessor (which outlives
    the editor base, as JUCE needs). Children are not deleted by it.
*/
class DummyEditor : private DummyProcessorHolder, public juce::AudioProcessorEditor
{
public:
    DummyEditor();
};

/** Passes when JUCE found a screen; otherwise fails naming the X display that could not
    be opened. Window tests assert it before anything touches the window system, which
    without a display crashes instead of failing.
*/
::testing::AssertionResult displayIsOpen();

/** The first descendant of type T, depth first, whose name is name (any name when
    empty); null when there is none. */
template <typename T>
T* findDescendant (juce::Component& root, const juce::String& name = {})
{
    for (auto* child : root.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (child); t != nullptr && (name.isEmpty() || child->getName() == name))
            return t;
        if (auto* found = findDescendant<T> (*child, name))
            return found;
    }
    return nullptr;
}

/** Paints into a transparent ARGB image of the given size. */
juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& paint);

/** Paints a component (and its children) into a transparent image of its size. */
juce::Image renderComponent (juce::Component& component);

/** The bounding box of pixels whose alpha is above threshold (empty when none). */
juce::Rectangle<int> inkBox (const juce::Image& image, int alphaThreshold = 40);

/** The number of pixels whose alpha is above threshold. */
int inkCount (const juce::Image& image, int alphaThreshold = 40);

/** A left click (press, then release 10 ms later) at a point of the peer's component,
    delivered as the window system delivers one. */
void clickThroughPeer (juce::ComponentPeer& peer, juce::Point<float> at);

} // namespace kelvotest

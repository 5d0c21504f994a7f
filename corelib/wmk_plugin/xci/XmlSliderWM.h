#pragma once

#include "LabelBackground.h"
#include "LabelWM.h"
#include "ModRingLabel.h"
#include "SliderBase.h"
#include "SliderModulationRing.h"

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_plugin/common/XmlComponentInterface.h"

#include <array>
#include <memory>

namespace wmk
{
namespace wmk
{

/** The definition type "slider": one stored value (as a rule a host parameter) shown as
    a knob, a fader or a compact slider, with an optional name label, a label
    background and up to two modulation rings around a knob.

    Every user change is written back through the "value" binding; drags, double-clicks,
    wheel steps and typed values are wrapped in the parameter's host gesture. Stored
    changes are shown without being written back. update() rebuilds the widget together
    with its rings and ring labels; the ring watchers are registered once per ring index
    and find the current ring when they run. Message thread only.
*/
class XmlSliderWM : public XmlComponentInterface,
                    public juce::Slider::Listener,
                    public juce::Button::Listener,
                    public juce::Component
{
public:
    explicit XmlSliderWM (const ObjConfig& config);
    ~XmlSliderWM() override;

    juce::Component* getComponent() override   { return this; }
    void update() override;
    void resized() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    SliderBase* getWidget() const noexcept                   { return widget.get(); }
    SliderModulationRing* getRing (int index) const noexcept;
    ModRingLabel* getRingLabel (int index) const noexcept;
    LabelWM* getNameLabel() const noexcept                   { return nameLabel.get(); }
    LabelBackground* getLabelBackground() const noexcept     { return labelBackground.get(); }

    static constexpr int numRings = 2;

private:
    void onValue (const juce::var& value);
    void setEnabledLook (bool shouldLookEnabled);
    void setupModulationRings();
    void addModulationRing (int index);
    void setRingSource (int index, const juce::String& sourceName);
    void handleModulationNotice (const juce::String& text);
    void removeRings();
    int gestureIndexFor (juce::Slider*) const;

    std::unique_ptr<AutoMessageHandler<MessageRouterProxy>> subscriptions;
    std::unique_ptr<SliderBase> widget;
    std::unique_ptr<LabelWM> nameLabel;
    std::unique_ptr<LabelBackground> labelBackground;
    std::array<std::unique_ptr<SliderModulationRing>, numRings> rings;
    std::array<std::unique_ptr<ModRingLabel>, numRings> ringLabels;
    std::array<bool, numRings> ringWatched { false, false };
    juce::String draggedSource;
    int textBoxHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XmlSliderWM)
};

} // namespace wmk
} // namespace wmk

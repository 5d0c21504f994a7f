#pragma once

#include "AuditionPreviewComponent.h"

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_plugin/common/XmlComponentInterface.h"

/** The audition preview (definition type "audition_preview"): a strip titled
    "PREVIEW" with the auditioned clip's name and length over its waveform. Shown by
    "notify/audition_attached"; the play-head follows "notify/audition_status_position";
    2 s after "notify/audition_status_stopped" for its own clip it hides, unless a
    position report or a jump comes first. A click sends "notify/audition_jump_to".

    Message thread only: the player's reports arrive through queue 0.
*/
class XciAuditionPreview : public wmk::XmlComponentInterface,
                           public juce::Component,
                           public juce::Timer
{
public:
    static constexpr int hideDelayMs = 2000;

    explicit XciAuditionPreview (const wmk::ObjConfig& config);
    ~XciAuditionPreview() override;

    juce::Component* getComponent() override    { return this; }
    void update() override                      { resized(); }

    const juce::String& getClipName() const noexcept        { return clipName; }
    /** The length as the title shows it: one decimal and " seconds". */
    juce::String getSecondsText() const;
    juce::int64 getClipId() const noexcept                  { return clipId; }
    AuditionPreviewComponent& getWaveform() noexcept        { return waveform; }
    juce::Rectangle<int> getTitleArea() const noexcept      { return titleArea; }

    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void attach (const juce::var& clip);
    void jumpTo (juce::uint64 position);

    juce::Rectangle<int> titleArea;
    juce::String clipName;
    double clipSeconds = 0.0;
    AuditionPreviewComponent waveform;
    wmk::AutoMessageHandler<wmk::MessageRouterProxy> handler;
    juce::int64 clipId = 0;

    JUCE_DECLARE_NON_COPYABLE (XciAuditionPreview)
};

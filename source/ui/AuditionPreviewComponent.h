#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

/** The waveform of the clip being auditioned, with a play-head. A click (on release)
    asks to jump there; a release outside the waveform, after a drag, is taken at the
    nearest edge, so the position asked for is always within the clip.

    Message thread only; the thumbnail cache runs its own thread inside JUCE.
*/
class AuditionPreviewComponent : public juce::Component
{
public:
    AuditionPreviewComponent();
    ~AuditionPreviewComponent() override;

    /** Attaches a clip (a var holding a wmk::AudioSampleFile) and rebuilds the waveform;
        the same object again changes nothing, anything else leaves no buffer. */
    void setSample (const juce::var& sampleToShow);

    /** The play-head as a fraction of the clip's length; 1 or more draws none. */
    void setPosition (double fraction);
    double getPosition() const noexcept                           { return position; }

    const juce::AudioBuffer<float>* getBuffer() const noexcept    { return buffer; }

    /** Called with the sample position a click asks for. */
    std::function<void (juce::uint64)> onJump;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::var sample;
    const juce::AudioBuffer<float>* buffer = nullptr;
    double position = 0.0;
    juce::AudioFormatManager formatManager;
    juce::AudioThumbnailCache thumbnailCache { 40 };
    juce::AudioThumbnail thumbnail { 100, formatManager, thumbnailCache };

    JUCE_DECLARE_NON_COPYABLE (AuditionPreviewComponent)
};

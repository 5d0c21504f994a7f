/*
 * Draws a sample file's buffer as a waveform with a play-head line, and turns a mouse release into
 * a sample position for onJump. setSample() feeds the whole buffer into the thumbnail in one
 * block; paint() reads the thumbnail and the position, and mouseUp() reads the buffer.
 */
#include "AuditionPreviewComponent.h"

#include "wmk_core/objects/audio_sample_file.h"
#include "wmk_plugin/xci/LookColours.h"

AuditionPreviewComponent::AuditionPreviewComponent()
{
    formatManager.registerBasicFormats();
}

AuditionPreviewComponent::~AuditionPreviewComponent()
{
    thumbnail.clear();
}

void AuditionPreviewComponent::setSample (const juce::var& sampleToShow)
{
    if (sampleToShow == sample)
        return;

    sample = sampleToShow;
    // Cleared before the cast, so a var that is not a sample file, or a file without a buffer,
    // leaves none and mouseUp() then does nothing.
    buffer = nullptr;

    if (auto* file = dynamic_cast<wmk::AudioSampleFile*> (sample.getObject()))
    {
        buffer = file->getBuffer();

        if (buffer != nullptr)
        {
            thumbnail.reset (buffer->getNumChannels(), file->getSampleRate(), buffer->getNumSamples());
            thumbnail.addBlock (0, *buffer, 0, buffer->getNumSamples());
        }
    }

    repaint();
}

void AuditionPreviewComponent::setPosition (double fraction)
{
    position = fraction;
    repaint();
}

void AuditionPreviewComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setColour (wmk::LookColours::amber);
    thumbnail.drawChannels (g, { 0, 0, w, h }, 0.0, thumbnail.getTotalLength(), 1.0f);

    const auto x = (float) (w * position);

    if (x < (float) w)
        g.drawLine (x, 0.0f, x, (float) h, 3.0f);
}

void AuditionPreviewComponent::mouseUp (const juce::MouseEvent& e)
{
    const auto w = getWidth();

    if (! onJump || buffer == nullptr || buffer->getNumSamples() < 1 || w <= 0)
        return;

    // A release after dragging out of the waveform is taken at its nearest edge.
    const auto x = juce::jlimit (0, w, e.x);
    const auto n = (juce::uint64) buffer->getNumSamples();
    // For example, a release at x = 50 on a 200-pixel view of a 44100-sample clip asks for 11025.
    onJump ((juce::uint64) ((double) x / (double) w * (double) n));
}

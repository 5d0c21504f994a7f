/*
 * Shows the clip that audition playback has attached: a title bar with its name and length over a
 * waveform with a play cursor. Router messages drive it: an attach shows it, position updates move
 * the cursor and cancel a pending hide, and a stop for the current clip starts the hide timer.
 * Clicking the waveform sends the chosen position back as a jump request.
 */
#include "XciAuditionPreview.h"

#include "wmk_core/objects/audio_sample_file.h"
#include "wmk_plugin/xci/LookAndFeelWM.h"
#include "wmk_plugin/xci/LookColours.h"

XciAuditionPreview::XciAuditionPreview (const wmk::ObjConfig& c)
    : wmk::XmlComponentInterface (c),
      handler (*c.router)
{
    handler.addHandler ("notify/audition_attached", [this] (const wmk::Msg& msg) { attach (msg.payload); });

    handler.addHandler ("notify/audition_status_stopped", [this] (const wmk::Msg& msg)
    {
        // Stops for other clips are ignored; the payload is compared with the id of the last
        // attached file.
        if ((juce::int64) msg.payload == clipId)
            startTimer (hideDelayMs);
    });

    handler.addHandler ("notify/audition_status_position", [this] (const wmk::Msg& msg)
    {
        // The payload is a sample index: 24000 of a 96000-sample buffer puts the cursor at 0.25.
        if (auto* buffer = waveform.getBuffer(); buffer != nullptr && buffer->getNumSamples() > 0)
            waveform.setPosition ((double) msg.payload / (double) buffer->getNumSamples());

        // Any position update cancels a pending hide, so a clip that plays again stays shown.
        stopTimer();
    });

    waveform.onJump = [this] (juce::uint64 position) { jumpTo (position); };
    addAndMakeVisible (waveform);
}

XciAuditionPreview::~XciAuditionPreview()
{
    stopTimer();
}

void XciAuditionPreview::attach (const juce::var& clip)
{
    stopTimer();
    setVisible (true);
    waveform.setSample (clip);

    // A clip that is not an audio file keeps the previous id, name and length.
    if (auto* file = dynamic_cast<wmk::AudioSampleFile*> (clip.getObject()))
    {
        clipId = file->getId();
        clipName = file->getFileName();

        // For example 96000 samples at 48000 Hz gives 2.0, shown as "2.0 seconds"; without a rate
        // or buffer the old length stays.
        if (file->getSampleRate() != 0.0 && file->getBuffer() != nullptr)
            clipSeconds = file->getBuffer()->getNumSamples() / file->getSampleRate();
    }

    repaint();
}

void XciAuditionPreview::jumpTo (juce::uint64 position)
{
    auto& router = config.router->getRouter();
    router.send ({ router.getIdFor ("notify/audition_jump_to"), juce::var ((juce::int64) position) });
    stopTimer();
}

juce::String XciAuditionPreview::getSecondsText() const
{
    return juce::String (clipSeconds, 1) + " seconds";
}

void XciAuditionPreview::timerCallback()
{
    setVisible (false);
}

void XciAuditionPreview::paint (juce::Graphics& g)
{
    g.fillAll (wmk::LookColours::panelDark);
    g.setColour (wmk::LookColours::panel);
    g.fillRect (titleArea);

    g.setFont (wmk::LookAndFeelWM::getBoldFont());
    g.setColour (wmk::LookColours::label);

    // The title is split from the left with a 60-pixel label, then from the right with a 10-pixel
    // margin and a 140-pixel seconds field; the name gets what remains.
    auto title = titleArea;
    g.drawText ("PREVIEW", title.removeFromLeft (juce::jmin (title.getWidth(), 60)), juce::Justification::centred, true);

    g.setColour (wmk::LookColours::labelHighlight);
    title.removeFromRight (juce::jmin (title.getWidth(), 10));
    g.drawText (getSecondsText(), title.removeFromRight (juce::jmin (title.getWidth(), 140)), juce::Justification::right, true);
    g.drawText (clipName, title, juce::Justification::left, true);
}

void XciAuditionPreview::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    titleArea = { 0, 0, w, juce::jmin (h, 20) };

    const auto th = titleArea.getHeight();
    // One pixel of gap below the title and a 1-pixel inset around the waveform, each shrunk to
    // zero when the component is too small.
    const auto gap = juce::jmin (h - th, 1);
    waveform.setBounds (1, th + gap + 1, juce::jmax (w - 2, 0), juce::jmax (h - th - gap - 2, 0));
}

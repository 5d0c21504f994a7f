#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SavedSamplesComponent;

/** The play/stop button of a saved-clips row: the stop glyph while its file is the
    auditioned one, the play glyph otherwise. A click starts or stops the audition
    through the owning list. Message thread only.
*/
class PlaybackButton : public juce::Button,
                       private juce::Button::Listener
{
public:
    PlaybackButton (juce::File file, SavedSamplesComponent& owner);
    ~PlaybackButton() override;

    void setFile (const juce::File& newFile)   { file = newFile; }
    const juce::File& getFile() const noexcept { return file; }

    /** The glyph paintButton draws now: U+F04D (stop) or U+F04B (play). */
    juce::juce_wchar getGlyph() const noexcept;

    static constexpr juce::juce_wchar playGlyph = 0xf04b;
    static constexpr juce::juce_wchar stopGlyph = 0xf04d;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    void buttonClicked (juce::Button*) override;

    juce::File file;
    SavedSamplesComponent& owner;

    JUCE_DECLARE_NON_COPYABLE (PlaybackButton)
};

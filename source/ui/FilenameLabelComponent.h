#pragma once

#include "PlaybackButton.h"

#include "wmk_plugin/xci/KeyboardFocusKeeper.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class SavedSamplesComponent;

/** One row of the saved-clips list: the clip's name without its extension (editable
    in place while the row is selected; the field keeps the keys while it is open) and
    its play/stop button. The row shares its entry's file, so a rename shows at once,
    the same way as every other name. Dragging more than 10 px exports the file to
    another application; the pop-up menu offers reveal, trash, refresh and rename.
    Message thread only.
*/
class FilenameLabelComponent : public juce::Component,
                               public juce::Label::Listener,
                               public juce::Timer,
                               public juce::SettableTooltipClient
{
public:
    FilenameLabelComponent (SavedSamplesComponent& owner, juce::ListBox& list, int row,
                            juce::File& entryFile, float& highlight, std::function<void()> changed);
    ~FilenameLabelComponent() override;

    void setSelected (bool shouldBeSelected);
    bool isSelected() const noexcept             { return selected; }

    juce::Label& getLabel() noexcept             { return label; }
    PlaybackButton& getButton() noexcept         { return button; }
    const juce::File& getFile() const noexcept   { return file; }

    /** Opens the label's editor (double-click and the menu's "Rename"). */
    void startRename();

    /** Applies a typed name; see labelTextChanged. */
    void rename (const juce::String& typed);

    void resized() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void labelTextChanged (juce::Label*) override;
    void editorShown (juce::Label*, juce::TextEditor&) override;
    void editorHidden (juce::Label*, juce::TextEditor&) override;
    void timerCallback() override;

private:
    void updateButtonVisibility();
    void showName();

    bool selected = false;
    SavedSamplesComponent& owner;
    juce::ListBox& list;
    int row;
    juce::File& file;
    float& highlight;
    juce::Label label;
    PlaybackButton button;
    std::function<void()> changed;
    std::unique_ptr<wmk::KeyboardFocusKeeper> editorKeeper;

    JUCE_DECLARE_NON_COPYABLE (FilenameLabelComponent)
};

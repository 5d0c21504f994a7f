#pragma once

#include "JImageButton.h"

#include "wmk_plugin/presets/config_library_file.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The impulse-response selector of the title bar: a picture button showing the
    current response's name, whose menu lists every entry directly inside the folder of
    impulse responses (hidden ones and sub-folders included, sorted by name ignoring
    case). A choice is reported to the listeners, last added first; the selector knows
    nothing of the engine.

    The menu opens asynchronously and its result is resolved against the entries it
    showed, so a folder that changes while it is open cannot shift the choice. Only a
    full path counts as a current file; any other text shows no name. File drags are
    declined. Message thread only.
*/
class KelvoConvolutionSelector : public juce::Component,
                                 public juce::Button::Listener,
                                 public juce::FileDragAndDropTarget
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void impulseResponseChosen (const juce::String& fullPath) = 0;
        virtual void impulseResponseSwitched (bool on) = 0;
    };

    /** The folder of impulse responses; kept as a library path, so a folder inside the
        user library follows that library when it moves. */
    explicit KelvoConvolutionSelector (const juce::File& folder);
    ~KelvoConvolutionSelector() override;

    /** Appends a listener (not owned); null is ignored. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Shows the file's name without telling the listeners. */
    void setCurrentFile (const juce::String& fullPath);
    const juce::String& getCurrentPath() const noexcept   { return currentPath; }

    /** One item per entry of the folder, named without extension in upper case, with
        ids from firstItemId; remembers the entries for handleChoiceResult. */
    juce::PopupMenu buildChoiceMenu();
    /** Acts on a result of the last menu built; anything not an entry does nothing. */
    void handleChoiceResult (int result);

    const juce::String& getFolderPath() const noexcept    { return folder.getPath(); }
    JImageButton& getButton() noexcept                     { return button; }

    /** The name a file is shown by: without folder and extension, in upper case; a
        leading dot is part of the name. */
    static juce::String displayName (const juce::File& file);

    static constexpr int firstItemId = 3;

    void buttonClicked (juce::Button*) override;
    void resized() override {}

    bool isInterestedInFileDrag (const juce::StringArray&) override   { return false; }
    void filesDropped (const juce::StringArray&, int, int) override    {}

private:
    void refreshText();

    juce::Array<Listener*> listeners;
    juce::String currentPath;
    wmk::LibraryPath folder;
    JImageButton button { "eff", false };
    juce::Array<juce::File> shownEntries;

    JUCE_DECLARE_NON_COPYABLE (KelvoConvolutionSelector)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace wmk
{

/** A path control: the current path with an EDIT button beside it (from 51 pixels
    wide), or one button labelled with the path (narrower). EDIT opens a chooser
    asynchronously; a dropped path sets the value too. Values are read and written
    through the two functions, so the control holds no state of its own but the path
    it shows.

    In folder mode a dropped folder is set as it is and anything else (a file, a path
    that does not exist) sets its parent folder; in file mode the first dropped path
    is set itself. A chooser still open when the control goes is closed with it and
    sets nothing. Message thread only.
*/
class PluginFileOrFolderSelectionButton : public juce::TextButton,
                                          public juce::FileDragAndDropTarget,
                                          public juce::Button::Listener
{
public:
    using FileGetter = std::function<juce::File()>;
    using FileSetter = std::function<void (const juce::File&)>;

    PluginFileOrFolderSelectionButton (bool folderMode, const juce::String& wildcard,
                                       FileGetter getFile, FileSetter setFile);
    ~PluginFileOrFolderSelectionButton() override;

    /** Stores the file through the setter and shows its path. */
    void setSelectedFile (const juce::File& file);

    const juce::String& getPath() const noexcept         { return path; }
    bool isShowingText() const noexcept                  { return showText; }
    juce::Rectangle<int> getTextArea() const noexcept    { return textArea; }
    juce::TextButton& getEditButton() noexcept           { return editButton; }
    juce::FileChooser* getChooser() const noexcept       { return chooser.get(); }

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    bool isInterestedInFileDrag (const juce::StringArray&) override   { return true; }
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

private:
    void updateTexts();
    void openChooser();

    bool showText = false;
    juce::Rectangle<int> textArea;
    juce::String path;
    bool folderMode = true;
    bool dragOver = false;
    juce::String wildcard;
    juce::TextButton editButton;
    FileGetter getFile;
    FileSetter setFile;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE (PluginFileOrFolderSelectionButton)
};

} // namespace wmk

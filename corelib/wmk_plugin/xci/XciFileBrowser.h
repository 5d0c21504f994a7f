#pragma once

#include "wmk_plugin/common/XmlComponentInterface.h"
#include "wmk_plugin/xci/PushButton.h"
#include "wmk_plugin/xci/SmallButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace wmk
{
namespace wmk
{

/** The "file_browser" component: picks one file of a folder through a menu, steps to
    the previous or next file with arrow buttons (or the arrow keys) and optionally
    switches the choice off. The chosen path goes to the bound "value", the switch to
    the bound "on".

    The folder lists its files (hidden ones too, no folders) whose extension is one of
    "file_extensions" (ignoring case; the basic audio formats when empty), in natural
    order. With "allow_add_file" the user may also choose any file with the desktop's
    file chooser or drop one onto the component. Menus and the chooser are
    asynchronous. Message thread only.
*/
class XciFileBrowser : public ::wmk::XmlComponentInterface,
                       public juce::Component,
                       public juce::Button::Listener,
                       public juce::FileDragAndDropTarget,
                       private juce::KeyListener
{
public:
    enum MenuIds { offId = 1, chooseFileId = 2, firstFileId = 3 };

    explicit XciFileBrowser (const ObjConfig& config);
    ~XciFileBrowser() override;

    juce::Component* getComponent() override       { return this; }
    void update() override;
    void resized() override;
    void paintOverChildren (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Builds the menu from the folder as it is now; its file items are the listed files. */
    juce::PopupMenu buildMenu();
    void showMenu();
    void handleMenuResult (int id);

    /** Moves "value" by one file of the folder (-1 or +1). */
    void step (int direction);
    void toggleOn();

    /** Makes the file the value, switching the choice on when it was off. */
    void chooseFile (const juce::File& file);

    /** The matching files of a folder, sorted; nothing for a missing folder or a file. */
    juce::Array<juce::File> listFolder (const juce::File& folder) const;

    /** The file name without extension, in capitals with "capitalize". */
    juce::String getDisplayName (const juce::String& path) const;

    juce::String getMainText() const               { return mainButton.getButtonText(); }
    const juce::StringArray& getExtensions() const noexcept   { return extensions; }
    bool isDragHovering() const noexcept           { return dragHover; }
    juce::Button& getMainButton() noexcept         { return mainButton; }
    juce::Button& getNextButton() noexcept         { return nextButton; }
    juce::Button& getPrevButton() noexcept         { return prevButton; }
    PushButton& getOnOffButton() noexcept          { return onOffButton; }

    /** Extensions without "*" and ".": from ";"-separated text, or the basic audio formats. */
    static juce::StringArray parseExtensions (const juce::String& text);

private:
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    using juce::Component::keyPressed;
    void onValue (const juce::var& value);
    void onOn (const juce::var& value);
    void refreshMainText();
    bool matches (const juce::File& file) const;

    bool allowAddFile = false, acceptFileDrags = false, nudgeButtons = false, onBound = false;
    bool showOnOffButton = false, dragHover = false, capitalize = false;
    juce::String fileExtensions;
    juce::StringArray extensions;
    juce::File menuFolder, stepFolder;
    juce::Array<juce::File> menuFiles;

    TextButtonWithDropDownArrow mainButton { "FileBrowser" };
    ButtonWithSmallArrow nextButton { "FileNext", 3 };
    ButtonWithSmallArrow prevButton { "FilePrev", 2 };
    PushButton onOffButton;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (XciFileBrowser)
    JUCE_DECLARE_NON_COPYABLE (XciFileBrowser)
};

} // namespace wmk
} // namespace wmk

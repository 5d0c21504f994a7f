/*
 * Implements a path control that keeps only a displayed copy of the path and reads and writes the
 * real value through the getter and setter. resized() picks the wide layout (text painted here
 * plus a 30-pixel EDIT button) or the narrow one (the inner button labelled with the path).
 * updateTexts() keeps the inner button's label in line with that choice. New values come from the
 * asynchronous chooser or from a file drop, and both go through setSelectedFile().
 */
#include "wmk_plugin/xci/PluginFileOrFolderSelectionButton.h"

namespace wmk
{

PluginFileOrFolderSelectionButton::PluginFileOrFolderSelectionButton (bool mode, const juce::String& pattern,
                                                                      FileGetter getter, FileSetter setter)
    : folderMode (mode), wildcard (pattern), getFile (std::move (getter)), setFile (std::move (setter))
{
    addAndMakeVisible (editButton);
    editButton.addListener (this);
    // Without a getter, the shown path starts empty.
    path = getFile ? getFile().getFullPathName() : juce::String();
    updateTexts();
}

PluginFileOrFolderSelectionButton::~PluginFileOrFolderSelectionButton()
{
    editButton.removeListener (this);
}

void PluginFileOrFolderSelectionButton::setSelectedFile (const juce::File& file)
{
    // Without a setter, the path is still shown but stored nowhere.
    if (setFile)
        setFile (file);

    path = file.getFullPathName();
    updateTexts();
    repaint();
}

void PluginFileOrFolderSelectionButton::updateTexts()
{
    editButton.setButtonText (showText ? juce::String ("EDIT") : path);
}

void PluginFileOrFolderSelectionButton::paintButton (juce::Graphics& g, bool, bool)
{
    if (dragOver)
    {
        g.setColour (juce::Colour (0xffff0000));
        g.drawRect (getLocalBounds(), 1);
    }

    if (showText)
    {
        // The look's text colour: black would vanish into the look's dark rows.
        g.setColour (findColour (juce::Label::textColourId));
        g.drawText (path, textArea, juce::Justification::centredLeft, true);
    }
}

void PluginFileOrFolderSelectionButton::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // Example: at 50 pixels wide the whole control is the button; at 100 the text takes x 0 to 66
    // and EDIT takes x 70 to 100, with a 4-pixel gap between them.
    if (w < 51)
    {
        showText = false;
        editButton.setBounds (getLocalBounds());
    }
    else
    {
        showText = true;
        textArea = { 0, 0, w - 34, h };
        editButton.setBounds (w - 30, 0, 30, h);
    }

    // This must follow every showText change, since the button's label depends on it.
    updateTexts();
}

void PluginFileOrFolderSelectionButton::buttonClicked (juce::Button* button)
{
    if (button == &editButton)
        openChooser();
}

void PluginFileOrFolderSelectionButton::openChooser()
{
    // The chooser opens at the current value, or at a default File when there is no getter.
    const auto start = getFile ? getFile() : juce::File();

    if (folderMode)
        chooser = std::make_unique<juce::FileChooser> ("Select directory", start, juce::String());
    else
        chooser = std::make_unique<juce::FileChooser> ("Select file", start, wildcard);

    const auto chooserFlags = juce::FileBrowserComponent::openMode
                     | (folderMode ? juce::FileBrowserComponent::canSelectDirectories
                                   : juce::FileBrowserComponent::canSelectFiles);

    // The chooser is a member: it closes with the control, and the pointer check keeps
    // a late callback from touching a control that is gone.
    juce::Component::SafePointer<PluginFileOrFolderSelectionButton> self (this);
    chooser->launchAsync (chooserFlags, [self] (const juce::FileChooser& fc)
    {
        if (self == nullptr)
            return;

        const auto result = fc.getResult();

        // A cancelled chooser gives an empty File, so nothing is set.
        if (result != juce::File())
            self->setSelectedFile (result);
    });
}

void PluginFileOrFolderSelectionButton::fileDragEnter (const juce::StringArray&, int, int)
{
    dragOver = true;
    repaint();
}

void PluginFileOrFolderSelectionButton::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void PluginFileOrFolderSelectionButton::filesDropped (const juce::StringArray& files, int, int)
{
    // The highlight is cleared before the empty check, so an empty drop also ends it.
    dragOver = false;
    repaint();

    if (files.isEmpty())
        return;

    const juce::File dropped (files[0]);

    // Only the first dropped path is used.
    if (! folderMode || dropped.isDirectory())
        setSelectedFile (dropped);
    else
        setSelectedFile (dropped.getParentDirectory());
}

} // namespace wmk

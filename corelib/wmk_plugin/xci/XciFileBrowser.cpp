/*
 * Builds a file picker from a main drop-down button, optional previous and next nudge buttons and
 * an optional on/off lamp button, all laid out by resized() inside this component. update() reads
 * the definition's attributes into the flags, folders and extension list that the other methods
 * use, so it must run before menus, stepping or drops use the right folder. Choices flow through
 * chooseFile() or step() into the definition's "value" and "on". The subscriptions to those two
 * names then call refreshMainText() to relabel the main button. Menus and the file chooser answer
 * asynchronously and check that this object still exists.
 */
#include "wmk_plugin/xci/XciFileBrowser.h"

#include "wmk_plugin/presets/config_library_file.h"
#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/xci/LookColours.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace wmk
{
namespace wmk
{

XciFileBrowser::XciFileBrowser (const ObjConfig& c)
    : ::wmk::XmlComponentInterface (c)
{
    // Opening on mouse down and taking key focus lets keyPressed below drive the browser from the
    // keyboard once the main button has been clicked.
    mainButton.setTriggeredOnMouseDown (true);
    mainButton.setWantsKeyboardFocus (true);
    mainButton.addKeyListener (this);
    nextButton.drawBackground = true;
    prevButton.drawBackground = true;
    addAndMakeVisible (mainButton);

    // One listener serves all four buttons; buttonClicked tells them apart by address.
    for (auto* b : { (juce::Button*) &mainButton, (juce::Button*) &nextButton, (juce::Button*) &prevButton, (juce::Button*) &onOffButton })
        b->addListener (this);

    auto& d = getDefinition();
    d.declareAttribute ("nudge_buttons", false, "Display increment / decrement buttons");
    d.declareAttribute ("allow_add_file", false, "Allow the user to specify files as well as choose from predefined list");
    d.declareAttribute ("default_folder", juce::var(), "Where to look for the menu item files");
    d.declareAttribute ("file_extensions", juce::var(),
                        "List of ; separated file extensions. Leaving null will use the default audio file extension list.");

    d.subscribe ("value", [this] (const juce::var& v) { onValue (v); });
    d.subscribe ("on", [this] (const juce::var& v) { onOn (v); });
}

XciFileBrowser::~XciFileBrowser()
{
    mainButton.removeKeyListener (this);
    chooser.reset();
}

void XciFileBrowser::update()
{
    auto& d = getDefinition();

    nudgeButtons = (bool) d.getProperty ("nudge_buttons");
    // The nudge buttons are added or removed on every update, so turning the attribute off at run
    // time hides them again.
    for (auto* b : { &prevButton, &nextButton })
    {
        if (nudgeButtons)
            addAndMakeVisible (*b);
        else
            removeChildComponent (b);
    }

    // onBound decides whether "Off" can appear at all: without a bound "on" the menu has no Off
    // item and the label never reads Off.
    onBound = d.isBound ("on");
    showOnOffButton = (bool) d.getProperty ("on_off_button");
    capitalize = (bool) d.getProperty ("capitalize");

    if (showOnOffButton)
    {
        const auto label = d.getProperty ("on_off_button_label");
        onOffButton.setButtonText (label.isVoid() ? juce::String ("ON") : label.toString());
        addAndMakeVisible (onOffButton);
    }
    else
    {
        removeChildComponent (&onOffButton);
    }

    // The on/off button uses lamp style 1 whether or not it is shown.
    onOffButton.lamp = 1;
    onOffButton.repaint();

    // One attribute gates both the "Choose File..." item and dropped files.
    allowAddFile = acceptFileDrags = (bool) d.getProperty ("allow_add_file");

    const auto folder = d.getProperty ("default_folder").toString();
    // A relative or empty folder becomes the empty File. That is not a directory, so menus and
    // stepping then list no files.
    stepFolder = juce::File::isAbsolutePath (folder) ? juce::File (folder) : juce::File();
    menuFolder = stepFolder;

    fileExtensions = d.getProperty ("file_extensions").toString();
    extensions = parseExtensions (fileExtensions);

    refreshMainText();
    resized();
}

// Example: "*.wav; .AIFF;mp3;;WAV" gives wav, AIFF, mp3. Stars and dots are stripped, empty tokens
// are dropped, and the second WAV is skipped because duplicates are compared ignoring case. Empty
// text takes JUCE's wildcard list for the basic formats, which has the same ";"-separated "*.ext"
// form.
juce::StringArray XciFileBrowser::parseExtensions (const juce::String& text)
{
    auto list = text.trim();
    if (list.isEmpty())
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        list = formats.getWildcardForAllFormats();
    }

    juce::StringArray result;
    for (auto item : juce::StringArray::fromTokens (list, ";", {}))
    {
        item = item.trim();
        if (item.startsWithChar ('*'))
            item = item.substring (1);
        if (item.startsWithChar ('.'))
            item = item.substring (1);
        if (item.isNotEmpty())
            result.addIfNotAlreadyThere (item, true);
    }
    return result;
}

bool XciFileBrowser::matches (const juce::File& file) const
{
    // getFileExtension includes the dot, so ".wav" becomes "wav". A file without an extension
    // gives an empty string and never matches.
    const auto extension = file.getFileExtension().substring (1);
    return extension.isNotEmpty() && extensions.contains (extension, true);
}

juce::Array<juce::File> XciFileBrowser::listFolder (const juce::File& folder) const
{
    juce::Array<juce::File> files;
    if (! folder.isDirectory())
        return files;

    // Only files directly inside the folder are searched, and folders are not returned.
    for (auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (matches (f))
            files.add (f);

    LibraryDiskFile::sortNaturally (files);
    return files;
}

juce::String XciFileBrowser::getDisplayName (const juce::String& path) const
{
    // Text that is not an absolute path, such as an empty value, is shown as it stands rather than
    // treated as a file.
    const auto name = juce::File::isAbsolutePath (path) ? juce::File (path).getFileNameWithoutExtension() : path;
    return capitalize ? name.toUpperCase() : name;
}

//==============================================================================
void XciFileBrowser::resized()
{
    const int w = getWidth(), h = getHeight();
    juce::Rectangle<int> rest (0, 0, w, h);

    // Example: w = 200, h = 24 and a label 20 pixels wide give the on/off button 48 pixels. The
    // rest then starts at x = 50 with 150 x 20, inset 2 pixels top and bottom.
    if (showOnOffButton)
    {
        const auto t = (int) std::ceil (juce::Font (12.0f).getStringWidthFloat (onOffButton.getButtonText()));
        onOffButton.setBounds (0, 0, t + 28, h);
        rest = { t + 30, 2, juce::jmax (0, w - t - 30), juce::jmax (0, h - 4) };
    }

    if (nudgeButtons)
    {
        // The nudge buttons are square and as tall as the remaining area. Continuing the example
        // with s = 20: next sits at 180, prev at 158, and the main button keeps 150 - 44 = 106
        // pixels, ending 2 pixels before prev.
        const int s = rest.getHeight();
        nextButton.setBounds (rest.getRight() - s, rest.getY(), s, s);
        prevButton.setBounds (rest.getRight() - 2 * s - 2, rest.getY(), s, s);
        rest.setWidth (juce::jmax (0, rest.getWidth() - 2 * s - 4));
    }

    mainButton.setBounds (rest);
}

void XciFileBrowser::paintOverChildren (juce::Graphics& g)
{
    // 0x33 of 255 gives a faint accent tint over the children while a file drag hovers.
    if (dragHover)
        g.fillAll (LookColours::accent.withAlpha ((juce::uint8) 0x33));
}

void XciFileBrowser::buttonClicked (juce::Button* b)
{
    if (b == &mainButton)
        showMenu();
    else if (b == &nextButton)
        step (1);
    else if (b == &prevButton)
        step (-1);
    else if (b == &onOffButton)
        toggleOn();
}

bool XciFileBrowser::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto code = key.getKeyCode();

    // Left and up step back, right and down step forward, Return and Space open the menu. Any
    // other key returns false so it can reach other listeners.
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::upKey)
        step (-1);
    else if (code == juce::KeyPress::rightKey || code == juce::KeyPress::downKey)
        step (1);
    else if (code == juce::KeyPress::returnKey || code == juce::KeyPress::spaceKey)
        showMenu();
    else
        return false;

    return true;
}

//==============================================================================
juce::PopupMenu XciFileBrowser::buildMenu()
{
    juce::PopupMenu menu;

    // An Off item is offered only when "on" is bound and no separate on/off button already
    // provides the switch.
    if (onBound && ! showOnOffButton)
        menu.addItem (offId, "Off");

    if (allowAddFile)
    {
        menu.addItem (chooseFileId, "Choose File...");
        menu.addSeparator();
    }

    // The listed files are kept in menuFiles, so the id returned later maps back to the same file
    // even if the folder changes while the menu is open.
    menuFiles = listFolder (menuFolder);
    for (int i = 0; i < menuFiles.size(); ++i)
        menu.addItem (firstFileId + i, getDisplayName (menuFiles[i].getFullPathName()));

    return menu;
}

void XciFileBrowser::showMenu()
{
    // Both guards are checked in the callback, because the menu can be answered after this
    // component has been deleted.
    juce::Component::SafePointer<juce::Component> safe (this);
    juce::WeakReference<XciFileBrowser> self (this);

    buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [safe, self] (int id)
    {
        if (safe != nullptr && self != nullptr)
            self->handleMenuResult (id);
    });
}

void XciFileBrowser::handleMenuResult (int id)
{
    // Id 0, which a dismissed menu returns, matches none of the cases and does nothing. A file id
    // beyond the stored list is ignored.
    if (id >= firstFileId)
    {
        if (juce::isPositiveAndBelow (id - firstFileId, menuFiles.size()))
            chooseFile (menuFiles[id - firstFileId]);
    }
    else if (id == offId)
    {
        getDefinition().setValue ("on", false);
    }
    else if (id == chooseFileId && allowAddFile)
    {
        // JUCE's own dialog, asynchronous; it starts no helper program.
        juce::StringArray wildcards;
        for (auto& e : extensions)
            wildcards.add ("*." + e);

        // The chooser is held in a member so it outlives this call while open, and the destructor
        // releases it. Its wildcards are rebuilt from the parsed extensions, so wav and mp3 give
        // "*.wav;*.mp3".
        chooser = std::make_unique<juce::FileChooser> ("Choose File", menuFolder, wildcards.joinIntoString (";"), false);
        juce::WeakReference<XciFileBrowser> self (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [self] (const juce::FileChooser& fc)
        {
            // A cancelled dialog yields the empty File, which is ignored.
            if (self != nullptr && fc.getResult() != juce::File())
                self->chooseFile (fc.getResult());
        });
    }
}

void XciFileBrowser::chooseFile (const juce::File& file)
{
    auto& d = getDefinition();
    d.setValue ("value", file.getFullPathName());

    // "on" is written only when it is bound and currently off, so an unchanged "on" is not written
    // again.
    if (onBound && ! (bool) d.getValue ("on"))
        d.setValue ("on", true);
}

void XciFileBrowser::step (int direction)
{
    // The folder is listed again on each call. Example: with files a, b, c and value b, +1 gives
    // c; at c, +1 leaves the value as it is; a value not in the folder jumps to a in either
    // direction.
    const auto files = listFolder (stepFolder);
    if (files.isEmpty())
        return;

    const auto current = getDefinition().getValue ("value").toString();
    int index = -1;
    for (int i = 0; i < files.size() && index < 0; ++i)
        if (files[i].getFullPathName() == current)
            index = i;

    if (index < 0)
        return getDefinition().setValue ("value", files.getFirst().getFullPathName());

    const int next = index + direction;
    // Stepping back from the first file reselects that same file.
    if (next == -1)
        getDefinition().setValue ("value", files.getFirst().getFullPathName());
    else if (juce::isPositiveAndBelow (next, files.size()))
        getDefinition().setValue ("value", files[next].getFullPathName());
}

void XciFileBrowser::toggleOn()
{
    // The current state is read from the definition rather than the button. The button is then set
    // without notification, so buttonClicked is not called again.
    const bool on = ! (bool) getDefinition().getValue ("on");
    onOffButton.setToggleState (on, juce::dontSendNotification);
    getDefinition().setValue ("on", on);
}

void XciFileBrowser::onValue (const juce::var&)
{
    refreshMainText();
}

void XciFileBrowser::onOn (const juce::var& value)
{
    // Without a shown on/off button there is no toggle to update; only the label changes.
    if (showOnOffButton)
        onOffButton.setToggleState ((bool) value, juce::dontSendNotification);

    refreshMainText();
}

void XciFileBrowser::refreshMainText()
{
    auto& d = getDefinition();
    // The label reads Off only when the menu's Off item is the switch; otherwise it shows the
    // chosen file's name.
    if (onBound && ! showOnOffButton && ! (bool) d.getValue ("on"))
        mainButton.setButtonText ("Off");
    else
        mainButton.setButtonText (getDisplayName (d.getValue ("value").toString()));
}

//==============================================================================
bool XciFileBrowser::isInterestedInFileDrag (const juce::StringArray&)
{
    return acceptFileDrags;
}

void XciFileBrowser::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void XciFileBrowser::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void XciFileBrowser::filesDropped (const juce::StringArray& paths, int, int)
{
    // The hover tint is cleared before any check, so it goes away even when the drop is refused.
    dragHover = false;
    repaint();

    if (! allowAddFile)
        return;

    // Only the first dropped path that is an existing absolute file with a listed extension is
    // taken; the others are ignored.
    for (auto& p : paths)
    {
        const juce::File f (p);
        if (juce::File::isAbsolutePath (p) && f.existsAsFile() && matches (f))
            return chooseFile (f);
    }
}

} // namespace wmk
} // namespace wmk

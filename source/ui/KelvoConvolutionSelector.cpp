/*
 * Implements the impulse-response selector. The constructor stores the folder as a library path
 * and wires up the picture button. Each click builds a fresh menu from the folder's current
 * entries and opens it through showMenuFor. handleChoiceResult maps the result back to the
 * remembered entries, tells the listeners and updates the shown name. setCurrentFile changes the
 * name without telling anyone.
 */
#include "KelvoConvolutionSelector.h"
#include "AsyncMenu.h"

#include "wmk_plugin/xci/LookColours.h"

namespace
{
    // With the user library at "/x/Lib", the folder "/x/Lib/IR" becomes "$USER_LIBRARY_DIR/IR",
    // and "/x/Lib" itself becomes "$USER_LIBRARY_DIR". Other folders are kept as full paths.
    wmk::LibraryPath asLibraryPath (const juce::File& folder)
    {
        const auto full = folder.getFullPathName();
        const auto userLibrary = wmk::LibraryPath ("$USER_LIBRARY_DIR").getFile().getFullPathName();

        // The separator check stops a sibling such as "/x/Lib2" from counting as inside the
        // library.
        if (userLibrary.isNotEmpty() && (full == userLibrary || full.startsWith (userLibrary + juce::File::getSeparatorString())))
            return wmk::LibraryPath ("$USER_LIBRARY_DIR" + full.substring (userLibrary.length()));

        return wmk::LibraryPath (full);
    }
}

KelvoConvolutionSelector::KelvoConvolutionSelector (const juce::File& folderToList)
    : folder (asLibraryPath (folderToList))
{
    addAndMakeVisible (button);
    button.addListener (this);
    // The selector takes the button's size, which the button took from half its picture.
    setSize (button.getWidth(), button.getHeight());

    button.setColour (juce::TextButton::textColourOffId, wmk::LookColours::label);
    button.setTextInsets (juce::BorderSize<float> (0.0f, 30.0f, 0.0f, 20.0f));

    refreshText();
}

KelvoConvolutionSelector::~KelvoConvolutionSelector()
{
    button.removeListener (this);
}

void KelvoConvolutionSelector::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void KelvoConvolutionSelector::removeListener (Listener* listener)
{
    listeners.removeAllInstancesOf (listener);
}

juce::String KelvoConvolutionSelector::displayName (const juce::File& file)
{
    auto name = file.getFileName();
    // "Hall.Large.wav" gives "HALL.LARGE". ".hidden" has its dot at 0 and stays ".HIDDEN". A name
    // without a dot is only upper-cased.
    const auto dot = name.lastIndexOfChar ('.');

    if (dot > 0)
        name = name.substring (0, dot);

    return name.toUpperCase();
}

void KelvoConvolutionSelector::setCurrentFile (const juce::String& fullPath)
{
    // A relative text (from a preset or host state) would resolve against whatever the
    // working folder is; it names no file.
    currentPath = juce::File::isAbsolutePath (fullPath) ? fullPath : juce::String();
    refreshText();
}

void KelvoConvolutionSelector::refreshText()
{
    button.setButtonText (currentPath.isEmpty() ? juce::String() : displayName (juce::File (currentPath)));
}

juce::PopupMenu KelvoConvolutionSelector::buildChoiceMenu()
{
    // Linux returns directory entries in no fixed order.
    shownEntries = folder.getFile().findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    // Sorting by file name ignoring case gives the same menu order on every platform.
    std::sort (shownEntries.begin(), shownEntries.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareIgnoreCase (b.getFileName()) < 0; });

    juce::PopupMenu menu;

    // Item ids start at firstItemId, so id 5 maps back to entry 2.
    for (int i = 0; i < shownEntries.size(); ++i)
        menu.addItem (firstItemId + i, displayName (shownEntries.getReference (i)));

    return menu;
}

void KelvoConvolutionSelector::handleChoiceResult (int result)
{
    const auto index = result - firstItemId;

    // A result below firstItemId, such as 0, or one past the shown entries does nothing.
    if (! juce::isPositiveAndBelow (index, shownEntries.size()))
        return;

    // A listener may add or remove listeners; each round works on a copy.
    const auto toTell = listeners;

    // Listeners are told last added first: each hears impulseResponseSwitched (true) before any
    // hears impulseResponseChosen.
    for (int i = toTell.size(); --i >= 0;)
        toTell.getUnchecked (i)->impulseResponseSwitched (true);

    refreshText();
    currentPath = shownEntries.getReference (index).getFullPathName();

    for (int i = toTell.size(); --i >= 0;)
        toTell.getUnchecked (i)->impulseResponseChosen (currentPath);

    refreshText();
}

void KelvoConvolutionSelector::buttonClicked (juce::Button* clicked)
{
    if (clicked != &button)
        return;

    // The menu is rebuilt on every click, so its entries are the folder's contents at that moment.
    showMenuFor (buildChoiceMenu(), *this, [] (KelvoConvolutionSelector& selector, int result)
                 { selector.handleChoiceResult (result); });
}

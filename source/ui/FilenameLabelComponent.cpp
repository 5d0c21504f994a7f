/*
 * One row of the saved-clips list, showing a clip file's name with a button at its right. It works
 * through references to the owning SavedSamplesComponent, the ListBox, and the entry's File and
 * highlight value, so a rename writes the new path into the entry and highlight changes appear on
 * the next paint. A plain click selects the row, a menu click opens the owner's row menu, a drag
 * hands the file to the owner, and a committed label edit renames the file on disk.
 */
#include "FilenameLabelComponent.h"
#include "SavedSamplesComponent.h"

#include "wmk_plugin/xci/LookColours.h"

FilenameLabelComponent::FilenameLabelComponent (SavedSamplesComponent& o, juce::ListBox& l, int r,
                                                juce::File& entryFile, float& entryHighlight,
                                                std::function<void()> changedCallback)
    : owner (o), list (l), row (r), file (entryFile), highlight (entryHighlight),
      button (entryFile, o), changed (std::move (changedCallback))
{
    setTooltip ("Drag to export audio");

    label.setColour (juce::Label::textColourId, wmk::LookColours::label);
    label.setColour (juce::Label::backgroundColourId, wmk::LookColours::none);
    // While renamed, the name is typed light on the selected row's dark blue.
    label.setColour (juce::Label::textWhenEditingColourId, wmk::LookColours::labelHighlight);
    label.setColour (juce::Label::backgroundWhenEditingColourId, wmk::LookColours::none);
    label.setColour (juce::CaretComponent::caretColourId, wmk::LookColours::labelHighlight);
    // Clicks, double-clicks and drags pass through the label to this component's own handlers.
    label.setInterceptsMouseClicks (false, false);
    label.addListener (this);
    showName();
    addAndMakeVisible (label);
    addChildComponent (button);

    updateButtonVisibility();
    // Rechecks once a second whether the owner auditions this file, because the button's
    // visibility depends on it.
    startTimer (1000);
}

FilenameLabelComponent::~FilenameLabelComponent()
{
    label.removeListener (this);
}

void FilenameLabelComponent::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
    // A double-click on the label starts editing only while the row is selected, and losing focus
    // keeps the typed text.
    label.setEditable (false, selected, false);
    updateButtonVisibility();
    repaint();
}

void FilenameLabelComponent::updateButtonVisibility()
{
    button.setFile (file);
    button.setVisible (selected || owner.isAuditioned (file));
}

void FilenameLabelComponent::showName()
{
    label.setText (file.getFileNameWithoutExtension(), juce::dontSendNotification);
}

void FilenameLabelComponent::startRename()
{
    label.showEditor();
}

void FilenameLabelComponent::resized()
{
    // The button is a square of the smaller side at the right edge: a 300 by 24 row gives it 276
    // to 300 and the label 0 to 276, with a 22-point font.
    const auto s = juce::jmin (getWidth(), getHeight());
    button.setBounds (getWidth() - s, 0, s, getHeight());
    label.setBounds (0, 0, getWidth() - s, getHeight());
    label.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), "Regular",
                               juce::jlimit (0.1f, 10000.0f, (float) getHeight() - 2.0f)));
}

void FilenameLabelComponent::paint (juce::Graphics& g)
{
    if (selected)
        g.fillAll (juce::Colour (0xff324664));
}

void FilenameLabelComponent::paintOverChildren (juce::Graphics& g)
{
    // Half of the highlight sets the alpha: 1.0 gives 128, while 0 or less gives 0 and nothing is
    // drawn.
    const auto alpha = (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (highlight * 0.5f * 255.0f));
    if (alpha == 0)
        return;

    g.setColour (wmk::LookColours::amber.withAlpha (alpha));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

void FilenameLabelComponent::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
    {
        // Empty modifiers make any plain click select just this row.
        list.selectRowsBasedOnModifierKeys (row, {}, false);
        return;
    }

    // The rows may be rebuilt while the menu is open (the 10 s rescan), so the result
    // goes to the list, guarded, with the file copied now.
    juce::Component::SafePointer<SavedSamplesComponent> safeOwner (&owner);
    const auto target = file;
    SavedSamplesComponent::buildRowMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                                         [safeOwner, target] (int result)
                                                         {
                                                             if (auto* o = safeOwner.getComponent())
                                                                 o->handleRowMenuResult (result, target);
                                                         });
}

void FilenameLabelComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    startRename();
}

void FilenameLabelComponent::mouseDrag (const juce::MouseEvent& e)
{
    // Less than 10 pixels of movement still counts as a click, not as an export drag.
    if (e.getDistanceFromDragStart() > 10)
        owner.startDragOut (file, this);
}

void FilenameLabelComponent::labelTextChanged (juce::Label*)
{
    rename (label.getText());
}

void FilenameLabelComponent::rename (const juce::String& typed)
{
    // For example, " take 2 " becomes "take 2.wav"; an existing .wav ending in any case is kept,
    // and illegal characters are then removed.
    auto name = typed.trim();
    if (! name.endsWithIgnoreCase (".wav"))
        name << ".wav";
    name = juce::File::createLegalFileName (name);

    const auto target = file.getParentDirectory().getChildFile (name);

    // Only a plain name in the clips folder is accepted: nothing shorter than "x.wav",
    // no existing file, no name that leaves the folder.
    if (name.length() <= 4 || target.getParentDirectory() != file.getParentDirectory()
        || target.exists() || ! file.moveFileTo (target))
    {
        // The label goes back to the current file's name whenever the rename is refused or the
        // move fails.
        showName();
        return;
    }

    // The owner learns of the rename while file still holds the old path; the assignment then
    // writes the new path back into the list's entry.
    owner.clipRenamed (file, target);
    file = target;
    showName();
    updateButtonVisibility();

    if (changed)
        changed();
}

void FilenameLabelComponent::editorShown (juce::Label*, juce::TextEditor& editor)
{
    // After the row's menu the window hands the keys back to what held them before it.
    editorKeeper = std::make_unique<wmk::KeyboardFocusKeeper> (editor, editor);
    // The keeper lives only while the editor is shown; editorHidden() destroys it.
    editorKeeper->setActive (true);
}

void FilenameLabelComponent::editorHidden (juce::Label*, juce::TextEditor&)
{
    editorKeeper.reset();
}

void FilenameLabelComponent::timerCallback()
{
    updateButtonVisibility();
}

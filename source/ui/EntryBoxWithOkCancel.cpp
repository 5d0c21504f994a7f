/*
 * Builds and lays out the entry box and routes its events. Both buttons and the editor's Return
 * key meet in buttonClicked(), which calls textEntered() for Ok before hiding the box.
 * visibilityChanged() gives the editor the focus and switches the focus keeper on and off with the
 * box's visibility.
 */
#include "EntryBoxWithOkCancel.h"

#include "wmk_plugin/xci/LookColours.h"

EntryBoxWithOkCancel::EntryBoxWithOkCancel (const juce::String& promptText)
{
    for (auto* child : std::initializer_list<juce::Component*> { &editor, &okButton, &cancelButton, &prompt })
        addAndMakeVisible (child);

    prompt.setText (promptText, juce::dontSendNotification);

    okButton.addListener (this);
    cancelButton.addListener (this);
    editor.addListener (this);

    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff555555).withBrightness (0.05f));

    editor.setExplicitFocusOrder (1);
    cancelButton.setExplicitFocusOrder (2);
    okButton.setExplicitFocusOrder (3);
}

EntryBoxWithOkCancel::~EntryBoxWithOkCancel()
{
    editor.removeListener (this);
    cancelButton.removeListener (this);
    okButton.removeListener (this);
}

void EntryBoxWithOkCancel::paint (juce::Graphics& g)
{
    g.fillAll (wmk::LookColours::panel);
    g.setColour (wmk::LookColours::label);
    g.drawRect (getLocalBounds(), 1);
}

void EntryBoxWithOkCancel::resized()
{
    const auto w = getWidth();
    prompt.setBounds (14, 14, w - 28, 20);
    editor.setBounds (14, 34, w - 28, 20);

    // Each button takes a quarter of the inner width, and Ok ends 14 pixels from the right: at w =
    // 228, b = 50, so Cancel spans 114 to 164 and Ok spans 164 to 214.
    const auto b = (w - 28) / 4;
    cancelButton.setBounds (w / 2, 68, b, 20);
    okButton.setBounds (w / 2 + b, 68, b, 20);

    // The height is forced here; the nested resized() then finds it already equal, so the
    // recursion stops.
    if (getHeight() != boxHeight)
        setSize (w, boxHeight);
}

void EntryBoxWithOkCancel::visibilityChanged()
{
    if (isVisible())
        editor.toFront (false);

    focusKeeper.setActive (isVisible());
}

void EntryBoxWithOkCancel::buttonClicked (juce::Button* button)
{
    if (button == &okButton)
        textEntered (editor.getText());

    setVisible (false);
}

void EntryBoxWithOkCancel::textEditorReturnKeyPressed (juce::TextEditor&)
{
    buttonClicked (&okButton);
}

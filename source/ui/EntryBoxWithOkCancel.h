#pragma once

#include "wmk_plugin/xci/KeyboardFocusKeeper.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A framed box with a prompt, a one-line text editor and Cancel / Ok buttons. Ok (or
    Return in the editor) hands the text to textEntered() and hides the box; Cancel
    only hides it; Escape does nothing. The box is always 102 pixels high.

    When it becomes visible its editor takes the keyboard focus, bringing the window's
    focus to it first; while the box is open, focus that the window system hands to
    another part of the same window (not a click) comes back to the editor, since a
    plug-in window that regains the focus gives it to whatever held it before. Tab
    goes editor, Cancel, Ok. Message thread only.
*/
class EntryBoxWithOkCancel : public juce::Component,
                             public juce::Button::Listener,
                             public juce::TextEditor::Listener
{
public:
    static constexpr int boxHeight = 102;

    explicit EntryBoxWithOkCancel (const juce::String& promptText);
    ~EntryBoxWithOkCancel() override;

    /** Called with the editor's text when the user confirms it. */
    virtual void textEntered (const juce::String& text) = 0;

    juce::TextEditor& getEditor() noexcept            { return editor; }
    juce::Label& getPrompt() noexcept                 { return prompt; }
    juce::TextButton& getOkButton() noexcept          { return okButton; }
    juce::TextButton& getCancelButton() noexcept      { return cancelButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override   {}

protected:
    juce::Label prompt;
    juce::TextEditor editor;
    juce::TextButton cancelButton { "Cancel" };
    juce::TextButton okButton { "Ok" };

private:
    wmk::KeyboardFocusKeeper focusKeeper { *this, editor };

    JUCE_DECLARE_NON_COPYABLE (EntryBoxWithOkCancel)
};

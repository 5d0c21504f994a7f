#pragma once

#include "EmbeddedResources.h"
#include "KeyboardFocusKeeper.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace wmk
{

/** Draws one attributed string over its whole area. */
class GenericDialogText : public juce::Component
{
public:
    GenericDialogText();

    void setText (const juce::AttributedString& newText);
    const juce::AttributedString& getText() const noexcept   { return text; }

    void paint (juce::Graphics&) override;

private:
    juce::AttributedString text;
};

/** The in-editor message and question box, laid over the whole plug-in editor.

    launch() adds it to the first juce::AudioProcessorEditor above a starting
    component (nothing happens when there is none). It enters no modal state: in a
    plug-in that would block every other plug-in window of the host process. A button
    click hides the dialog and reports the button's index first to the listener, then
    to the button callback; either may delete the dialog. The caller owns the dialog.
    Message thread only.
*/
class GenericDialog : public juce::Component,
                      public juce::Button::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void genericDialogButtonClicked (int buttonIndex) = 0;
    };

    GenericDialog();
    ~GenericDialog() override;

    /** Appends a 60 x 20 button; a shortcut key code of 0 means none. */
    void addButton (const juce::String& text, int shortcutKeyCode);

    /** Shows the text centred, brings the dialog to the front and focuses the entry,
        which keeps the keys while the dialog shows (see KeyboardFocusKeeper). */
    void setMessage (const juce::AttributedString& message);
    void setMessage (const juce::String& message);

    /** Adds a one-line text entry holding initialText, all of it selected. */
    void addTextEntry (const juce::String& name, const juce::String& initialText);
    juce::String getEntryText() const;
    juce::TextEditor* getEntry() const noexcept           { return entry.get(); }

    void setButtonCallback (std::function<void (int)> callback)   { onButton = std::move (callback); }
    void setListener (Listener* newListener) noexcept              { listener = newListener; }

    bool isShown() const noexcept                          { return shown; }
    const GenericDialogText& getTextComponent() const noexcept     { return text; }
    juce::Component& getButtonRow() noexcept               { return buttonRow; }
    juce::TextButton* getButton (int index) const noexcept { return buttons[index]; }
    int getNumButtons() const noexcept                     { return buttons.size(); }

    /** Adds the dialog to the editor above startingComponent (at most 100 steps up),
        sized to the editor less 10 pixels on every side.
    */
    static void launch (GenericDialog& dialog, juce::Component* startingComponent);

    /** The first plug-in editor at or above startingComponent (at most 100 steps), or null. */
    static juce::Component* findEditorAbove (juce::Component* startingComponent);

    static std::unique_ptr<GenericDialog> createYesNoDialog (const juce::String& title, const juce::String& message,
                                                             juce::Component* startingComponent);
    static std::unique_ptr<GenericDialog> createNameEntryDialog (const juce::String& title, const juce::String& message,
                                                                 juce::Component* startingComponent,
                                                                 const juce::String& initialText);
    static void setTitleAndMessage (GenericDialog& dialog, const juce::String& title, const juce::String& message);

    static constexpr const char* allowedNameCharacters
        = "_- ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz01234567890";

    void resized() override;
    void paint (juce::Graphics&) override;
    void parentSizeChanged() override;
    void visibilityChanged() override;
    void buttonClicked (juce::Button*) override;

protected:
    /** Places the dialog in its parent; subclasses that size themselves override it. */
    virtual void placeInParent();

private:
    void clickButton (int index);
    void rebuildChildren();
    void layoutButtons();

    juce::DropShadower shadower;
    int spacing = 4;
    bool shown = false;
    Listener* listener = nullptr;
    std::function<void (int)> onButton;
    GenericDialogText text;
    std::unique_ptr<juce::TextEditor> entry;
    std::unique_ptr<KeyboardFocusKeeper> entryKeeper;
    juce::Component buttonRow;
    juce::OwnedArray<juce::TextButton> buttons;
    juce::Array<juce::Component*> visibleChildren;
    juce::SharedResourcePointer<EmbeddedResources> resources;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenericDialog)
};

} // namespace wmk

/*
 * A message panel for plugin editors. GenericDialogText draws an attributed message and breaks any
 * word too wide for its box. GenericDialog stacks that text, an optional text entry and a
 * right-aligned row of buttons inside an opaque rounded frame. launch finds the enclosing
 * AudioProcessorEditor, adds the dialog to it and fits it to the editor. A click hides the dialog
 * and reports the button's index to the listener and to onButton. createYesNoDialog and
 * createNameEntryDialog put together the two common forms.
 */
#include "GenericDialog.h"
#include "LookAndFeelWM.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace wmk
{

GenericDialogText::GenericDialogText()
{
    // Clicks go through the text to whatever lies beneath it.
    setInterceptsMouseClicks (false, false);
}

void GenericDialogText::setText (const juce::AttributedString& newText)
{
    text = newText;
    repaint();
}

namespace
{
    /** The text with a line break put into every word wider than the box: JUCE's own
        layout never breaks a word, so a file's path would be cut off at both sides. */
    juce::AttributedString breakLongWords (const juce::AttributedString& text, float width)
    {
        // With no width, every character would break onto its own line, so the text passes through
        // as it is.
        if (width <= 0.0f)
            return text;

        // The copy keeps the string's other settings, such as justification. Only its text and
        // runs are emptied, so each run can be appended again.
        auto result = text;
        result.clear();

        for (int i = 0; i < text.getNumAttributes(); ++i)
        {
            const auto& attribute = text.getAttribute (i);
            const auto run = text.getText().substring (attribute.range.getStart(), attribute.range.getEnd());
            const auto length = run.length();

            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            // offsets has one entry more than glyphs, the right edge of the last glyph, which the
            // loop reads as offsets[c + 1].
            attribute.font.getGlyphPositions (run, glyphs, offsets);

            // Without one glyph per character the pieces cannot be measured; leave it.
            if (glyphs.size() != length)
            {
                result.append (run, attribute.font, attribute.colour);
                continue;
            }

            juce::Array<juce::juce_wchar> out;
            out.ensureStorageAllocated (length + 16);
            auto inWord = false;
            auto pieceStart = 0.0f;
            auto p = run.getCharPointer();

            for (int c = 0; c < length; ++c)
            {
                const auto character = p.getAndAdvance();

                if (juce::CharacterFunctions::isWhitespace (character))
                {
                    inWord = false;
                }
                else if (! inWord)
                {
                    // A piece starts at each word's first character. When the next character's
                    // right edge lies more than width past the piece's start, a line break goes in
                    // before it and a new piece starts there. With width 50 and glyphs 10 wide, a
                    // 12-letter word breaks before its 6th and 11th letters.
                    inWord = true;
                    pieceStart = offsets[c];
                }
                else if (offsets[c + 1] - pieceStart > width)
                {
                    out.add ('\n');
                    pieceStart = offsets[c];
                }

                out.add (character);
            }

            // juce_wchar holds one 32-bit code point, so the collected characters are read as
            // UTF-32 of explicit length.
            result.append (juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (out.begin())),
                                         (size_t) out.size()),
                           attribute.font, attribute.colour);
        }

        return result;
    }
}

void GenericDialogText::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    // The breaking is redone on every paint, so it follows the current width without storing a
    // broken copy.
    breakLongWords (text, area.getWidth()).draw (g, area);
}

//==============================================================================
GenericDialog::GenericDialog()
    : shadower (juce::DropShadow (juce::Colours::black, 4, { 3, 3 }))
{
    // The shadower draws the drop shadow around this dialog.
    shadower.setOwner (this);
    rebuildChildren();
}

GenericDialog::~GenericDialog() = default;

void GenericDialog::addButton (const juce::String& buttonText, int shortcutKeyCode)
{
    auto* b = buttons.add (new juce::TextButton (buttonText));
    b->addListener (this);

    // A key code of 0 means the button gets no shortcut.
    if (shortcutKeyCode != 0)
        b->addShortcut (juce::KeyPress (shortcutKeyCode));

    buttonRow.addAndMakeVisible (b);
    // The row is sized here, because resized right-aligns it by its current width.
    layoutButtons();
    rebuildChildren();
}

void GenericDialog::setMessage (const juce::AttributedString& message)
{
    auto copy = message;
    // Justification is set on a copy, so the caller's string keeps its own.
    copy.setJustification (juce::Justification::centred);
    text.setText (copy);

    rebuildChildren();
    // Laid out again, because the text height depends on how many children there are.
    resized();
    setVisible (true);
    setAlwaysOnTop (true);
    toFront (true);

    // The keeper is switched on each time a message is set and off again in visibilityChanged when
    // the dialog hides.
    if (entryKeeper != nullptr)
        entryKeeper->setActive (true);
}

void GenericDialog::setMessage (const juce::String& message)
{
    juce::AttributedString s;
    s.append (message, juce::Font(), LookColours::labelHighlight);
    setMessage (s);
}

void GenericDialog::addTextEntry (const juce::String& name, const juce::String& initialText)
{
    // The old keeper goes before the editor it refers to is replaced, so it never outlives that
    // editor.
    entryKeeper.reset();
    entry = std::make_unique<juce::TextEditor> (name);
    entryKeeper = std::make_unique<KeyboardFocusKeeper> (*this, *entry);
    entry->setColour (juce::TextEditor::outlineColourId, findColour (juce::ComboBox::outlineColourId));
    entry->setFont (getLookAndFeel().getAlertWindowMessageFont());
    entry->setText (initialText, false);

    // Selected with the caret at its end: typing replaces it, Right or End keeps it.
    entry->setCaretPosition (0);
    entry->moveCaretToEnd (true);
    rebuildChildren();
}

juce::String GenericDialog::getEntryText() const
{
    return entry != nullptr ? entry->getText() : juce::String();
}

void GenericDialog::rebuildChildren()
{
    // Rebuilt in the order text, entry, button row. resized counts these children to size the
    // text.
    visibleChildren.clear();
    visibleChildren.add (&text);

    if (entry != nullptr)
        visibleChildren.add (entry.get());

    visibleChildren.add (&buttonRow);

    for (auto* c : visibleChildren)
        addAndMakeVisible (c);
}

void GenericDialog::layoutButtons()
{
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (i * (60 + spacing), 0, 60, 20);

    // The row is n buttons of 60 with spacing between them: with a spacing of 5, three buttons
    // give 190 pixels, and no buttons give 0.
    buttonRow.setSize (juce::jmax (0, buttons.size() * (60 + spacing) - spacing), 20);
}

void GenericDialog::resized()
{
    const auto s = spacing, w = getWidth(), h = getHeight();

    // Nothing moves when both sides are no larger than two spacings.
    if (2 * s >= w && 2 * s >= h)
        return;

    // e and f are the room left after the spacing and a 20-pixel inset on each side, and the
    // content box is at most 400 square, centred in it. With spacing 5 and a 600 by 500 dialog,
    // the box is 400 square at (100, 50).
    const auto e = juce::jmax (0, h - 2 * s - 40);
    const auto f = juce::jmax (0, w - 2 * s - 40);
    const auto g = juce::jmin (e, 400);
    const auto c = juce::jmin (f, 400);
    const auto x = s + (f - c) / 2 + 20;
    const auto y = (e - g) / 2 + s + 20;

    // The text height is the content height, plus 20 with no entry, minus 5 per child, the row
    // height and 15. A 400 box with no entry and a 20-high row gives 400 + 20 - 10 - 20 - 15 =
    // 375.
    const auto t = g + (entry == nullptr ? 20 : 0) - 5 * visibleChildren.size() - buttonRow.getHeight() - 15;
    text.setBounds (x, y, c, juce::jmax (0, t));

    // Measured from the dialog's top, not from the text's.
    auto p = t + 5;

    if (entry != nullptr)
    {
        entry->setBounds (x, p, c, 20);
        p += entry->getHeight() + 5;
    }

    const auto rowWidth = buttonRow.getWidth();
    // The row is right-aligned within the content box.
    buttonRow.setBounds (x + c - rowWidth, p, rowWidth, buttonRow.getHeight());
}

void GenericDialog::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // Opaque: whatever lies under a message would run into its text.
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);

    g.setColour (LookColours::labelHighlight);
    g.drawRoundedRectangle (5.0f, 5.0f, w - 10.0f, h - 10.0f, 6.0f, 2.0f);

    g.beginTransparencyLayer (0.3f);
    // The alert image is fitted into the right half of a 50-pixel band at the top and drawn at 30
    // % opacity.
    g.drawImageWithin (resources->alertImage, getWidth() / 2, 10, getWidth() / 2 - 20, 50,
                       juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid);
    g.endTransparencyLayer();
}

void GenericDialog::placeInParent()
{
    if (auto* parent = getParentComponent())
    {
        // Fills the parent less 10 pixels on each side: a 500 by 400 editor gives a 480 by 380
        // dialog at (10, 10).
        setBounds (juce::Rectangle<int> (parent->getWidth() - 20, parent->getHeight() - 20)
                       .withCentre (parent->getLocalBounds().getCentre()));
        setAlwaysOnTop (true);
    }
}

void GenericDialog::visibilityChanged()
{
    // Releases the entry's focus keeper once the dialog is hidden.
    if (entryKeeper != nullptr && ! isVisible())
        entryKeeper->setActive (false);
}

void GenericDialog::parentSizeChanged()
{
    // Only a dialog placed by launch follows its parent's size.
    if (shown)
        placeInParent();
}

juce::Component* GenericDialog::findEditorAbove (juce::Component* start)
{
    auto* c = start;

    // Checks start itself and at most 100 ancestors above it.
    for (int steps = 0; c != nullptr && steps <= 100; ++steps, c = c->getParentComponent())
        if (dynamic_cast<juce::AudioProcessorEditor*> (c) != nullptr)
            return c;

    return nullptr;
}

void GenericDialog::launch (GenericDialog& dialog, juce::Component* start)
{
    auto* editor = findEditorAbove (start);

    // With no editor above start, the dialog is not added anywhere.
    if (editor == nullptr)
        return;

    dialog.setVisible (true);
    editor->addAndMakeVisible (dialog);
    // shown is set only after the dialog has been added, and placeInParent then sizes it. From
    // then on parentSizeChanged keeps it fitted.
    dialog.shown = true;
    dialog.placeInParent();
    dialog.setAlwaysOnTop (true);
}

void GenericDialog::buttonClicked (juce::Button* button)
{
    // A button that is not in the list gives index -1.
    clickButton (buttons.indexOf (static_cast<juce::TextButton*> (button)));
}

void GenericDialog::clickButton (int index)
{
    // Hidden before any callback runs, which also releases the entry's focus keeper through
    // visibilityChanged.
    setVisible (false);

    // The listener may delete this dialog: keep a copy of the callback and touch
    // nothing of the dialog afterwards.
    auto callback = onButton;

    // The listener is told first, then the copied callback runs.
    if (listener != nullptr)
        listener->genericDialogButtonClicked (index);

    if (callback)
        callback (index);
}

//==============================================================================
void GenericDialog::setTitleAndMessage (GenericDialog& dialog, const juce::String& title, const juce::String& message)
{
    const auto sans = juce::Font::getDefaultSansSerifFontName();
    juce::AttributedString s;
    // The title in 16-point bold, then a blank line, then the message in 13-point plain, both in
    // the highlight colour.
    s.append (title + "\n\n", juce::Font (sans, 16.0f, juce::Font::bold), LookColours::labelHighlight);
    s.append (message, juce::Font (sans, 13.0f, juce::Font::plain), LookColours::labelHighlight);
    dialog.setMessage (s);
}

std::unique_ptr<GenericDialog> GenericDialog::createYesNoDialog (const juce::String& title, const juce::String& message,
                                                                 juce::Component* start)
{
    auto dialog = std::make_unique<GenericDialog>();
    // Yes has no shortcut; Escape answers No.
    dialog->addButton ("Yes", 0);
    dialog->addButton ("No", juce::KeyPress::escapeKey);

    // Launched before the message is set, so setMessage brings forward a dialog that is already
    // inside the editor. Without start, the caller has to add the dialog somewhere itself.
    if (start != nullptr)
        launch (*dialog, start);

    setTitleAndMessage (*dialog, title, message);
    return dialog;
}

std::unique_ptr<GenericDialog> GenericDialog::createNameEntryDialog (const juce::String& title, const juce::String& message,
                                                                     juce::Component* start, const juce::String& initialText)
{
    auto dialog = std::make_unique<GenericDialog>();
    dialog->addTextEntry ({}, initialText);
    dialog->entry->setInputRestrictions (64, allowedNameCharacters);

    // A focused text editor consumes Return and Escape, so the entry answers for the buttons.
    auto* d = dialog.get();
    // Index 0 is Ok and 1 is Cancel, in the order the buttons are added below.
    dialog->entry->onReturnKey = [d] { d->clickButton (0); };
    dialog->entry->onEscapeKey = [d] { d->clickButton (1); };

    dialog->addButton ("Ok", juce::KeyPress::returnKey);
    dialog->addButton ("Cancel", juce::KeyPress::escapeKey);

    if (start != nullptr)
        launch (*dialog, start);

    setTitleAndMessage (*dialog, title, message);
    return dialog;
}

} // namespace wmk

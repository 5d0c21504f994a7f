/*
 * Tests the dialog components against the fixture's look-and-feel. GenericDialog is created from
 * any component: it places itself on the editor found above that component, lays out a text block
 * and a button row, and passes a click first to its listener and then to its callback.
 * GenericDialogText breaks a word only when that word is wider than the box, DialogBox queues
 * messages behind the one it shows, and BasicWindowHolder frames its content under a title area
 * with a close button. The checks compare exact bounds, text, and the ink counted in rendered
 * images.
 */
#include <support/JuceTestEnvironment.h>
#include <support/UiTestSupport.h>

#include <wmk_plugin/xci/BasicWindowHolder.h>
#include <wmk_plugin/xci/DialogBox.h>
#include <wmk_plugin/xci/GenericDialog.h>

namespace
{

using kelvotest::DummyEditor;
using kelvotest::LookAndFeelTest;
using kelvotest::renderComponent;
using wmk::GenericDialog;

// The fixture nests inner in middle in outer in a DummyEditor, so the tests can check that a
// dialog started three levels down still lands on the editor.
class DialogTest : public LookAndFeelTest
{
protected:
    void SetUp() override
    {
        LookAndFeelTest::SetUp();
        editor = std::make_unique<DummyEditor>();
        editor->addAndMakeVisible (outer);
        outer.addAndMakeVisible (middle);
        middle.addAndMakeVisible (inner);
    }

    void TearDown() override
    {
        // The editor is reset before the base tear-down, while the look-and-feel set up by the
        // base fixture still exists.
        editor.reset();
        LookAndFeelTest::TearDown();
    }

    std::unique_ptr<DummyEditor> editor;
    // These components are plain members and are not owned by the editor; they are destroyed with
    // the fixture after the editor has gone.
    juce::Component outer, middle, inner;
};

TEST_F (DialogTest, YesNoDialogCoversTheEditorWithTheSpecifiedLayout)
{
    auto dialog = GenericDialog::createYesNoDialog ("Title", "Message", &inner);

    ASSERT_EQ (dialog->getParentComponent(), editor.get());
    EXPECT_TRUE (dialog->isShown());
    EXPECT_TRUE (dialog->isVisible());
    EXPECT_TRUE (dialog->isAlwaysOnTop());
    // The dialog is inset 10 px on each side of the editor, so 880 x 270 means an editor of 900 x
    // 290.
    EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (10, 10, 880, 270));
    EXPECT_EQ (dialog->getTextComponent().getBounds(), juce::Rectangle<int> (240, 24, 400, 197));
    // The button row ends at x 516 + 124 = 640, the same right edge as the text, 240 + 400.
    EXPECT_EQ (dialog->getButtonRow().getBounds(), juce::Rectangle<int> (516, 202, 124, 20));
    EXPECT_EQ (dialog->getButton (0)->getButtonText(), "Yes");
    EXPECT_EQ (dialog->getButton (1)->getButtonText(), "No");
    EXPECT_TRUE (dialog->getTextComponent().getText().getText().startsWith ("Title\n\nMessage"));

    dialog->addButton ("Later", 0);
    // The numbers give buttons 60 wide with 4 px gaps: 60 + 4 + 60 = 124, the new third button
    // starts at 124 + 4 = 128, and the row grows to 128 + 60 = 188.
    EXPECT_EQ (dialog->getButton (2)->getX(), 128);
    EXPECT_EQ (dialog->getButtonRow().getWidth(), 188);

    editor->setSize (600, 400);
    // The dialog follows the resize and keeps its inset: 600 - 20 = 580 and 400 - 20 = 380.
    EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (10, 10, 580, 380));

    // The picture shows a frame and text.
    EXPECT_GT (kelvotest::inkCount (renderComponent (*dialog), 200), 1000);

    // With no editor above the component, the factory still returns a dialog, but it has no parent
    // and is not shown.
    juce::Component orphan;
    auto lonely = GenericDialog::createYesNoDialog ("Title", "Message", &orphan);
    EXPECT_EQ (lonely->getParentComponent(), nullptr);
    EXPECT_FALSE (lonely->isShown());
}

TEST_F (DialogTest, AClickReachesTheListenerFirstAndSurvivesDeletion)
{
    // Logs each click and, when deleteOnClick is set, destroys the dialog through the test's own
    // pointer while the click is still being handled.
    struct RecordingListener : public GenericDialog::Listener
    {
        std::vector<juce::String>* log = nullptr;
        std::unique_ptr<GenericDialog>* deleteOnClick = nullptr;

        void genericDialogButtonClicked (int index) override
        {
            log->push_back ("listener " + juce::String (index));

            if (deleteOnClick != nullptr)
                deleteOnClick->reset();
        }
    };

    // The first pass leaves the dialog alive. The second pass deletes it inside the listener, and
    // the expected log shows that the callback still runs afterwards.
    for (const bool deleteInListener : { false, true })
    {
        std::vector<juce::String> log;
        auto dialog = GenericDialog::createYesNoDialog ("T", "M", &inner);
        RecordingListener listener;
        listener.log = &log;
        listener.deleteOnClick = deleteInListener ? &dialog : nullptr;
        dialog->setListener (&listener);
        dialog->setButtonCallback ([&log] (int index) { log.push_back ("callback " + juce::String (index)); });

        auto* raw = dialog.get();
        // Only raw is used for the click, because the listener may reset dialog during this call.
        raw->buttonClicked (raw->getButton (1));

        EXPECT_EQ (log, (std::vector<juce::String> { "listener 1", "callback 1" })) << "delete " << deleteInListener;
        EXPECT_EQ (dialog == nullptr, deleteInListener);

        // A dialog that survives its click is hidden, not destroyed.
        if (dialog != nullptr)
        {
            EXPECT_FALSE (dialog->isVisible());
        }
    }
}

TEST_F (DialogTest, NameEntryFiltersAndAnswersReturnAndEscape)
{
    // The entry needs real keyboard focus, so the editor gets a temporary native window, and keys
    // reach the entry through its peer as platform input would.
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);

    // Return answers with button 0 and Escape with button 1.
    const struct { int key; int answer; } cases[] = {
        { juce::KeyPress::returnKey, 0 },
        { juce::KeyPress::escapeKey, 1 },
    };

    for (const auto& c : cases)
    {
        int answer = -1;
        auto dialog = GenericDialog::createNameEntryDialog ("Name", "Enter a name", &inner, "");
        dialog->setButtonCallback ([&answer] (int index) { answer = index; });

        auto* entry = dialog->getEntry();
        ASSERT_NE (entry, nullptr);
        // Focus may arrive only after queued messages run, so the message loop is pumped for at
        // most 2000 ms until the entry holds focus.
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return entry->hasKeyboardFocus (false); }, 2000));

        entry->insertTextAtCaret (juce::String::fromUTF8 ("ab.c/d \xc3\xa9_-9"));
        // Only the letters, the space, the underscore, the hyphen and the digit survive the
        // filter; every other inserted character is dropped.
        EXPECT_EQ (dialog->getEntryText(), "abcd _-9");

        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleKeyPress (juce::KeyPress (c.key));
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return answer >= 0; }, 2000)) << "key " << c.key;
        EXPECT_EQ (answer, c.answer);
    }

    auto dialog = GenericDialog::createNameEntryDialog ("Name", "Enter a name", &inner, "");
    dialog->getEntry()->insertTextAtCaret (juce::String::repeatedString ("x", 100));
    // A 100-character insert is cut to 64 characters.
    EXPECT_EQ (dialog->getEntryText().length(), 64);
    dialog.reset();

    // This undoes addToDesktop so the editor leaves no native window behind.
    editor->removeFromDesktop();
}

// JUCE's layout never breaks a word, so a file's path wider than the box lost both
// ends; text whose words fit is drawn exactly as JUCE draws it.
TEST_F (LookAndFeelTest, DialogTextBreaksOnlyAWordWiderThanTheBox)
{
    // Builds a centred two-font string: a 20 pt heading, a blank line, then the body at 14 pt.
    const auto message = [] (const juce::String& body)
    {
        juce::AttributedString s;
        s.append ("ERROR\n\n", juce::Font (20.0f), juce::Colours::white);
        s.append (body, juce::Font (14.0f), juce::Colours::white);
        s.setJustification (juce::Justification::centred);
        return s;
    };

    const auto draw = [] (const juce::AttributedString& s, int width)
    {
        wmk::GenericDialogText text;
        text.setText (s);
        text.setSize (width, 300);
        return kelvotest::renderComponent (text);
    };

    const auto kept = message ("It was kept as /home/someone/.config/Wembrik/Kelvo/Wembrik_Kelvo_Standalone.settings.bad; "
                               "the defaults are used.");
    // At width 3000 the message is laid out on one line and serves as the reference. At 250 the
    // long path must be broken inside the word, and the ink may differ by at most oneLine / 20,
    // about 5%, if no characters are lost.
    const auto oneLine = kelvotest::inkCount (draw (kept, 3000), 100);
    const auto narrow = kelvotest::inkCount (draw (kept, 250), 100);
    EXPECT_NEAR (narrow, oneLine, oneLine / 20) << "part of the path is not drawn";

    // No word in this body is wider than 250 px, so the output must match JUCE's own drawing pixel
    // for pixel.
    const auto fits = message ("The audio device stopped. Choose one in MENU > Audio setup.");
    const auto byJuce = kelvotest::render (250, 300, [&] (juce::Graphics& g) { fits.draw (g, { 250.0f, 300.0f }); });
    const auto ours = draw (fits, 250);
    int differing = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 250; ++x)
            differing += byJuce.getPixelAt (x, y) != ours.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

TEST_F (LookAndFeelTest, DialogBoxQueuesEightMessages)
{
    juce::Component parent;
    // A 300-px parent gives a box 300 wide at y 99, 99 high, with its 50-px OK button centred at
    // (300 - 50) / 2 = 125.
    parent.setSize (300, 300);
    wmk::DialogBox box;
    parent.addChildComponent (box);

    // Ten messages are sent: m0 is shown at once, m1 to m8 fill the eight waiting places, and m9
    // is not kept.
    for (int i = 0; i <= 9; ++i)
        box.showMessage ("m" + juce::String (i));

    EXPECT_TRUE (box.isShowingMessage());
    EXPECT_EQ (box.getMessage(), "m0");
    EXPECT_EQ (box.getNumWaiting(), 8);
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (0, 99, 300, 99));
    EXPECT_EQ (box.getOkButton().getBounds(), juce::Rectangle<int> (125, 54, 50, 20));

    juce::StringArray shown;

    // Each of the first eight clicks shows the next queued message; the ninth finds the queue
    // empty and hides the box, so m9 never appears.
    for (int i = 0; i < 9; ++i)
    {
        box.buttonClicked (&box.getOkButton());

        if (box.isShowingMessage())
            shown.add (box.getMessage());
    }

    EXPECT_EQ (shown, juce::StringArray ({ "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8" }));
    EXPECT_FALSE (box.isShowingMessage());
    EXPECT_FALSE (box.isVisible());
}

TEST_F (LookAndFeelTest, DialogBoxDrawsATallMessageFromTheTop)
{
    juce::Component parent;
    parent.setSize (300, 90);
    wmk::DialogBox box;
    parent.addChildComponent (box);
    // The repeated phrase makes the text far taller than the 90-px parent, so the top band gets
    // ink only if the text starts at the top.
    box.showMessage (juce::String::repeatedString ("many words here ", 200));

    const auto image = renderComponent (box);
    int textPixels = 0;

    // Rows 8..12 lie inside the frame, above any centred text.
    for (int y = 8; y < 12; ++y)
        for (int x = 20; x < box.getWidth() - 20; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                ++textPixels;

    EXPECT_GT (textPixels, 10);
}

TEST_F (LookAndFeelTest, WindowHolderLayout)
{
    wmk::BasicWindowHolder holder;
    juce::Component content;
    holder.setSize (500, 300);
    holder.setContent (&content);

    // Content is inset 25 px at the left, right and bottom and 45 px at the top (500 - 50 = 450,
    // 300 - 70 = 230). The title area is inset 16 px (500 - 32 = 468). The close button sits 2 px
    // inside the title area.
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (25, 45, 450, 230));
    EXPECT_EQ (holder.getTitleArea(), juce::Rectangle<int> (16, 16, 468, 20));
    EXPECT_EQ (holder.getCloseButton().getBounds(), juce::Rectangle<int> (18, 18, 16, 16));

    // A 1000 x 1000 request leaves the content in the holder's inner area.
    holder.setContentSize (1000, 1000);
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (25, 45, 450, 230));

    EXPECT_GT (kelvotest::inkCount (renderComponent (holder), 200), 1000);

    juce::Component parent;
    parent.setSize (600, 400);
    parent.addChildComponent (holder);
    holder.setVisible (true);
    EXPECT_TRUE (holder.isVisible());
    // The close button hides the holder, which is a stack object here, rather than deleting it.
    holder.buttonClicked (&holder.getCloseButton());
    EXPECT_FALSE (holder.isVisible());
}

} // namespace

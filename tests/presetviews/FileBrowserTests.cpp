/*
 * Tests the file browser control against a real temporary folder. The fixture writes five files
 * (mixed-case .wav names, a .txt and a dot-named .h.wav) plus a subfolder, binds "value" and "on"
 * to properties of a "current" node in a store tree, and builds the browser from a UI definition.
 * Each test drives the browser through its public hooks: stepping, the menu, the on/off button,
 * drag-and-drop and key presses. It then reads the result back from the bound properties or from
 * the browser's text and child components. GUI properties are also changed after construction, and
 * the browser is expected to react to them at once.
 */
#include "wmk_plugin/xci/XciFileBrowser.h"
#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/xci/LookColours.h"
#include "../presets/PresetTestSupport.h"
#include "support/JuceTestEnvironment.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

using XciFileBrowser = wmk::wmk::XciFileBrowser;

namespace
{
    // Each flag sets one GUI property, except bindOn, which decides whether "on" gets a binding at
    // all. A void label leaves "on_off_button_label" unset, so the button keeps its default text.
    struct Options
    {
        bool bindOn = true, onOffButton = false, allowAddFile = false, nudge = true, capitalize = false;
        juce::var label;
    };

    /** A browser over a folder of C.wav, a.WAV, B.wav, x.txt, sub/ and .h.wav, with
        "value" and "on" bound under "/current".
    */
    struct BrowserFixture
    {
        explicit BrowserFixture (Options o = {})
        {
            // The hidden-style ".h.wav" still matches the "wav" filter and is expected to be
            // listed as ".h". "x.txt" and "sub" should never be listed under that filter.
            for (auto name : { "C.wav", "a.WAV", "B.wav", "x.txt", ".h.wav" })
                lib.file (name, "data");
            lib.folder ("sub");

            // "definition" and "current" are siblings under "store"; the tests read the bound
            // values back through the "current" node.
            auto definitionRoot = store.getOrCreateChildWithName ("definition", nullptr);
            current = store.getOrCreateChildWithName ("current", nullptr);
            current.setProperty ("value", "", nullptr);
            current.setProperty ("on", false, nullptr);

            // Bindings and GUI properties must be in place before the browser is constructed.
            // Tests that change GUI properties later are checking that the browser reacts live.
            wmk::UiDefinition d (definitionRoot, "browser", "file_browser");
            d.setBinding ("value", "/current[value]");
            if (o.bindOn)
                d.setBinding ("on", "/current[on]");
            gui = d.getGui();
            gui.setProperty ("default_folder", lib.root.getFullPathName(), nullptr);
            gui.setProperty ("file_extensions", "wav", nullptr);
            gui.setProperty ("nudge_buttons", o.nudge, nullptr);
            gui.setProperty ("on_off_button", o.onOffButton, nullptr);
            gui.setProperty ("allow_add_file", o.allowAddFile, nullptr);
            gui.setProperty ("capitalize", o.capitalize, nullptr);
            if (! o.label.isVoid())
                gui.setProperty ("on_off_button_label", o.label, nullptr);

            // Only the definition node is supplied; the browser reads everything else from the
            // definition's bindings and GUI properties.
            wmk::ObjConfig config (nullptr, nullptr, nullptr, nullptr, nullptr);
            config.definition = d.getNode();
            browser = std::make_unique<XciFileBrowser> (config);
            parent.setSize (300, 100);
            // The browser is given a parent and a 200x20 size so that layout and rendering have
            // real bounds to work with.
            browser->addToParent (&parent);
            browser->setBounds (0, 0, 200, 20);
        }

        juce::String value() const        { return current["value"].toString(); }
        juce::String path (const char* name) const  { return lib.path (name).getFullPathName(); }

        // Returns each menu item as "id text". Items with id 0 are skipped, such as separators,
        // which carry no result. Id 1 is "Off", id 2 is "Choose File..." and files start at id 3.
        juce::StringArray menuTexts()
        {
            juce::StringArray texts;
            const auto menu = browser->buildMenu();
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                if (it.getItem().itemID != 0)
                    texts.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
            return texts;
        }

        presettest::LibraryFolder lib;
        juce::ValueTree store { "store" };
        juce::ValueTree current, gui;
        juce::Component parent;
        std::unique_ptr<XciFileBrowser> browser;
    };

    class FileBrowser : public kelvotest::LookAndFeelTest {};
}

// Files are sorted case-insensitively with extensions stripped: .h, a, B, C. No "Choose File..."
// is shown because allowAddFile defaults to false.
TEST_F (FileBrowser, ListsMatchingFilesInNaturalOrder)
{
    BrowserFixture b;
    EXPECT_EQ (b.menuTexts(), juce::StringArray ({ "1 Off", "3 .h", "4 a", "5 B", "6 C" }));

    // The extension list is trimmed, stripped of "*." and ".", and split on ';', keeping case.
    // Matching ignores case, so all five files match "txt" or "WAV", which gives 1 + 5 = 6 items.
    b.gui.setProperty ("file_extensions", " *.txt ; .WAV", nullptr);
    EXPECT_EQ (b.browser->getExtensions(), juce::StringArray ({ "txt", "WAV" }));
    EXPECT_EQ (b.menuTexts().size(), 6);

    // An empty extension list falls back to a default set of audio extensions rather than matching
    // nothing.
    b.gui.setProperty ("file_extensions", "", nullptr);
    EXPECT_TRUE (b.browser->getExtensions().contains ("wav"));
    EXPECT_TRUE (b.browser->getExtensions().contains ("flac"));
}

TEST_F (FileBrowser, ArrowsStepThroughTheFolder)
{
    BrowserFixture b;
    // The hidden file is removed so stepping runs over exactly a, B, C.
    b.lib.path (".h.wav").deleteFile();

    // Stepping stops at the ends instead of wrapping: C +1 stays C and a -1 stays a. A value not
    // in the list, such as x.txt, jumps to the first file in either direction.
    const struct { const char* value; int direction; const char* expected; } cases[] = {
        { "B.wav", -1, "a.WAV" },
        { "B.wav", +1, "C.wav" },
        { "C.wav", +1, "C.wav" },
        { "a.WAV", -1, "a.WAV" },
        { "x.txt", -1, "a.WAV" },
        { "x.txt", +1, "a.WAV" },
    };

    for (const auto& c : cases)
    {
        b.current.setProperty ("value", b.path (c.value), nullptr);
        b.browser->step (c.direction);
        EXPECT_EQ (b.value(), b.path (c.expected)) << c.value << " " << c.direction;
    }

    // The arrow buttons and keys do the same.
    b.current.setProperty ("value", b.path ("B.wav"), nullptr);
    // The next button is routed through buttonClicked, which should give the same result as
    // step(+1).
    b.browser->buttonClicked (&b.browser->getNextButton());
    EXPECT_EQ (b.value(), b.path ("C.wav"));
}

TEST_F (FileBrowser, MissingOrEmptyFoldersWriteNothing)
{
    // The three cases are a folder that doesn't exist, an empty folder setting, and "FILE", which
    // points the folder at a regular file. None of them lists files.
    for (auto folder : { juce::String ("/nowhere/at/all"), juce::String(), juce::String ("FILE") })
    {
        Options o;
        o.allowAddFile = true;
        BrowserFixture b (o);
        b.gui.setProperty ("default_folder", folder == "FILE" ? b.path ("C.wav") : folder, nullptr);
        b.current.setProperty ("value", "kept", nullptr);

        EXPECT_EQ (b.menuTexts(), juce::StringArray ({ "1 Off", "2 Choose File..." })) << folder;
        b.browser->step (1);
        b.browser->step (-1);
        // With nothing to step through, the bound value must stay untouched in both directions.
        EXPECT_EQ (b.value(), "kept");
    }
}

TEST_F (FileBrowser, MenuItemsFollowTheOptionsAndWriteTheChoice)
{
    // "Off" appears only when "on" is bound and no on/off button is shown, since that button takes
    // over the job. "Choose File..." appears only with allowAddFile. In the other cases the menu
    // starts at the first file, id 3.
    const struct { bool bindOn, onOffButton, allowAddFile; const char* first; } cases[] = {
        { true,  false, false, "1 Off" },
        { true,  true,  false, "3 .h" },
        { false, false, false, "3 .h" },
        { true,  false, true,  "1 Off|2 Choose File..." },
        { false, false, true,  "2 Choose File..." },
    };

    for (const auto& c : cases)
    {
        Options o;
        o.bindOn = c.bindOn;
        o.onOffButton = c.onOffButton;
        o.allowAddFile = c.allowAddFile;
        BrowserFixture b (o);
        const auto texts = b.menuTexts();
        EXPECT_TRUE (texts.joinIntoString ("|").startsWith (c.first)) << texts.joinIntoString ("|");
    }

    BrowserFixture b;
    // The menu is built before each result is handled. Id 5 is "B", following 3 ".h" and 4 "a".
    b.menuTexts();
    // Choosing a file writes its full path and also switches "on" to true.
    b.browser->handleMenuResult (5);
    EXPECT_EQ (b.value(), b.path ("B.wav"));
    EXPECT_TRUE ((bool) b.current["on"]);
    EXPECT_EQ (b.browser->getMainText(), "B");

    b.browser->handleMenuResult (1);
    EXPECT_FALSE ((bool) b.current["on"]);
    EXPECT_EQ (b.browser->getMainText(), "Off");

    // Id 0 means the menu was dismissed, so the value stays on B.wav.
    b.browser->handleMenuResult (0);
    EXPECT_EQ (b.value(), b.path ("B.wav"));
}

TEST_F (FileBrowser, ShowsNamesOnOffAndTheButtonLabel)
{
    {
        Options o;
        o.capitalize = true;
        BrowserFixture b (o);
        b.current.setProperty ("on", true, nullptr);
        // The value is only shown as text and doesn't have to exist on disk. The stem "snare 02"
        // is uppercased when capitalize is set.
        b.current.setProperty ("value", "/x/snare 02.wav", nullptr);
        EXPECT_EQ (b.browser->getMainText(), "SNARE 02");

        b.current.setProperty ("on", false, nullptr);
        EXPECT_EQ (b.browser->getMainText(), "Off");
    }
    {
        Options o;
        o.onOffButton = true;
        BrowserFixture b (o);
        // Without a label the button reads "ON" and uses lamp 1.
        EXPECT_EQ (b.browser->getOnOffButton().getButtonText(), "ON");
        EXPECT_EQ (b.browser->getOnOffButton().lamp, 1);

        // toggleOn writes "on" through the binding and the button's toggle state follows it.
        b.browser->toggleOn();
        EXPECT_TRUE ((bool) b.current["on"]);
        EXPECT_TRUE (b.browser->getOnOffButton().getToggleState());
    }
    {
        Options o;
        o.onOffButton = true;
        o.label = "REVERB";
        BrowserFixture b (o);
        EXPECT_EQ (b.browser->getOnOffButton().getButtonText(), "REVERB");
    }
}

TEST_F (FileBrowser, LaysOutTheButtonsAndNeverAddsOneTwice)
{
    Options o;
    o.onOffButton = true;
    BrowserFixture b (o);
    // Worked layout for a height of 24: s = 20. Next sits at x = 180 and prev at 200 - 40 - 2 =
    // 158, both inset 2. The on/off button spans the full height and is t + 28 wide. The main
    // button starts at t + 30 and ends at 156, leaving a 2-pixel gap before prev.
    b.browser->setBounds (0, 0, 200, 24);

    const int t = (int) std::ceil (juce::Font (12.0f).getStringWidthFloat ("ON"));
    const int s = 24 - 4;
    EXPECT_EQ (b.browser->getOnOffButton().getBounds(), juce::Rectangle<int> (0, 0, t + 28, 24));
    EXPECT_EQ (b.browser->getNextButton().getBounds(), juce::Rectangle<int> (200 - s, 2, s, s));
    EXPECT_EQ (b.browser->getPrevButton().getBounds(), juce::Rectangle<int> (200 - 2 * s - 2, 2, s, s));
    EXPECT_EQ (b.browser->getMainButton().getBounds(), juce::Rectangle<int> (t + 30, 2, 200 - t - 30 - 2 * s - 4, s));

    const auto children = b.browser->getNumChildComponents();
    // The four children are the on/off, prev, next and main buttons. Calling update again must not
    // add duplicates.
    EXPECT_EQ (children, 4);
    b.browser->update();
    b.browser->update();
    EXPECT_EQ (b.browser->getNumChildComponents(), children);

    // Turning nudge buttons off drops prev and next, leaving the on/off and main buttons.
    b.gui.setProperty ("nudge_buttons", false, nullptr);
    EXPECT_EQ (b.browser->getNumChildComponents(), 2);
}

TEST_F (FileBrowser, DropsHighlightThenChooseAMatchingFile)
{
    Options o;
    o.allowAddFile = true;
    BrowserFixture b (o);
    presettest::LibraryFolder outside;
    const auto dropped = outside.file ("kick.wav", "k");
    outside.folder ("folder.wav");

    // Drops are only accepted when allowAddFile is set; the "refusing" fixture below checks the
    // opposite case.
    EXPECT_TRUE (b.browser->isInterestedInFileDrag ({ dropped.getFullPathName() }));
    const auto before = kelvotest::renderComponent (*b.browser);
    b.browser->fileDragEnter ({ dropped.getFullPathName() }, 5, 5);
    const auto lit = kelvotest::renderComponent (*b.browser);

    // Wherever nothing was drawn, the accent overlay now shows.
    int overlaid = 0, empty = 0;
    // Every pixel that was fully transparent before the drag must now carry the accent overlay, at
    // alpha about 0x33 with the accent's red.
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            if (before.getPixelAt (x, y).getAlpha() == 0)
            {
                ++empty;
                const auto p = lit.getPixelAt (x, y);
                if (std::abs (p.getAlpha() - 0x33) <= 2 && std::abs (p.getRed() - wmk::LookColours::accent.getRed()) <= 3)
                    ++overlaid;
            }
    // At least 100 empty pixels are required so the overlay check can't pass on an empty image.
    EXPECT_GT (empty, 100);
    EXPECT_EQ (overlaid, empty);

    // The list holds a missing file, a folder named like a .wav, a .txt file and a real .wav. Only
    // the last one qualifies, so it is chosen. The drop also ends the hover highlight and turns
    // "on" on.
    b.browser->filesDropped ({ outside.path ("gone.wav").getFullPathName(), outside.path ("folder.wav").getFullPathName(),
                               outside.file ("notes.txt", "t").getFullPathName(), dropped.getFullPathName() }, 5, 5);
    EXPECT_FALSE (b.browser->isDragHovering());
    EXPECT_EQ (b.value(), dropped.getFullPathName());
    EXPECT_TRUE ((bool) b.current["on"]);

    BrowserFixture refusing;
    EXPECT_FALSE (refusing.browser->isInterestedInFileDrag ({ dropped.getFullPathName() }));
    refusing.browser->filesDropped ({ dropped.getFullPathName() }, 5, 5);
    EXPECT_EQ (refusing.value(), "");
}

TEST_F (FileBrowser, ArrowKeysStepAndReturnOpensTheMenu)
{
    BrowserFixture b;
    // The parent is put on the desktop so the main button can really take keyboard focus. Key
    // presses are sent through the peer, just as real ones would be.
    b.parent.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    b.parent.setVisible (true);
    b.browser->getMainButton().grabKeyboardFocus();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return b.browser->getMainButton().hasKeyboardFocus (false); }, 5000));

    auto press = [&] (int key) { b.parent.getPeer()->handleKeyPress (juce::KeyPress (key)); };
    const auto modal = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); };

    b.current.setProperty ("value", b.path ("B.wav"), nullptr);
    // Right and down step to the next file; left and up step to the previous one.
    const struct { int key; const char* expected; } cases[] = {
        { juce::KeyPress::rightKey, "C.wav" },
        { juce::KeyPress::leftKey,  "B.wav" },
        { juce::KeyPress::upKey,    "a.WAV" },
        { juce::KeyPress::downKey,  "B.wav" },
    };
    for (const auto& c : cases)
    {
        press (c.key);
        EXPECT_EQ (b.value(), b.path (c.expected)) << c.key;
    }

    // Return and space each open the popup menu, which shows up as a modal component. It is
    // dismissed and focus is taken back before the next key.
    for (auto key : { juce::KeyPress::returnKey, juce::KeyPress::spaceKey })
    {
        press (key);
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return modal() > 0; }, 5000)) << key;
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return modal() == 0; }, 5000));
        b.browser->getMainButton().grabKeyboardFocus();
    }

    b.parent.removeFromDesktop();
}

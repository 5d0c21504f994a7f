/*
 * Tests the URL entry box, the preferences window and the save-folder selection button, each built
 * the way the editor builds items. The fixture registers both item types with the component
 * factory, fills a definition record with bounds, hides it, creates the item and adds it under a
 * plain holder component. Tests drive the items through router messages, key presses, combo
 * selections and simulated file drops. They then check layout, focus and the values written to the
 * processor's "/config" store. Several steps only take effect once the message loop runs, so the
 * tests pump it until a condition holds.
 */
#include "ProductUiTestSupport.h"

#include "ui/KelvoPreferencesComponent.h"
#include "ui/UrlEntryBox.h"

#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/store/global_config.h"
#include "wmk_plugin/xci/FileOrFolderSelectionPropertyComponent.h"

using namespace uitest;

namespace
{
    using kelvotest::findDescendant;

    /** Items built by the factory from a definition node, under a holder, as the editor does. */
    struct ItemTest : ProductUiTest
    {
        // Registration runs in every fixture constructor, so each test can create either type by
        // name through the factory.
        ItemTest()
        {
            wmk::XmlComponentFactory::registerType ("url_entry_box", [] (const wmk::ObjConfig& c) -> wmk::XmlComponentInterface*
                                                    { return new UrlEntryBox (c); });
            wmk::XmlComponentFactory::registerType ("kelvo_preferences", [] (const wmk::ObjConfig& c) -> wmk::XmlComponentInterface*
                                                    { return new KelvoPreferencesComponent (c); });
            holder.setSize (900, 267);
        }

        // Takes the holder off the desktop, since some tests add it there to get real focus and
        // modal dialogs.
        ~ItemTest() override
        {
            holder.removeFromDesktop();
            // Destroys the item explicitly while the holder it was added to still exists.
            item.reset();
        }

        // Creates an item of the given factory type and returns it cast to T; the optional
        // configure callback can add bindings before creation.
        template <typename T>
        T& build (const juce::String& name, const juce::String& type, juce::Rectangle<int> bounds,
                  const std::function<void (wmk::UiDefinition&)>& configure = {})
        {
            auto c = recordFor (name, type);
            wmk::UiDefinition node (c.definition);
            auto gui = node.getGui();
            gui.setProperty ("x", bounds.getX(), nullptr);
            gui.setProperty ("y", bounds.getY(), nullptr);
            gui.setProperty ("w", bounds.getWidth(), nullptr);
            gui.setProperty ("h", bounds.getHeight(), nullptr);
            if (configure)
                configure (node);
            // The definition is hidden before creation, so the item starts invisible until
            // something such as the open message shows it.
            node.hide();

            item.reset (wmk::XmlComponentFactory::create (type, c));
            item->addToParent (&holder);
            return *dynamic_cast<T*> (item.get());
        }

        // The default height of 45 is deliberately below the fixed height of 102 that the box
        // enforces.
        UrlEntryBox& buildEntryBox (int width = 470, int height = 45)
        {
            // The box's "url" parameter is bound to the store path, with an empty string as its
            // default.
            return build<UrlEntryBox> ("Url Entry", "url_entry_box", { 15, 85, width, height }, [] (wmk::UiDefinition& node)
                                       { node.bindParameter ("url", "/current/other/url[value]", juce::String()); });
        }

        juce::Component holder;
        std::unique_ptr<wmk::XmlComponentInterface> item;
    };
}

// Each opening starts from the current address, Cancel discards the text, and Return writes
// whatever was typed, even another scheme or an empty string.
TEST_F (ItemTest, EntryBoxOpensWithTheAddressAndWritesOnlyOnOk)
{
    setUrl ("http://u:pw@station/a");
    auto& box = buildEntryBox();
    EXPECT_FALSE (box.isVisible());

    // The open message shows the box synchronously, so visibility can be asserted straight after
    // it.
    processor->getRouter().sendMessage ("notify/kelvo_open_url");
    ASSERT_TRUE (box.isVisible());
    EXPECT_EQ (box.getEditor().getText(), "http://u:pw@station/a") << "the full address, as the user edits it";

    struct Case { const char* typed; bool ok; const char* url; };
    // Order matters: the cancelled case leaves the first address in place, and the last case
    // empties it, which the Escape check at the end relies on.
    const Case cases[] = {
        { "http://other/b", false, "http://u:pw@station/a" },
        { "http://other/c", true, "http://other/c" },
        { "ftp://h/x", true, "ftp://h/x" },
        { "", true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        processor->getRouter().sendMessage ("notify/kelvo_open_url");
        EXPECT_EQ (box.getEditor().getText(), currentUrl()) << "each opening shows the current address";
        box.getEditor().setText (c.typed);

        // The editor delivers Return through the message loop.
        if (c.ok)
            box.getEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        else
            box.buttonClicked (&box.getCancelButton());

        // Hiding, and the write on Return, happen only after queued messages run, so the loop is
        // pumped until the box is gone.
        EXPECT_TRUE (kelvotest::pumpUntil ([&box] { return ! box.isVisible(); }, 5000));
        EXPECT_EQ (currentUrl(), c.url);
    }

    // Escape neither writes nor hides.
    processor->getRouter().sendMessage ("notify/kelvo_open_url");
    box.getEditor().setText ("http://typed/x");
    box.getEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // Gives any queued reaction to Escape time to run before checking that nothing changed.
    kelvotest::pumpFor (100);
    EXPECT_TRUE (box.isVisible());
    EXPECT_EQ (currentUrl(), "");
}

// A requested height of 45 becomes 102. Prompt and editor span 470 minus a 14-pixel margin on each
// side, which gives 442. Cancel and Ok are 110 wide and sit side by side at the right.
TEST_F (ItemTest, EntryBoxIsAlways102HighAndLaysOutItsControls)
{
    auto& box = buildEntryBox (470, 45);
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (15, 85, 470, 102));
    EXPECT_EQ (box.getPrompt().getBounds(), juce::Rectangle<int> (14, 14, 442, 20));
    EXPECT_EQ (box.getEditor().getBounds(), juce::Rectangle<int> (14, 34, 442, 20));
    EXPECT_EQ (box.getCancelButton().getBounds(), juce::Rectangle<int> (235, 68, 110, 20));
    EXPECT_EQ (box.getOkButton().getBounds(), juce::Rectangle<int> (345, 68, 110, 20));
    EXPECT_EQ (box.getPrompt().getText(), "Enter URL:");
    EXPECT_EQ (box.getEditor().findColour (juce::TextEditor::focusedOutlineColourId), juce::Colour (0xff0d0d0d));

    // Width and height requests are not both honoured: whatever height is asked for, the box stays
    // 102 high.
    box.setSize (300, 500);
    EXPECT_EQ (box.getHeight(), 102);

    // The product's relative placement, also when the parent is resized later.
    wmk::UiDefinition (box.getConfig().definition).setBounds (juce::RelativeRectangle ("15, 85, 500 - 15, 130"));
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (15, 85, 470, 102));
    holder.setSize (1400, 480);
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (15, 85, 470, 102));

    // Tab goes editor, Cancel, Ok.
    holder.setVisible (true);
    box.setVisible (true);
    auto traverser = box.createKeyboardFocusTraverser();
    EXPECT_EQ (traverser->getNextComponent (&box.getEditor()), &box.getCancelButton());
    EXPECT_EQ (traverser->getNextComponent (&box.getCancelButton()), &box.getOkButton());

    // Renders the box offscreen and samples one pixel on the left edge and one in the corner
    // against the shared look colours.
    const auto image = kelvotest::renderComponent (box);
    EXPECT_EQ (image.getPixelAt (0, 50), wmk::LookColours::label);
    EXPECT_EQ (image.getPixelAt (5, 5), wmk::LookColours::panel);
}

TEST_F (ItemTest, ShownEntryBoxTakesTheFocusWithItsTextSelected)
{
    setUrl ("http://station/a");
    auto& box = buildEntryBox();
    // The holder must be a real desktop window before the box can take keyboard focus.
    holder.addToDesktop (0);
    holder.setVisible (true);
    ASSERT_TRUE (kelvotest::pumpUntil ([this] { return holder.isShowing(); }, 5000));

    processor->getRouter().sendMessage ("notify/kelvo_open_url");
    // Focus and the text selection arrive through the message loop, so the test waits for focus
    // and then expects the whole address to be selected.
    ASSERT_TRUE (kelvotest::pumpUntil ([&box] { return box.getEditor().hasKeyboardFocus (false); }, 5000));
    EXPECT_EQ (box.getEditor().getHighlightedText(), "http://station/a");
}

// The item's component is its window, parented to the holder, and the preferences component is the
// window's content. The window appears synchronously on the settings message.
TEST_F (ItemTest, PreferencesOpenOnTheMessageAndEditTheSettings)
{
    auto& prefs = build<KelvoPreferencesComponent> ("kelvo_preferences", "kelvo_preferences", { 15, 15, 470, 155 });
    auto& window = prefs.getWindow();
    EXPECT_EQ (prefs.getComponent(), &window);
    EXPECT_EQ (window.getParentComponent(), &holder);
    EXPECT_FALSE (window.isVisible());

    processor->getRouter().sendMessage ("notify/show_settings");
    EXPECT_TRUE (window.isVisible());
    EXPECT_EQ (window.getTitle(), "Preferences");
    EXPECT_EQ (window.getContent(), &prefs);

    // Rows are found by their names; each row must exist, be 21 high and appear in the order
    // sharing, buffer, folder.
    auto* sharing = findDescendant<juce::ChoicePropertyComponent> (prefs.getPanel(), "Connection data");
    auto* buffer = findDescendant<juce::ChoicePropertyComponent> (prefs.getPanel(), "Network buffer");
    auto* folder = findDescendant<wmk::FileOrFolderSelectionPropertyComponent> (prefs.getPanel(), "Save folder");
    ASSERT_TRUE (sharing != nullptr && buffer != nullptr && folder != nullptr);
    EXPECT_EQ (sharing->getPreferredHeight(), 21);
    EXPECT_EQ (folder->getPreferredHeight(), 21);
    EXPECT_LT (sharing->getY(), buffer->getY());
    EXPECT_LT (buffer->getY(), folder->getY());

    auto* sharingBox = findDescendant<juce::ComboBox> (*sharing);
    auto* bufferBox = findDescendant<juce::ComboBox> (*buffer);
    ASSERT_TRUE (sharingBox != nullptr && bufferBox != nullptr);
    EXPECT_EQ (sharingBox->getText(), "Share with server (recommended)") << "the processor's default";

    // The rows show and write "/config" as the user picks.
    bufferBox->setText ("Small", juce::sendNotificationSync);
    sharingBox->setText ("Do not share with server", juce::sendNotificationSync);
    EXPECT_TRUE (config ("buffer_strategy").isInt());
    // Choosing "Small" stores the integer 2, and the sharing choice stores a real boolean rather
    // than a string.
    EXPECT_EQ ((int) config ("buffer_strategy"), 2);
    EXPECT_TRUE (config ("send_connection_data").isBool());
    EXPECT_FALSE ((bool) config ("send_connection_data"));

    // Values tell their controls through the message loop.
    processor->getStore().getConfig().getConfigNode().setProperty ("buffer_strategy", 1, nullptr);
    EXPECT_TRUE (kelvotest::pumpUntil ([bufferBox] { return bufferBox->getText() == "Medium"; }, 5000));

    processor->getStore().getConfig().getConfigNode().setProperty ("buffer_strategy", 2, nullptr);
    processor->getStore().getConfig().write();
    // Builds a fresh config from an empty "store" tree and expects it to reread the written
    // values, showing that write() persisted them.
    juce::ValueTree saved ("store");
    wmk::GlobalConfig reread (saved);
    EXPECT_EQ ((int) reread.getConfigNode()["buffer_strategy"], 2);
    EXPECT_FALSE ((bool) reread.getConfigNode()["send_connection_data"]);
}

// A dropped file sets its parent folder, a missing path also sets its parent, and a dropped folder
// sets itself. The button then shows only a full-width edit button up to 50 pixels, and text plus
// an "EDIT" button from 51.
TEST_F (ItemTest, SaveFolderTakesDroppedPathsAndLaysOutByWidth)
{
    auto& prefs = build<KelvoPreferencesComponent> ("kelvo_preferences", "kelvo_preferences", { 15, 15, 470, 155 });
    auto& button = findDescendant<wmk::FileOrFolderSelectionPropertyComponent> (prefs.getPanel(), "Save folder")->getButton();
    // Before any drop, the button shows the stored save folder.
    EXPECT_EQ (button.getPath(), config ("save_folder").toString());

    const auto root = wmk::getUserHomeFolder().getChildFile ("drops");
    root.getChildFile ("sub").createDirectory();
    root.getChildFile ("sub/a.wav").replaceWithText ("x");

    struct Case { const char* what; juce::File dropped; juce::File set; };
    const Case cases[] = {
        { "a file", root.getChildFile ("sub/a.wav"), root.getChildFile ("sub") },
        { "a gone path", root.getChildFile ("gone/b.wav"), root.getChildFile ("gone") },
        { "a folder", root.getChildFile ("sub"), root.getChildFile ("sub") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each drop follows the drag sequence: interest check, enter, then drop.
        ASSERT_TRUE (button.isInterestedInFileDrag ({ c.dropped.getFullPathName() }));
        button.fileDragEnter ({ c.dropped.getFullPathName() }, 1, 1);
        button.filesDropped ({ c.dropped.getFullPathName() }, 1, 1);
        EXPECT_EQ (config ("save_folder").toString(), c.set.getFullPathName());
        EXPECT_EQ (button.getPath(), c.set.getFullPathName());
    }

    // Removes the folders the drops created under the user home folder.
    root.deleteRecursively();

    button.setSize (50, 21);
    EXPECT_FALSE (button.isShowingText());
    EXPECT_EQ (button.getEditButton().getBounds(), juce::Rectangle<int> (0, 0, 50, 21));
    EXPECT_EQ (button.getEditButton().getButtonText(), button.getPath());

    button.setSize (51, 21);
    EXPECT_TRUE (button.isShowingText());
    // At 51 wide the edit button takes the right 30 pixels from x 21, and the text area keeps 17
    // pixels, leaving a 4-pixel gap.
    EXPECT_EQ (button.getEditButton().getBounds(), juce::Rectangle<int> (21, 0, 30, 21));
    EXPECT_EQ (button.getEditButton().getButtonText(), "EDIT");
    EXPECT_EQ (button.getTextArea(), juce::Rectangle<int> (0, 0, 17, 21));
}

// Destroying the button while its chooser dialog is open must close the dialog without calling the
// selection callback or touching the stored folder.
TEST_F (ItemTest, FolderChooserOpensAsynchronouslyAndMayOutliveNothing)
{
    const auto before = config ("save_folder");
    std::vector<juce::File> set;

    // The selection callback records every chosen file, so an empty list proves no choice was
    // delivered.
    auto control = std::make_unique<wmk::PluginFileOrFolderSelectionButton> (
        true, "*", [] { return wmk::getUserHomeFolder(); }, [&set] (const juce::File& f) { set.push_back (f); });
    control->setSize (200, 21);
    holder.addAndMakeVisible (*control);
    holder.addToDesktop (0);
    holder.setVisible (true);

    auto* modal = juce::ModalComponentManager::getInstance();
    // Counts the modal components open beforehand, so the chooser's dialog shows up as an
    // increase.
    const auto modalBefore = modal->getNumModalComponents();

    // The click only creates the chooser, which then exists at once; its dialog appears later
    // through the message loop.
    control->buttonClicked (&control->getEditButton());   // returns at once
    ASSERT_NE (control->getChooser(), nullptr);
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return modal->getNumModalComponents() > modalBefore; }, 5000))
        << "the chooser dialog is open";

    // Resetting the control must take the dialog down, bringing the modal count back to where it
    // started.
    control.reset();
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return modal->getNumModalComponents() == modalBefore; }, 5000));
    // Lets any late callback run before checking that nothing was set.
    kelvotest::pumpFor (100);
    EXPECT_TRUE (set.empty());
    EXPECT_EQ (config ("save_folder"), before);
}

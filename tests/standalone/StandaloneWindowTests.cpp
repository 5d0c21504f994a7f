/*
 * Tests the standalone main window built over the fake audio devices: its first placement around
 * the editor, what it stores in the settings when it closes or is deleted, which stored positions
 * it accepts, its title-bar buttons, how it follows the editor's size, the audio settings dialog's
 * lifetime, and the reports its editor shows. Every test builds the window through the fixture's
 * makeWindow, which replaces quitApplication with a counter. Settings come from a
 * StandaloneSettings file, a bare PropertySet or nullptr. Steps that finish later on the message
 * thread are waited for with kelvotest::pumpUntil.
 */
#include "KelvoStandaloneWindow.h"
#include "StandaloneTestSupport.h"

#include "support/JuceTestEnvironment.h"
#include "support/UiTestSupport.h"
#include "ui/KelvoAudioProcessorEditor.h"
#include "ui/KelvoTopBar.h"
#include "wmk_plugin/wizards/PluginTour.h"

#include <cstdlib>

using namespace standalonetest;

namespace
{
    /** A main window as the program makes it, over the fake device, whose close button
        only counts instead of quitting the test's own message loop. */
    struct WindowTest : StandaloneTest
    {
        // An ASSERT failing in SetUp ends the test before its body runs, so no window is built
        // without a primary display.
        void SetUp() override
        {
            // Without an X display JUCE knows no screen, and every window here would crash.
            const auto* name = std::getenv ("DISPLAY");
            // getenv returns null when DISPLAY is unset, so the message prints an empty name
            // instead of streaming a null pointer.
            ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
                << "cannot open the X display \"" << (name != nullptr ? name : "") << "\"";
        }

        // settings may be nullptr, as several tests pass it. The window is made visible before it
        // is returned, so it has a peer; the mouse-drag and key tests need that peer.
        std::unique_ptr<KelvoStandaloneWindow> makeWindow (juce::PropertySet* settings)
        {
            auto window = std::make_unique<KelvoStandaloneWindow> ("Kelvo", juce::Colours::darkgrey, settings, juce::String(),
                                                                   programChannels(), fakeDevices());
            // The lambda captures the fixture, so each window must be deleted before the fixture
            // is. Tests check this count to tell the close button from other ways of ending.
            window->quitApplication = [this] { ++quitCalls; };
            window->setVisible (true);
            return window;
        }

        // Uses the user area, not the whole display, to match where a centred window lands. Tests
        // allow one pixel of distance for the rounding of odd sizes.
        static juce::Point<int> screenCentre()
        {
            return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre();
        }

        // gtest builds a fresh fixture for each test, so every test starts counting from 0.
        int quitCalls = 0;
    };

    using kelvotest::findDescendant;

    /** The id of the menu item with this text, or 0. */
    int itemId (const juce::PopupMenu& menu, const juce::String& text)
    {
        // The true argument makes the iterator walk submenus as well. The first item whose text
        // matches wins, and an item whose own ID is 0 looks the same as no match.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text)
                return it.getItem().itemID;
        return 0;
    }

    /** Waits until the editor's error dialog, on the editor, shows a record with this
        text. Records shown before it are dismissed with "Ok", as a user would: the test
        processor has no streaming library and says so first. */
    bool editorShows (juce::AudioProcessorEditor& editor, const juce::String& text)
    {
        // A reference dynamic_cast throws std::bad_cast if the editor is of another class, instead
        // of returning null.
        auto& errors = dynamic_cast<wmk::WembrikPluginEditor&> (editor).getErrorManager();
        // The predicate is polled while messages are pumped; on timeout pumpUntil yields false,
        // and so does this function.
        return kelvotest::pumpUntil ([&]
        {
            auto* dialog = errors.getDialog();
            if (dialog == nullptr || ! dialog->isVisible())
                return false;

            // A record with other text is dismissed with button 0 ("Ok"), and polling goes on
            // until the next record appears.
            if (errors.getShown().text != text)
            {
                dialog->getButton (0)->triggerClick();
                return false;
            }

            // The record counts only when the dialog sits directly on this editor, is really
            // showing, and its text contains the wanted words.
            return dialog->getParentComponent() == &editor && dialog->isShowing()
                && dialog->getTextComponent().getText().getText().contains (text);
        }, 10000);
    }

    // Scans every pixel and keeps the first one with the highest alpha, since ties do not replace
    // it. An image with no ink returns transparentBlack.
    juce::Colour opaquestPixel (const juce::Image& image)
    {
        juce::Colour best = juce::Colours::transparentBlack;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                    best = image.getPixelAt (x, y);
        return best;
    }
}

TEST_F (WindowTest, FirstStartCentresTheWindowAroundTheEditor)
{
    // The fixture's settings file holds no stored position, so this run goes down the first-start
    // path that centres the window.
    auto settings = StandaloneSettings::open (settingsFile());
    auto window = makeWindow (settings.get());

    auto* content = window->getContentComponent();
    ASSERT_NE (content, nullptr);
    auto* editor = dynamic_cast<KelvoAudioProcessorEditor*> (window->getEditor());
    ASSERT_NE (editor, nullptr) << "the window holds the product's editor";
    EXPECT_EQ (editor->getParentComponent(), content);
    // The editor's default size is 900 by 290, and the content is exactly the editor's size with
    // nothing around it.
    EXPECT_EQ (content->getWidth(), 900);
    EXPECT_EQ (content->getHeight(), 290);
    EXPECT_EQ (editor->getBoundsInParent(), content->getLocalBounds());
    EXPECT_TRUE (editor->isShowing());
    EXPECT_LE (window->getBounds().getCentre().getDistanceFrom (screenCentre()), 1);

    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getName(), "Kelvo");
    // findParentComponentOfClass walks up from the content, so the window itself must be the
    // KelvoAudioSetupHost that is found.
    EXPECT_EQ (window->getContentComponent()->findParentComponentOfClass<KelvoAudioSetupHost>(),
               static_cast<KelvoAudioSetupHost*> (window.get()));

    saveSnapshot (*window, "main-window");
}

// The close button stores the processor state, the device and the position; deleting
// the window any other way (a quit asked by the system) stores all but the state.
TEST_F (WindowTest, TheCloseButtonStoresTheStateAndEveryEndStoresThePosition)
{
    auto settings = StandaloneSettings::open (settingsFile());
    {
        auto window = makeWindow (settings.get());
        auto& devices = window->getPluginHolder().getDeviceManager();
        auto setup = devices.getAudioDeviceSetup();
        // Changing the rate to 48000 gives the device manager a setup to store.
        // setAudioDeviceSetup returns an empty string on success.
        setup.sampleRate = 48000.0;
        ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), "");
        window->setTopLeftPosition (200, 150);
        // This only bumps quitCalls; the window is deleted when the block ends.
        window->closeButtonPressed();
        EXPECT_EQ (quitCalls, 1);
    }

    EXPECT_EQ (settings->getValue ("windowX"), "200");
    EXPECT_EQ (settings->getValue ("windowY"), "150");
    EXPECT_TRUE (settings->getValue ("filterState").isNotEmpty());
    EXPECT_TRUE (settings->getValue ("audioSetup").contains (kelvotest::FakeAudioDeviceType::deviceName));
    // The values are written to disk so that the second StandaloneSettings::open reads them back.
    ASSERT_TRUE (settings->saveIfNeeded());

    auto reopened = StandaloneSettings::open (settingsFile());
    const auto savedState = reopened->getValue ("filterState");
    {
        auto window = makeWindow (reopened.get());
        // The position stored at 200,150 is restored as it is.
        EXPECT_EQ (window->getPosition(), juce::Point<int> (200, 150));
        window->setTopLeftPosition (260, 170);
    }
    // This window is deleted without the close button, so filterState keeps the value stored by
    // the first window, while the position is still updated to 260.
    EXPECT_EQ (reopened->getValue ("filterState"), savedState) << "only the close button stores the state";
    EXPECT_EQ (reopened->getValue ("windowX"), "260");
    // Still 1: deleting a window never calls quitApplication.
    EXPECT_EQ (quitCalls, 1);
}

TEST_F (WindowTest, AStoredPositionIsUsedOnlyWhenItIsOneAndStaysOnScreen)
{
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    struct Case { const char* x; const char* y; bool centred; };
    // Negative, non-numeric and empty positions must give the centred window. 99999 and -99999
    // need only end wholly inside the user area, and 200,150 is kept.
    const Case cases[] = {
        { "-100", "150", true }, { "200", "-100", true }, { "abc", "150", true }, { "", "", true },
        { "99999", "150", false }, { "120", "-99999", false }, { "200", "150", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + c.y);
        // A fresh in-memory PropertySet for each case, so no position leaks from one case into the
        // next.
        juce::PropertySet settings;
        settings.setValue ("windowX", c.x);
        settings.setValue ("windowY", c.y);

        auto window = makeWindow (&settings);
        if (c.centred)
            EXPECT_LE (window->getBounds().getCentre().getDistanceFrom (screenCentre()), 1);
        else
            EXPECT_TRUE (screen.contains (window->getBounds())) << window->getBounds().toString();
    }
}

TEST_F (WindowTest, TheTitleBarHasGlyphButtonsAtTheRightAndALeftAlignedTitle)
{
    auto window = makeWindow (nullptr);

    auto* close = dynamic_cast<KelvoStandaloneWindow::LookAndFeelWindow::TitleBarButton*> (window->getCloseButton());
    auto* minimise = dynamic_cast<KelvoStandaloneWindow::LookAndFeelWindow::TitleBarButton*> (window->getMinimiseButton());
    ASSERT_NE (close, nullptr);
    ASSERT_NE (minimise, nullptr);
    // The window has no maximise button, only minimise and close.
    EXPECT_EQ (window->getMaximiseButton(), nullptr);
    EXPECT_EQ (close->getButtonType(), juce::DocumentWindow::closeButton);
    EXPECT_EQ (close->getButtonText(), "");
    // Minimise sits in the right half and close to its right, which puts the buttons on the right
    // edge.
    EXPECT_GT (minimise->getX(), window->getWidth() / 2);
    EXPECT_GT (close->getX(), minimise->getX());

    for (const bool highlighted : { false, true })
        for (auto* button : { close, minimise })
        {
            SCOPED_TRACE (juce::String (button->getButtonType()) + (highlighted ? " highlighted" : ""));
            const auto image = kelvotest::render (24, 24, [&] (juce::Graphics& g)
            {
                // paintButton is called directly, so the button is given the render's 24 by 24
                // size first. Those bounds stay set for the comparison below.
                button->setBounds (0, 0, 24, 24);
                button->paintButton (g, highlighted, false);
            });

            const auto expected = highlighted ? KelvoStandaloneWindow::LookAndFeelWindow::TitleBarButton::highlightedColour
                                              : KelvoStandaloneWindow::LookAndFeelWindow::TitleBarButton::normalColour;
            // The most opaque pixel must be exactly the state's colour, so the glyph is drawn in
            // that colour with nothing stronger beside it.
            EXPECT_EQ (opaquestPixel (image).getARGB(), expected);
            // All ink must lie inside the 16-pixel square at 4,4, leaving a 4-pixel margin on each
            // side.
            EXPECT_TRUE (juce::Rectangle<int> (4, 4, 16, 16).contains (kelvotest::inkBox (image, 1))) << kelvotest::inkBox (image, 1).toString();
        }

    // Close is a cross, minimise a chevron: different pictures.
    const auto paint = [] (KelvoStandaloneWindow::LookAndFeelWindow::TitleBarButton& b)
    {
        // This relies on the 24 by 24 bounds set in the loop above.
        return kelvotest::render (24, 24, [&] (juce::Graphics& g) { b.paintButton (g, false, false); });
    };
    // Differing ink counts are the test's cheap sign that the two glyphs differ.
    EXPECT_NE (kelvotest::inkCount (paint (*close)), kelvotest::inkCount (paint (*minimise)));
}

// The editor's corner and a host both resize the editor; the window follows it.
TEST_F (WindowTest, TheWindowFollowsTheEditorsSize)
{
    auto window = makeWindow (nullptr);
    auto* editor = window->getEditor();
    ASSERT_NE (editor, nullptr);
    const auto before = window->getBounds();

    // From 900 by 290 to 1200 by 400 is 300 and 110 more, so the window must grow by the same
    // amounts and keep its top-left.
    editor->setSize (1200, 400);

    auto* content = window->getContentComponent();
    EXPECT_EQ (content->getWidth(), 1200);
    EXPECT_EQ (content->getHeight(), 400);
    EXPECT_EQ (editor->getBoundsInParent(), content->getLocalBounds());
    EXPECT_EQ (window->getWidth(), before.getWidth() + 300);
    EXPECT_EQ (window->getHeight(), before.getHeight() + 110);
    EXPECT_EQ (window->getPosition(), before.getPosition());

    // Dragging the editor's corner back, as the mouse does, shrinks the window again
    // (once the first opening's question, which covers the editor, is answered).
    auto& framework = dynamic_cast<wmk::WembrikPluginEditor&> (*editor);
    // On a first opening the crash question covers the editor and would catch the drag; button 1
    // answers it, and the drag waits until it is hidden.
    if (auto* question = framework.getCrashQuestion(); question != nullptr && question->isVisible())
    {
        question->getButton (1)->triggerClick();
        ASSERT_TRUE (kelvotest::pumpUntil ([question] { return ! question->isVisible(); }, 5000));
    }
    auto* corner = framework.getCorner();
    ASSERT_NE (corner, nullptr);
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    // Peer mouse positions are relative to the window, so the corner's centre is converted into
    // window coordinates.
    const auto start = window->getLocalPoint (corner, corner->getLocalBounds().getCentre()).toFloat();
    // Dragging back by 300 and 110 should undo exactly the growth above.
    const auto end = start - juce::Point<float> (300.0f, 110.0f);
    const auto t = juce::Time::currentTimeMillis();
    const auto left = juce::ModifierKeys::leftButtonModifier;
    // Press, move and release are fed as the window system would feed them, 10 ms apart. The
    // release carries no button modifiers.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, start, left, 1.0f, 0.0f, t);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, end, left, 1.0f, 0.0f, t + 10);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, end, {}, 1.0f, 0.0f, t + 20);

    EXPECT_EQ (content->getWidth(), 900);
    EXPECT_EQ (content->getHeight(), 290);
    // The window's whole bounds, position included, must match those before the growth.
    EXPECT_EQ (window->getBounds(), before);
}

TEST_F (WindowTest, AudioSetupIsOfferedOnlyInTheWindowAndOpensOneDialog)
{
    {
        // The same editor in a host has no device to set up.
        KelvoPluginHolder plain (nullptr, {}, programChannels(), fakeDevices());
        // createEditor hands over ownership, so the unique_ptr deletes the editor before the
        // holder goes.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plain.getProcessor()->createEditor());
        auto* bar = findDescendant<KelvoTopBar> (*editor);
        ASSERT_NE (bar, nullptr);
        EXPECT_EQ (itemId (bar->buildMainMenu ({}), "Audio setup"), 0);
    }

    auto window = makeWindow (nullptr);
    auto* bar = findDescendant<KelvoTopBar> (*window->getEditor());
    ASSERT_NE (bar, nullptr);
    const auto audioSetup = itemId (bar->buildMainMenu ({}), "Audio setup");
    ASSERT_NE (audioSetup, 0);

    // The result handler is called directly, as if the item had been picked from the open menu.
    bar->handleMainMenuResult (audioSetup);
    // The SafePointer turns null when the dialog is deleted, which is what the Escape wait below
    // watches for.
    juce::Component::SafePointer<juce::DialogWindow> dialog (window->getPluginHolder().getAudioSettingsDialog());
    ASSERT_NE (dialog.getComponent(), nullptr);
    EXPECT_EQ (dialog->getName(), "Audio Settings");
    EXPECT_TRUE (dialog->isShowing());
    ASSERT_NE (dialog->getContentComponent(), nullptr);
    EXPECT_EQ (dialog->getContentComponent()->getWidth(), KelvoPluginHolder::dialogWidth);
    EXPECT_EQ (dialog->getContentComponent()->getHeight(), KelvoPluginHolder::dialogHeight);
    saveSnapshot (*dialog, "audio-settings");

    // The dialog is modal, so JUCE keeps it in front of the window; asking again
    // must not stack a second one on it.
    auto& desktop = juce::Desktop::getInstance();
    // Desktop windows are counted before the second request, so an extra dialog would show up as a
    // higher count.
    const auto windowsOnScreen = desktop.getNumComponents();
    bar->handleMainMenuResult (audioSetup);
    EXPECT_EQ (window->getPluginHolder().getAudioSettingsDialog(), dialog.getComponent());
    EXPECT_EQ (desktop.getNumComponents(), windowsOnScreen) << "no second dialog";
    EXPECT_EQ (desktop.getComponent (windowsOnScreen - 1), dialog.getComponent()) << "the open one is in front";
    EXPECT_TRUE (dialog->isShowing());

    // Escape, delivered as the window system delivers a key.
    ASSERT_NE (dialog->getPeer(), nullptr);
    // The key goes through the dialog's peer, not a component call, so it is handled as a real key
    // press.
    dialog->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return dialog == nullptr; }, 5000)) << "Escape leaves the dialog open";
    EXPECT_EQ (window->getPluginHolder().getAudioSettingsDialog(), nullptr);

    // Once closed, the menu opens it again.
    bar->handleMainMenuResult (audioSetup);
    // The new dialog is tracked through the same SafePointer, and it must not be null.
    dialog = window->getPluginHolder().getAudioSettingsDialog();
    ASSERT_NE (dialog.getComponent(), nullptr);
}

// Closing the main window (its close button quits, and quitting deletes it) takes the
// dialog, which works on the window's device manager, with it.
TEST_F (WindowTest, ClosingTheWindowClosesTheDialogFirst)
{
    auto window = makeWindow (nullptr);
    window->showAudioSettings();
    juce::Component::SafePointer<juce::DialogWindow> dialog (window->getPluginHolder().getAudioSettingsDialog());
    ASSERT_NE (dialog.getComponent(), nullptr);

    // Only counted; the reset below is what deletes the window, and the dialog must be gone at
    // that moment.
    window->closeButtonPressed();
    EXPECT_EQ (quitCalls, 1);
    window.reset();
    EXPECT_EQ (dialog.getComponent(), nullptr);
    // Lets messages queued during the deletion run while the test still owns the environment.
    kelvotest::pumpFor (200);
}

// What the program says before its window exists (a settings file it could not read)
// and after (a device that stopped) appears in the window's editor.
TEST_F (WindowTest, ReportsAppearInTheEditorOfTheWindow)
{
    // The folder may not exist yet, and replaceWithText needs it.
    settingsFile().getParentDirectory().createDirectory();
    // Text that cannot be read as settings, so open has to keep the file aside and start from
    // defaults.
    ASSERT_TRUE (settingsFile().replaceWithText ("<<<"));
    auto settings = StandaloneSettings::open (settingsFile());
    // The expected report names the kept file's full path in place of %s.
    const auto kept = juce::String ("Could not read the settings file. It was kept as %s; the audio device and the "
                                    "window position start from their defaults.").replace ("%s", keptFile().getFullPathName());

    auto window = makeWindow (settings.get());
    ASSERT_NE (window->getEditor(), nullptr);

    // A first opening: the reports wait for the question's answer and the tour's end.
    auto& editor = dynamic_cast<wmk::WembrikPluginEditor&> (*window->getEditor());
    // After the question is answered the tour is expected to appear; it is then ended so the
    // reports that wait for it can show.
    if (auto* question = editor.getCrashQuestion(); question != nullptr && question->isVisible())
    {
        question->getButton (1)->triggerClick();
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return editor.getTour()->isVisible(); }, 5000));
    }
    if (auto* tour = editor.getTour(); tour != nullptr && tour->isVisible())
    {
        tour->getEndButton().triggerClick();
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! tour->isVisible(); }, 5000));
    }

    // editorShows first dismisses any earlier records, such as the note about the missing
    // streaming library.
    EXPECT_TRUE (editorShows (*window->getEditor(), kept));
    saveSnapshot (*window, "settings-message");

    auto* device = window->getPluginHolder().getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    // Stopping the open device is expected to raise the second report in the same editor.
    device->stop();
    EXPECT_TRUE (editorShows (*window->getEditor(), "The audio device stopped. Choose one in MENU > Audio setup."));
    saveSnapshot (*window, "device-message");
}

#include "KelvoStandaloneWindow.h"
#include "StandaloneTestSupport.h"

using namespace standalonetest;

namespace
{
    /** A main window as the program makes it, over the fake device, whose close button
        only counts instead of quitting the test's own message loop. */
    struct WindowTest : StandaloneTest
    {
        std::unique_ptr<KelvoStandaloneWindow> makeWindow (juce::PropertySet* settings)
        {
            auto window = std::make_unique<KelvoStandaloneWindow> ("Kelvo", juce::Colours::darkgrey, settings, juce::String(),
                                                                   programChannels(), fakeDevices());
            window->quitApplication = [this] { ++quitCalls; };
            window->setVisible (true);
            return window;
        }

        static juce::Point<int> screenCentre()
        {
            return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre();
        }

        int quitCalls = 0;
    };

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

TEST_F (WindowTest, FirstStartCentresTheWindowAroundTheEmptyContent)
{
    auto settings = StandaloneSettings::open (settingsFile());
    auto window = makeWindow (settings.get());

    ASSERT_NE (window->getContentComponent(), nullptr);
    EXPECT_EQ (window->getContentComponent()->getWidth(), KelvoStandaloneWindow::emptyContentWidth);
    EXPECT_EQ (window->getContentComponent()->getHeight(), KelvoStandaloneWindow::emptyContentHeight);
    EXPECT_LE (window->getBounds().getCentre().getDistanceFrom (screenCentre()), 1);

    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getName(), "Kelvo");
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
        setup.sampleRate = 48000.0;
        ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), "");
        window->setTopLeftPosition (200, 150);
        window->closeButtonPressed();
        EXPECT_EQ (quitCalls, 1);
    }

    EXPECT_EQ (settings->getValue ("windowX"), "200");
    EXPECT_EQ (settings->getValue ("windowY"), "150");
    EXPECT_TRUE (settings->getValue ("filterState").isNotEmpty());
    EXPECT_TRUE (settings->getValue ("audioSetup").contains (kelvotest::FakeAudioDeviceType::deviceName));
    ASSERT_TRUE (settings->saveIfNeeded());

    auto reopened = StandaloneSettings::open (settingsFile());
    const auto savedState = reopened->getValue ("filterState");
    {
        auto window = makeWindow (reopened.get());
        EXPECT_EQ (window->getPosition(), juce::Point<int> (200, 150));
        window->setTopLeftPosition (260, 170);
    }
    EXPECT_EQ (reopened->getValue ("filterState"), savedState) << "only the close button stores the state";
    EXPECT_EQ (reopened->getValue ("windowX"), "260");
    EXPECT_EQ (quitCalls, 1);
}

TEST_F (WindowTest, AStoredPositionIsUsedOnlyWhenItIsOneAndStaysOnScreen)
{
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    struct Case { const char* x; const char* y; bool centred; };
    const Case cases[] = {
        { "-100", "150", true }, { "200", "-100", true }, { "abc", "150", true }, { "", "", true },
        { "99999", "150", false }, { "120", "-99999", false }, { "200", "150", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + c.y);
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
    EXPECT_EQ (window->getMaximiseButton(), nullptr);
    EXPECT_EQ (close->getButtonType(), juce::DocumentWindow::closeButton);
    EXPECT_EQ (close->getButtonText(), "");
    EXPECT_GT (minimise->getX(), window->getWidth() / 2);
    EXPECT_GT (close->getX(), minimise->getX());

    for (const bool highlighted : { false, true })
        for (auto* button : { close, minimise })
        {
            SCOPED_TRACE (juce::String (button->getButtonType()) + (highlighted ? " highlighted" : ""));
            const auto image = kelvotest::render (24, 24, [&] (juce::Graphics& g)
            {
                button->setBounds (0, 0, 24, 24);
                button->paintButton (g, highlighted, false);
            });

            const auto expected = highlighted ? KelvoStandaloneWindow::LookAndFeelWindow::TitleBarButton::highlightedColour
                                              : KelvoStandaloneWindow::LookAndFeelWindow::TitleBarButton::normalColour;
            EXPECT_EQ (opaquestPixel (image).getARGB(), expected);
            EXPECT_TRUE (juce::Rectangle<int> (4, 4, 16, 16).contains (kelvotest::inkBox (image, 1))) << kelvotest::inkBox (image, 1).toString();
        }

    // Close is a cross, minimise a chevron: different pictures.
    const auto paint = [] (KelvoStandaloneWindow::LookAndFeelWindow::TitleBarButton& b)
    {
        return kelvotest::render (24, 24, [&] (juce::Graphics& g) { b.paintButton (g, false, false); });
    };
    EXPECT_NE (kelvotest::inkCount (paint (*close)), kelvotest::inkCount (paint (*minimise)));
}

TEST_F (WindowTest, AudioSetupOpensOneDialogThatClosesWithTheWindow)
{
    auto window = makeWindow (nullptr);

    window->showAudioSettings();
    juce::Component::SafePointer<juce::DialogWindow> dialog (window->getPluginHolder().getAudioSettingsDialog());
    ASSERT_NE (dialog.getComponent(), nullptr);
    window->showAudioSettings();
    EXPECT_EQ (window->getPluginHolder().getAudioSettingsDialog(), dialog.getComponent());

    window.reset();
    EXPECT_EQ (dialog.getComponent(), nullptr);
}

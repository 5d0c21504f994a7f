/*
 * Tests the title bar: each button sends its own router message, FX writes the Vintage parameter
 * as one host gesture, pause follows the status tree, save and clear follow selection messages,
 * the impulse-response selector follows a bound value, and the layout and caption behave as shown.
 * The fixture builds an ObjConfig from record() and a UiDefinition from the "kelvo_ui" node of the
 * store's definition; makeBar builds a bar over both. HostEar stands in for a plug-in wrapper and
 * records the parameter calls the processor sends to its listeners.
 */
#include "ProductUiTestSupport.h"

#include "ui/KelvoTitleBar.h"
#include "support/JuceTestEnvironment.h"

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_core/system_functions/folders.h"
#include "wmk_core/utils/url_utils.h"
#include "wmk_plugin/interthread/legacy_host_parameters.h"
#include "wmk_plugin/store/value_watchers.h"

#include <thread>

using namespace uitest;

namespace
{
    /** What a plug-in wrapper would forward to the host about one parameter. */
    struct HostEar : juce::AudioProcessorListener
    {
        // Registers in the constructor and unregisters in the destructor, so it must not outlive
        // the processor.
        explicit HostEar (juce::AudioProcessor& p) : processor (p)  { processor.addListener (this); }
        ~HostEar() override                                          { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            // A value change inside a gesture is logged once however often it comes, while last
            // keeps the latest value.
            events.addIfNotAlreadyThere ("changed " + juce::String (index));
            last = value;
        }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { events.add ("begin " + juce::String (i)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override   { events.add ("end " + juce::String (i)); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        juce::AudioProcessor& processor;
        juce::StringArray events;
        float last = -1.0f;
    };

    struct TitleBarTest : ProductUiTest
    {
        TitleBarTest()
        {
            config = std::make_unique<wmk::ObjConfig> (record());
            // The bindings hold the named values the bar reads and writes, such as vintage_val and
            // convolution_wav.
            bindings = std::make_unique<wmk::UiDefinition> (
                producttest::findDefinitionNode (wmk::UiDefinition::getDefinition (processor->getStore()), "type", "kelvo_ui"));
        }

        ~TitleBarTest() override
        {
            bar.reset();
        }

        KelvoTitleBar& makeBar (int w = 900, int h = 50)
        {
            bar = std::make_unique<KelvoTitleBar> (*config, *bindings);
            bar->setSize (w, h);
            return *bar;
        }

        JImageButton& button (const char* name)
        {
            auto* b = bar->getButton (name);
            EXPECT_NE (b, nullptr) << name;
            return *b;
        }

        /** A click as the mouse would make it, delivered through the message loop. */
        static void click (juce::Button& b, const std::function<bool()>& done)
        {
            // JUCE delivers triggerClick asynchronously, so the message loop is pumped until done
            // holds, for up to 5 seconds.
            b.triggerClick();
            EXPECT_TRUE (kelvotest::pumpUntil (done, 5000));
        }

        std::unique_ptr<wmk::ObjConfig> config;
        std::unique_ptr<wmk::UiDefinition> bindings;
        std::unique_ptr<KelvoTitleBar> bar;
    };

    /** Pixels of the two images that differ inside the area. */
    int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    ++n;
        return n;
    }
}

TEST_F (TitleBarTest, EachButtonSendsItsOwnMessageAndNothingElse)
{
    makeBar();

    // The random button's message has a leading slash. The extra handler for the name without the
    // slash checks that only the exact name is delivered.
    const std::vector<std::pair<const char*, const char*>> cases {
        { "saveButton", "notify/save_selection" },
        { "clearButton", "notify/clear_selection" },
        { "randomButton", "/notify/kelvo_load_random_preset" },
        { "urlButton", "notify/kelvo_open_url" },
        { "pauseButton", "notify/pause_play_pressed" },
    };

    juce::StringArray received;
    wmk::AutoMessageHandler<wmk::MessageRouterProxy> ear (*proxy);
    for (const auto& [_, message] : cases)
        ear.addHandler (message, [&received, m = juce::String (message)] (const wmk::Msg&) { received.add (m); });
    ear.addHandler ("notify/kelvo_load_random_preset", [&] (const wmk::Msg&) { received.add ("without slash"); });

    for (const auto& [name, message] : cases)
    {
        received.clear();
        // Waiting stops at the first message, and the list must then hold exactly the one message
        // expected for that button.
        click (button (name), [&] { return ! received.isEmpty(); });
        EXPECT_EQ (received, juce::StringArray (message)) << name;
    }

    EXPECT_EQ (button ("saveButton").getComponentID(), "save_button");
    EXPECT_EQ (button ("randomButton").getComponentID(), "random_button");
    EXPECT_EQ (button ("urlButton").getTooltip(), "OPEN URL");
    EXPECT_EQ (button ("saveButton").getButtonText(), "SAVE SELECTIONS");
}

TEST_F (TitleBarTest, FxWritesVintageInOneGestureAndFollowsTheHostWithoutEcho)
{
    makeBar();
    // Refreshing the watchers makes the FX button start from the stored Vintage value.
    bindings->getWatchers().refreshAll();
    auto& fx = button ("fxButton");
    EXPECT_FALSE (fx.getToggleState());

    HostEar host (*processor);
    // Vintage is parameter 2. A single click must produce one begin, one change to 1.0 and one
    // end.
    click (fx, [&] { return host.events.contains ("end 2"); });
    EXPECT_TRUE (fx.getToggleState());
    EXPECT_EQ (host.events, juce::StringArray ({ "begin 2", "changed 2", "end 2" }));
    EXPECT_FLOAT_EQ (host.last, 1.0f);
    EXPECT_TRUE ((bool) bindings->getValue ("vintage_val"));

    // The host turns Vintage off: FX follows and nothing goes back.
    host.events.clear();
    // The host sets the value from another thread. The database's timer tick then carries it to
    // the UI, and no gesture or change may be sent back.
    std::thread ([&] { wmk::legacy::setParameter (*processor, 2, 0.0f); }).join();
    processor->getParameterDatabase().timerCallback();
    EXPECT_FALSE (fx.getToggleState());
    EXPECT_TRUE (host.events.isEmpty()) << host.events.joinIntoString (", ");

    // A preset's value sets FX too (non-zero is on).
    bindings->setValue ("vintage_val", 0.5);
    EXPECT_TRUE (fx.getToggleState());
}

TEST_F (TitleBarTest, PauseShowsPlayingAtOnceAndFollowsTheStatus)
{
    // Nothing paused: a bar opened over a playing stream shows it before any change.
    setStatus ({ { "paused", 0 }, { "name", "Tone FM" } });
    makeBar();
    auto& pause = button ("pauseButton");
    EXPECT_TRUE (pause.getToggleState());
    EXPECT_EQ (bar->getCaption().text, "Tone FM");

    // The toggle shows playing, so it is on when paused is 0 and off when paused is 1, and it
    // follows each change in either direction.
    for (const auto& [paused, shown] : std::vector<std::pair<int, bool>> { { 1, false }, { 0, true }, { 1, false } })
    {
        setStatus ({ { "paused", paused } });
        EXPECT_EQ (pause.getToggleState(), shown) << paused;
    }
}

TEST_F (TitleBarTest, SelectionMessagesSwitchSaveAndClear)
{
    makeBar();
    auto& router = processor->getRouter();

    for (const auto& [message, on] : std::vector<std::pair<const char*, bool>> {
             { "notify/selection", true }, { "notify/no_selection", false }, { "notify/selection", true } })
    {
        // The toggles are checked straight after sending, so the bar handles the message inside
        // sendMessage.
        router.sendMessage (message);
        EXPECT_EQ (button ("saveButton").getToggleState(), on) << message;
        EXPECT_EQ (button ("clearButton").getToggleState(), on) << message;
    }

    // Turning the selection on only lights the buttons; nothing is sent for it.
    bool sent = false;
    wmk::AutoMessageHandler<wmk::MessageRouterProxy> ear (*proxy);
    ear.addHandler ("notify/save_selection", [&] (const wmk::Msg&) { sent = true; });
    router.sendMessage ("notify/selection");
    EXPECT_FALSE (sent);
}

TEST_F (TitleBarTest, OnlyAFullPathNamesTheImpulseResponse)
{
    makeBar();
    auto& selector = bar->getSelector();
    const auto absolute = wmk::getUserHomeFolder().getChildFile ("Impulses/Room.wav").getFullPathName();

    // Only an absolute path is taken; a bare name, a relative path or an empty value leaves the
    // selector with no path.
    for (const auto& [text, shown] : std::vector<std::pair<juce::String, juce::String>> {
             { absolute, absolute }, { "Room.wav", {} }, { "../Impulses/Room.wav", {} }, { {}, {} } })
    {
        bindings->setValue ("convolution_wav", text);
        EXPECT_EQ (selector.getCurrentPath(), shown) << text;
    }

    // A choice in the selector goes to the engine's file name.
    bar->impulseResponseChosen (absolute);
    const auto stored = processor->getStore().getStore().getChildWithName ("current")
                            .getChildWithName ("other").getChildWithName ("convolution")["file_name"];
    EXPECT_EQ (stored.toString(), absolute);
}

TEST_F (TitleBarTest, LayoutPlacesTheLabelByWidthAndTheButtonsInARow)
{
    // The label ends 60 pixels from the right edge, is at most 50 wide and never starts left of 0.
    // So 80 gives width 20, 110 gives 50, 900 gives x 790, and 30 leaves no room.
    const std::vector<std::pair<int, juce::Rectangle<int>>> labels {
        { 30, { 0, 14, 0, 24 } }, { 80, { 0, 14, 20, 24 } }, { 110, { 0, 14, 50, 24 } }, { 900, { 790, 14, 50, 24 } },
    };

    for (const auto& [w, expected] : labels)
    {
        makeBar (w, 50);
        EXPECT_EQ (bar->getVolumeLabel().getBounds(), expected) << w;
    }

    makeBar (900, 50);
    const auto& save = button ("saveButton");
    // The row starts at x 145, 8 pixels down. Clear follows Save directly, the selector is at 350,
    // FX at 525 and random at 610, URL abuts random, and pause comes 10 pixels after URL.
    EXPECT_EQ (save.getPosition(), juce::Point<int> (145, 8));
    EXPECT_GT (save.getWidth(), 0);
    EXPECT_EQ (button ("clearButton").getPosition(), juce::Point<int> (save.getRight(), 8));
    EXPECT_EQ (bar->getSelector().getPosition(), juce::Point<int> (350, 8));
    EXPECT_EQ (button ("fxButton").getPosition(), juce::Point<int> (525, 8));
    EXPECT_EQ (button ("randomButton").getPosition(), juce::Point<int> (610, 8));
    EXPECT_EQ (button ("urlButton").getPosition(), juce::Point<int> (button ("randomButton").getRight(), 8));
    EXPECT_EQ (button ("pauseButton").getPosition(), juce::Point<int> (button ("urlButton").getRight() + 10, 8));

    // Every picture is found in both states: a wrong resource name would draw the placeholder.
    for (auto* name : { "saveButton", "clearButton", "fxButton", "randomButton", "urlButton", "pauseButton" })
    {
        for (bool on : { false, true })
        {
            // Each toggle state switches the button to its other picture, so both states are
            // checked.
            button (name).setToggleState (on, juce::dontSendNotification);
            EXPECT_TRUE (button (name).getNormalImage().isValid()) << name << " " << on;
        }
        EXPECT_GT (button (name).getWidth(), 0) << name;
    }
    EXPECT_TRUE (bar->getSelector().getButton().getNormalImage().isValid());
}

TEST_F (TitleBarTest, CaptionShowsTheNameOrTheAddressWithoutItsPassword)
{
    setStatus ({ { "name", "Foo" }, { "url", "http://u:secret@h/s" } });
    makeBar (1200, 50);
    EXPECT_EQ (bar->getCaption().text, "Foo");
    // A named station is drawn in the highlight colour. A caption that falls back to the address
    // is drawn at half that brightness.
    EXPECT_EQ (bar->getCaption().colour, wmk::LookColours::labelHighlight);

    setStatus ({ { "name", "" } });
    EXPECT_FALSE (bar->getCaption().text.contains ("secret")) << bar->getCaption().text;
    // Without a name, the caption is the address with its user info removed.
    EXPECT_EQ (bar->getCaption().text, wmk::urlWithoutUserInfo ("http://u:secret@h/s"));
    EXPECT_EQ (bar->getCaption().colour, wmk::LookColours::labelHighlight.withMultipliedBrightness (0.5f));

    // Drawn between PAUSE and the label when there is room (1200), not at 900.
    for (const auto& [w, inked] : std::vector<std::pair<int, bool>> { { 1200, true }, { 900, false } })
    {
        setStatus ({ { "name", "Foo" } });
        makeBar (w, 50);
        // The strip lies between the pause button and the volume label, the only place where the
        // caption can be drawn.
        const auto strip = juce::Rectangle<int>::leftTopRightBottom (button ("pauseButton").getRight(), 0,
                                                                     bar->getVolumeLabel().getX(), 50);
        const auto withCaption = kelvotest::renderComponent (*bar);
        // With both name and URL empty, the caption has no text, so any pixel that differs in the
        // strip belongs to the caption.
        setStatus ({ { "name", "" }, { "url", "" } });
        const auto withoutCaption = kelvotest::renderComponent (*bar);
        EXPECT_EQ (differingPixels (withCaption, withoutCaption, strip) > 0, inked) << w;
        EXPECT_EQ (bar->getCaptionArea().isEmpty(), ! inked) << w;
        // The URL is restored so the next round starts from the same status tree.
        setStatus ({ { "url", "http://u:secret@h/s" } });
    }
}

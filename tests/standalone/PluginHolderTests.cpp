/*
 * Tests a KelvoPluginHolder built in-process on fake audio devices. They cover: opening with and
 * without a device; the device driving the processor from its own thread; reporting a device that
 * stops by itself; saving and restoring the device setup and processor state through settings;
 * falling back from broken setups; and the audio settings dialog. Each test builds its own holder,
 * often on settings opened from the fixture's settings file, and checks its reports through
 * pbtest::ReportProbe. Any holder that must store something is destroyed or saved before the value
 * is read, and messages are pumped wherever the result arrives asynchronously.
 */
#include "StandaloneTestSupport.h"

#include "support/UiTestSupport.h"

#include <atomic>
#include <thread>

using namespace standalonetest;

namespace
{
    // The exact text both tests expect in the report and in the pending message.
    const juce::String noDeviceMessage ("No audio output device could be opened (no device was found). Choose one in MENU > Audio setup.");

    /** Notes the thread of each message the processor's audio-thread queue delivers. */
    struct AudioThreadProbe
    {
        // Runs on whichever thread drains the audio-thread queue, and records whether that was the
        // message thread.
        void receive (const wmk::Msg&)
        {
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            ++delivered;
        }

        // Both are atomic because the audio thread writes them while the test thread reads them.
        std::atomic<int> delivered { 0 };
        std::atomic<bool> onMessageThread { false };
    };

    bool queueForNextBlock (KelvoPluginHolder& holder, AudioThreadProbe& probe)
    {
        // Returns false if the message could not be queued; the tests assert on that before
        // waiting.
        return wembrik (holder).getJobQueues().audioThreadJobs().pushMessage<&AudioThreadProbe::receive> (probe, wmk::Msg { 1, {} });
    }

    // Gathers the text of every label in the component tree, depth first.
    void collectLabels (juce::Component& c, juce::StringArray& texts)
    {
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            texts.add (label->getText());
        for (auto* child : c.getChildren())
            collectLabels (*child, texts);
    }
}

TEST_F (StandaloneTest, MakesAStandalonePluginAndSaysWhenNoDeviceOpens)
{
    pbtest::ReportProbe probe;
    // With fakeDevices (false) no device opens, as the device check below shows.
    KelvoPluginHolder holder (nullptr, {}, programChannels(), fakeDevices (false));

    auto* processor = holder.getProcessor();
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ (juce::PluginHostType::jucePlugInClientCurrentWrapperType, juce::AudioProcessor::wrapperType_Standalone);
    // The processor is still prepared at 44100 Hz with 512-sample blocks, though no device opened.
    EXPECT_EQ (processor->getSampleRate(), 44100.0);
    EXPECT_EQ (processor->getBlockSize(), 512);
    EXPECT_TRUE (processor->getBus (true, 0)->isEnabled());
    EXPECT_TRUE (processor->getBus (false, 0)->isEnabled());
    EXPECT_EQ (holder.getDeviceManager().getCurrentAudioDevice(), nullptr);

    // Exactly one ERROR from "standalone/audio" carries the no-device text, and it stays pending
    // until an editor shows it.
    const auto reported = standaloneReports (probe);
    ASSERT_EQ (reported.size(), 1u);
    EXPECT_EQ (reported[0].levelName, "ERROR");
    EXPECT_EQ (reported[0].source, "standalone/audio");
    EXPECT_EQ (reported[0].text, noDeviceMessage);
    EXPECT_TRUE (isPending (noDeviceMessage)) << "waiting for the editor";

    // No device stopped, so nothing more is said later.
    kelvotest::pumpFor (700);
    // After 700 ms of pumping there is still one report.
    EXPECT_EQ (standaloneReports (probe).size(), 1u);
}

TEST_F (StandaloneTest, TheDeviceDrivesTheProcessorUntilPlayingStops)
{
    KelvoPluginHolder holder (nullptr, {}, programChannels(), fakeDevices());

    auto* device = holder.getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), kelvotest::FakeAudioDeviceType::deviceName);
    // Only two output channels are active.
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (holder.getPlayer().getCurrentProcessor(), holder.getProcessor());

    AudioThreadProbe probe;
    ASSERT_TRUE (queueForNextBlock (holder, probe));
    // Up to 5 s for one delivery, which must come from the audio thread rather than the message
    // thread.
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return probe.delivered == 1; }, 5000)) << "no block reached the processor";
    EXPECT_FALSE (probe.onMessageThread);

    // After stopping, the player holds no processor, and a message queued now is not delivered
    // within 200 ms.
    holder.stopPlaying();
    EXPECT_EQ (holder.getPlayer().getCurrentProcessor(), nullptr);
    ASSERT_TRUE (queueForNextBlock (holder, probe));
    kelvotest::pumpFor (200);
    EXPECT_EQ (probe.delivered, 1) << "a block reached a processor that is no longer playing";
}

// A device that stops by itself (an interface unplugged, a JACK server ending) is
// reported once; one that the device manager restarts for a new setup is not.
TEST_F (StandaloneTest, ADeviceThatStopsByItselfIsReportedOnce)
{
    const juce::String stoppedMessage ("The audio device stopped. Choose one in MENU > Audio setup.");
    pbtest::ReportProbe probe;
    KelvoPluginHolder holder (nullptr, {}, programChannels(), fakeDevices());
    auto& devices = holder.getDeviceManager();

    // Changing only the buffer size makes the device manager restart the device; 800 ms of pumping
    // must bring no report.
    auto setup = devices.getAudioDeviceSetup();
    setup.bufferSize = 256;
    ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), "");
    kelvotest::pumpFor (800);
    EXPECT_TRUE (standaloneReports (probe).empty()) << "a restart for a new setup is no news";

    // Stopping the device directly stands for a device stopping by itself. The extra 800 ms after
    // the first report shows that no second one follows.
    devices.getCurrentAudioDevice()->stop();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! standaloneReports (probe).empty(); }, 5000));
    kelvotest::pumpFor (800);

    const auto reported = standaloneReports (probe);
    ASSERT_EQ (reported.size(), 1u);
    EXPECT_EQ (reported[0].levelName, "ERROR");
    EXPECT_EQ (reported[0].text, stoppedMessage);
    EXPECT_TRUE (isPending (stoppedMessage));
}

TEST_F (StandaloneTest, TheChosenDeviceIsOpenedAgainByTheNextHolder)
{
    // One settings object is shared by both holders in the first part. The value is read only
    // after the first holder is destroyed.
    auto settings = StandaloneSettings::open (settingsFile());
    {
        KelvoPluginHolder holder (settings.get(), {}, programChannels(), fakeDevices());
        auto setup = holder.getDeviceManager().getAudioDeviceSetup();
        setup.sampleRate = 48000.0;
        setup.bufferSize = 256;
        ASSERT_EQ (holder.getDeviceManager().setAudioDeviceSetup (setup, true), "");
    }

    auto saved = wmk::parseXmlSafely (settings->getValue ("audioSetup"));
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("deviceType"), kelvotest::FakeAudioDeviceType::typeName);
    EXPECT_EQ (saved->getStringAttribute ("audioOutputDeviceName"), kelvotest::FakeAudioDeviceType::deviceName);
    // Writes the settings to disk, so the holder below reads them from a freshly opened file.
    EXPECT_TRUE (settings->saveIfNeeded());

    auto reopened = StandaloneSettings::open (settingsFile());
    KelvoPluginHolder holder (reopened.get(), {}, programChannels(), fakeDevices());
    auto* device = holder.getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
    // The player prepared the processor at the restored rate of 48000 Hz.
    EXPECT_EQ (holder.getProcessor()->getSampleRate(), 48000.0) << "prepared by the player at the device's rate";
}

TEST_F (StandaloneTest, AnUnusableAudioSetupFallsBackToWhatTheDeviceOffers)
{
    struct Case { const char* name; juce::String text; };
    // A malformed text, a document type whose entity must not take effect, a device and a type
    // that no longer exist, and an out-of-range rate and buffer size.
    const Case cases[] = {
        { "not XML", "<<<" },
        { "document type", "<!DOCTYPE DEVICESETUP [<!ENTITY a \"Fake Output\">]><DEVICESETUP deviceType=\"Fake\" audioOutputDeviceName=\"&a;\"/>" },
        { "a device that is gone", "<DEVICESETUP deviceType=\"Fake\" audioOutputDeviceName=\"Unplugged USB\"/>" },
        { "a type that is gone", "<DEVICESETUP deviceType=\"CoreAudio\" audioOutputDeviceName=\"Built-in\"/>" },
        { "rate 1e12 and buffer -1", "<DEVICESETUP deviceType=\"Fake\" audioOutputDeviceName=\"Fake Output\" audioDeviceRate=\"1e12\" audioDeviceBufferSize=\"-1\"/>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::PropertySet settings;
        settings.setValue ("audioSetup", c.text);

        KelvoPluginHolder holder (&settings, {}, programChannels(), fakeDevices());

        auto* device = holder.getDeviceManager().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getName(), kelvotest::FakeAudioDeviceType::deviceName);
        // Each case ends on the fake device, at a rate and buffer size the device offers, and
        // playing.
        EXPECT_TRUE (device->getAvailableSampleRates().contains (device->getCurrentSampleRate()));
        EXPECT_TRUE (device->getAvailableBufferSizes().contains (device->getCurrentBufferSizeSamples()));
        EXPECT_TRUE (device->isPlaying());
    }
}

TEST_F (StandaloneTest, AHolderWithoutSettingsReadsAndWritesNothing)
{
    // The file holds a broken audioSetup. A holder without settings must neither rewrite it nor
    // set it aside as the .bad file.
    settingsFile().replaceWithText ("<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;&lt;\"/></PROPERTIES>");
    const auto before = settingsFile().loadFileAsString();
    {
        KelvoPluginHolder holder (nullptr, {}, programChannels(), fakeDevices());
        holder.savePluginState();
    }
    EXPECT_EQ (settingsFile().loadFileAsString(), before);
    EXPECT_FALSE (keptFile().exists());
}

// Only the window's close button stores the state; the next holder on the same
// settings restores it. A text that does not decode leaves the defaults untouched.
TEST_F (StandaloneTest, TheSavedProcessorStateComesBackAndABrokenOneIsIgnored)
{
    auto settings = StandaloneSettings::open (settingsFile());
    juce::String defaultUrl;
    juce::var defaultVolume;
    {
        KelvoPluginHolder holder (settings.get(), {}, programChannels(), fakeDevices());
        defaultUrl = stationUrl (holder);
        defaultVolume = volume (holder);
        // The URL and volume are changed in the state tree before the save, so the restore can be
        // told apart from the defaults.
        node (holder, "/current/other/url[value]").setProperty ("value", "http://127.0.0.1:9/saved", nullptr);
        node (holder, "/current/params/0/value[value]").setProperty ("value", 0.25, nullptr);
        holder.savePluginState();
    }
    ASSERT_TRUE (settings->getValue ("filterState").isNotEmpty());
    // Shows that the saved values differ from the defaults; otherwise the restore check would
    // prove nothing.
    ASSERT_NE (defaultUrl, "http://127.0.0.1:9/saved");
    ASSERT_NE (defaultVolume, juce::var (0.25));

    {
        KelvoPluginHolder holder (settings.get(), {}, programChannels(), fakeDevices());
        // The URL comes back asynchronously, so it is waited for; the volume is checked once it
        // has arrived.
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return stationUrl (holder) == "http://127.0.0.1:9/saved"; }, 5000));
        EXPECT_EQ (volume (holder), juce::var (0.25));
    }

    struct Case { const char* name; juce::String text; };
    // Broken filterState texts: characters outside Base64, an empty text, a byte count before the
    // '.' far beyond the encoded data, and one character past maxFilterStateChars.
    const Case cases[] = {
        { "not Base64", "!!!" },
        { "empty", "" },
        { "byte count beyond the text", "2000000000.AAAA" },
        { "over the bound", juce::String::repeatedString ("A", StandaloneSettings::maxFilterStateChars + 1) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        pbtest::ReportProbe probe;
        settings->setValue ("filterState", c.text);

        KelvoPluginHolder holder (settings.get(), {}, programChannels(), fakeDevices());
        // Nothing is queued at construction; after 50 ms of pumping, the URL and volume are still
        // the defaults and nothing was reported.
        EXPECT_EQ (wembrik (holder).getAsyncJobQueue().getNumReady(), 0) << "nothing queued";
        kelvotest::pumpFor (50);
        EXPECT_EQ (stationUrl (holder), defaultUrl);
        EXPECT_EQ (volume (holder), defaultVolume);
        EXPECT_TRUE (standaloneReports (probe).empty());
    }
}

TEST_F (StandaloneTest, TheAudioSettingsOfferOnlyTheOutputPairAndOpenOnce)
{
    KelvoPluginHolder holder (nullptr, {}, programChannels(), fakeDevices());

    // The content has the dialog's fixed size, is opaque, and its selector spans its full width.
    auto component = holder.createSettingsComponent();
    auto* content = dynamic_cast<KelvoPluginHolder::SettingsComponent*> (component.get());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getWidth(), KelvoPluginHolder::dialogWidth);
    EXPECT_EQ (content->getHeight(), KelvoPluginHolder::dialogHeight);
    EXPECT_TRUE (content->isOpaque());
    EXPECT_EQ (content->getSelector().getWidth(), content->getWidth());

    juce::StringArray labels;
    collectLabels (*content, labels);
    EXPECT_TRUE (labels.contains ("Output:")) << labels.joinIntoString ("|");
    // No label mentions inputs or MIDI, in any letter case.
    for (auto& text : labels)
    {
        EXPECT_FALSE (text.containsIgnoreCase ("input")) << text;
        EXPECT_FALSE (text.containsIgnoreCase ("MIDI")) << text;
    }
    // The device setup keeps exactly two output channels.
    EXPECT_EQ (holder.getDeviceManager().getAudioDeviceSetup().outputChannels.countNumberOfSetBits(), 2);
    saveSnapshot (*content, "audio-settings");

    holder.showAudioSettingsDialog();
    auto* dialog = holder.getAudioSettingsDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Audio Settings");
    EXPECT_NE (dynamic_cast<KelvoPluginHolder::SettingsComponent*> (dialog->getContentComponent()), nullptr);
    EXPECT_TRUE (dialog->isUsingNativeTitleBar());
    EXPECT_FALSE (dialog->isResizable());

    // A second request brings forward the dialog already open, so the desktop holds a single
    // "Audio Settings" window.
    holder.showAudioSettingsDialog();
    EXPECT_EQ (holder.getAudioSettingsDialog(), dialog) << "a second request brings the open one forward";
    int dialogs = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        dialogs += juce::Desktop::getInstance().getComponent (i)->getName() == "Audio Settings" ? 1 : 0;
    EXPECT_EQ (dialogs, 1);

    // Escape must be handled by the dialog, which then closes asynchronously within 5 s.
    ASSERT_TRUE (static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return holder.getAudioSettingsDialog() == nullptr; }, 5000));
}

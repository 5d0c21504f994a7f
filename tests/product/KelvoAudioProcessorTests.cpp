/*
 * Checks the Kelvo processor through the ProductTest fixture. Each test writes settings, and often
 * a station cache, to disk, then calls make() to build an instance. It then drives that instance
 * as a host would and reads back names, bus layouts, settings, the current station and the
 * player's state. Inside a loop, each case ends with processor.reset(), so the next make() builds
 * a fresh instance from what is on disk. Checks that depend on timing run the message loop with
 * pumpFor or pumpUntil instead of sleeping, so deferred work and connection holds get the chance
 * to finish.
 */
#include "ProductTestSupport.h"
#include "processorbase/ReportProbe.h"
#include "support/BuildPaths.h"
#include "ui/KelvoAudioProcessorEditor.h"
#include "wmk_plugin/interthread/legacy_host_parameters.h"

#include <limits>

using namespace producttest;
using kelvotest::StationDirectoryServer;

namespace
{
    // Three stations in categories B and A, two of them named as defaults. The start-up test
    // expects the default in category A to win.
    juce::String twoDefaults()
    {
        return StationDirectoryServer::makePaddedStationList ({ { "Default Rock", "B", "http://127.0.0.1:9/rock" },
                                                                { "Default Jazz", "A", "http://127.0.0.1:9/jazz" },
                                                                { "Other", "A", "http://127.0.0.1:9/other" } });
    }
}

TEST_F (ProductTest, AnswersTheHostsFixedQuestions)
{
    writeSettings ({ { "server", closedServer } });
    auto& p = make();

    EXPECT_EQ (p.getName(), "Kelvo");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    // The editor is created and destroyed at once, so its concrete type is checked without leaving
    // it open for the later checks.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    EXPECT_NE (dynamic_cast<KelvoAudioProcessorEditor*> (editor.get()), nullptr);
    editor.reset();
    // JUCE's wrappers read only +infinity as an endless tail; the largest double is "no tail" to VST3.
    EXPECT_EQ (p.getTailLengthSeconds(), std::numeric_limits<double>::infinity());
    EXPECT_EQ (p.getNumPrograms(), 1);

    // The base answers through JUCE's legacy parameter calls, as the wrappers ask.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    juce::AudioProcessor& host = p;
    // This is an ASSERT so that the name reads below never go past the parameter count.
    ASSERT_EQ (host.getNumParameters(), 3);
    EXPECT_EQ (host.getParameterName (0), "Volume");
    EXPECT_EQ (host.getParameterName (1), "Mute");
    EXPECT_EQ (host.getParameterName (2), "Vintage");
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    for (const bool input : { true, false })
        for (int channel = 0; channel < 3; ++channel)
        {
            // Channel names are one-based numbers, and every index counts as part of a stereo
            // pair, even index 2 past the two channels: channel 0 answers "1" and channel 2
            // answers "3".
            EXPECT_EQ (wmk::legacy::getChannelName (p, input, channel), juce::String (channel + 1));
            EXPECT_TRUE (wmk::legacy::isStereoPair (p, input, channel));
        }
}

TEST_F (ProductTest, ProgramsAreASingleUnnamedOne)
{
    writeSettings ({ { "server", closedServer } });
    auto& product = make();
    // Indices 3 and -1 lie outside the single program, and the rename targets it, yet afterwards
    // there is still one program at index 0 with an empty name.
    product.setCurrentProgram (3);
    product.setCurrentProgram (-1);
    product.changeProgramName (0, "x");
    EXPECT_EQ (product.getNumPrograms(), 1);
    EXPECT_EQ (product.getCurrentProgram(), 0);
    EXPECT_EQ (product.getProgramName (0), "");
    EXPECT_EQ (product.getProgramName (7), "");
}

TEST_F (ProductTest, HasActiveStereoInputAndOutput)
{
    writeSettings ({ { "server", closedServer } });
    auto& product = make();
    // Active from the start: a host that goes by the buses' default flags still gets stereo.
    EXPECT_EQ (product.getTotalNumInputChannels(), 2);
    EXPECT_EQ (product.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (product.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (product.getBus (false, 0)->getName(), "Output");

    const auto stereo = juce::AudioChannelSet::stereo(), mono = juce::AudioChannelSet::mono(),
               off = juce::AudioChannelSet::disabled();
    struct Case { juce::AudioChannelSet in, out; bool supported; };

    // A stereo output is required. The input may be stereo or disabled, and mono on either side is
    // refused.
    for (const auto& c : { Case { stereo, stereo, true }, Case { off, stereo, true },
                           Case { mono, stereo, false }, Case { stereo, mono, false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        SCOPED_TRACE ((c.in.getDescription() + " in, " + c.out.getDescription() + " out").toStdString());
        EXPECT_EQ (product.checkBusesLayoutSupported (layout), c.supported);
    }
}

TEST_F (ProductTest, PlaysSilenceUntilAStreamPlays)
{
    writeSettings ({ { "server", closedServer } });
    auto& product = make();
    product.enableAllBuses();
    product.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    // The buffer starts at 0.5 on both channels, so a processor that passed its input through
    // would leave a magnitude of 0.5; only a silenced output gives 0.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 512);
    juce::MidiBuffer midi;
    product.processBlock (buffer, midi);

    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
}

TEST_F (ProductTest, SettingsDefaultsFillOnlyWhatIsMissing)
{
    // Only the file's name is used. The file is deleted before each case, so the case that stores
    // this folder checks that start-up makes it again.
    const auto userFolder = juce::File::createTempFile ("clips-gone");   // chosen once, deleted since

    struct Case
    {
        const char* name;
        juce::NamedValueSet stored;
        juce::NamedValueSet expected;
        juce::File createdFolder;       // must exist afterwards (none: nothing checked)
        juce::File absentFolder;        // must not exist afterwards
    };

    // Each expected entry is compared on its own, so keys a case does not list go unchecked. An
    // empty File in either folder field means no check on that side.
    const std::vector<Case> cases {
        { "first start", {},
          { { "server", KelvoAudioProcessor::defaultServer }, { "recording_length", 10.0 }, { "send_connection_data", true },
            { "buffer_strategy", 1 }, { "save_folder", defaultClips().getFullPathName() } },
          defaultClips(), {} },
        { "plain-HTTP directory migrates", { { "server", KelvoAudioProcessor::legacyServer } },
          { { "server", KelvoAudioProcessor::defaultServer } }, {}, {} },
        { "user values stay, false and 0 too",
          { { "server", closedServer }, { "buffer_strategy", 2 }, { "send_connection_data", false }, { "recording_length", 0 } },
          { { "server", closedServer }, { "buffer_strategy", 2 }, { "send_connection_data", false }, { "recording_length", 0 } }, {}, {} },
        { "deleted clips folder is made again", { { "server", closedServer }, { "save_folder", userFolder.getFullPathName() } },
          { { "save_folder", userFolder.getFullPathName() } }, userFolder, defaultClips() },
        { "relative clips folder is not made", { { "server", closedServer }, { "save_folder", "Kelvo Clips" } },
          { { "save_folder", "Kelvo Clips" } }, {}, defaultClips() },
        { "empty clips folder stays empty", { { "server", closedServer }, { "save_folder", "" } },
          { { "save_folder", "" } }, {}, defaultClips() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clean();
        userFolder.deleteRecursively();
        // The first case writes no settings at all, which is the first start its name describes.
        if (! c.stored.isEmpty())
            writeSettings (c.stored);

        make();
        for (const auto& e : c.expected)
            EXPECT_EQ (config (e.name.toString().toRawUTF8()), e.value) << e.name.toString();

        if (c.createdFolder != juce::File())
        {
            EXPECT_TRUE (c.createdFolder.isDirectory());
        }
        if (c.absentFolder != juce::File())
        {
            EXPECT_FALSE (c.absentFolder.exists());
        }
        // The instance is destroyed at the end of each case, so the next case's make() builds a
        // new one from that case's settings.
        processor.reset();
    }

    // Relative folders must not have been made beside wherever the test runs.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("Kelvo Clips").exists());
    userFolder.deleteRecursively();
}

TEST_F (ProductTest, TheDefaultStationOrTheUsersDefaultPresetLoadsAtStart)
{
    writeSettings ({ { "server", closedServer } });
    kelvotest::writeStationCache (cacheFile(), twoDefaults());

    // Categories sort first, so the default of category "A" wins.
    make();
    // Jazz is the default in category A, which sorts before Rock's category B.
    EXPECT_EQ (currentName(), "Default Jazz");
    EXPECT_EQ (currentUrl(), "http://127.0.0.1:9/jazz");

    // The user's own "default" preset wins over every station.
    juce::ValueTree preset ("current");
    // The preset carries its URL under other/url and its name "default" under __metadata, and the
    // preset target's toPresetText turns it into the file's text.
    preset.getOrCreateChildWithName ("other", nullptr).getOrCreateChildWithName ("url", nullptr)
          .setProperty ("value", "http://127.0.0.1:9/mine", nullptr);
    preset.getOrCreateChildWithName ("__metadata", nullptr).setProperty ("name", "default", nullptr);
    userPresets().createDirectory();
    ASSERT_TRUE (userPresets().getChildFile ("default.preset").replaceWithText (processor->getPresetTarget().toPresetText (preset)));
    // The processor is reset and then made again, so the preset is found at a fresh start.
    processor.reset();

    make();
    EXPECT_EQ (currentUrl(), "http://127.0.0.1:9/mine");
}

// An instance a host only makes (to scan it, or before restoring a project) opens no
// station; preparing it, or opening its window, lets its station connect. A host that
// prepares before it restores (adding the instance to a running graph) gets the restored
// station and never the default.
TEST_F (ProductTest, OnlyAPreparedInstanceOrOneWithItsWindowConnects)
{
    writeSettings ({ { "server", closedServer } });
    kelvotest::writeStationCache (cacheFile(), twoDefaults());
    const juce::String jazz ("http://127.0.0.1:9/jazz"), restored ("http://127.0.0.1:9/restored");

    const auto saved = savedStateWith (restored);

    // A restoreAfterMs of -1 means no restore, and an empty url means no connection may happen.
    struct Case { const char* name; bool prepare, openWindow; int restoreAfterMs; juce::String url; };
    const Case cases[] = {
        { "only made",                     false, false, -1,  {} },
        { "prepared",                      true,  false, -1,  jazz },
        { "its window opened",             false, true,  -1,  jazz },
        { "prepared, restored at once",    true,  false, 0,   restored },
        { "prepared, restored 200 ms later", true, false, 200, restored },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& p = make();
        auto& state = p.getPlayer().getState();
        const auto madeGeneration = state.getGeneration();
        if (c.prepare)
            p.prepareToPlay (48000.0, 512);
        // A null pointer stands for a window that was never opened; reset() on it does nothing.
        std::unique_ptr<juce::AudioProcessorEditor> editor (c.openWindow ? p.createEditorIfNeeded() : nullptr);
        if (c.restoreAfterMs >= 0)
        {
            kelvotest::pumpFor (c.restoreAfterMs);
            p.setStateInformation (saved.getData(), (int) saved.getSize());
        }

        // Every connect starts a generation of the player's record: exactly one may come,
        // and none after the hold's grace has long passed.
        const bool connected = c.url.isNotEmpty();
        // A connecting case waits up to 20 s for the hold to end. The loop then runs for
        // restoreGraceMs plus 600 ms more, so a second or late connect would already have raised
        // the generation before it is read.
        if (connected)
            kelvotest::pumpUntil ([&] { return ! p.getApplicationLogic().isHoldingConnections(); }, 20000);
        kelvotest::pumpFor (KelvoApplicationLogic::restoreGraceMs + 600);

        EXPECT_EQ (p.getApplicationLogic().isHoldingConnections(), ! connected);
        // Exactly one step is allowed: a restored case that connected first to jazz and then to
        // the restored station would show 2.
        EXPECT_EQ (state.getGeneration() - madeGeneration, connected ? 1u : 0u);
        EXPECT_EQ (juce::String (state.getRecordCopy().url), c.url);
        editor.reset();
        processor.reset();
    }
}

TEST_F (ProductTest, TheCachedStationListReloadsTheDefaultOnlyOnceAndNeverOverAPlayingStream)
{
    writeSettings ({ { "server", closedServer } });
    kelvotest::writeStationCache (cacheFile(), twoDefaults());
    const juce::String jazz ("http://127.0.0.1:9/jazz"), chosen ("http://127.0.0.1:9/chosen"), later ("http://127.0.0.1:9/later");

    struct Case { const char* name; int status; bool reloads; };
    // Each status is set by hand through the player's own calls, so no real stream has to play.
    const Case cases[] = {
        { "connecting", KelvoState::statusConnecting, true },
        { "playing",    KelvoState::statusPlaying,    false },
        { "error",      KelvoState::statusError,      true },
        { "stopped",    KelvoState::statusStopped,    true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& p = make();
        ASSERT_EQ (currentUrl(), jazz);
        // Prepared by its host, an instance connects once its hold has ended.
        p.prepareToPlay (48000.0, 512);
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! p.getApplicationLogic().isHoldingConnections(); }, 20000));

        setUrl (chosen);
        auto& state = p.getPlayer().getState();
        if (c.status == KelvoState::statusPlaying)
            state.setConnected (state.getGeneration());
        else if (c.status == KelvoState::statusError)
            state.setError ("Can not open URL", state.getGeneration());
        else if (c.status == KelvoState::statusStopped)
            p.getPlayer().disconnect();
        ASSERT_EQ (state.getStatus(), c.status);

        // The first completed download brings back the default over the user's choice in every
        // status except playing.
        p.initialKelvoStationDownloadCompleted();
        EXPECT_EQ (currentUrl(), c.reloads ? jazz : chosen);

        // A later offer never replaces what the user chose since.
        setUrl (later);
        // A second completion keeps the URL chosen since then, whatever the status.
        p.initialKelvoStationDownloadCompleted();
        EXPECT_EQ (currentUrl(), later);
        processor.reset();
    }
}

TEST_F (ProductTest, WithoutTheStreamingLibraryTheUserIsToldOnceAndPresetsStillWork)
{
    writeSettings ({ { "server", closedServer } });
    kelvotest::writeStationCache (cacheFile(), twoDefaults());
    pbtest::ReportProbe probe;

    auto& p = make();
    p.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return ! p.getApplicationLogic().isHoldingConnections(); }, 20000));
    auto& target = p.getPresetTarget();
    ASSERT_TRUE (target.loadPreset (target.getDirectoryRoot()->getChild ("B")->getChild ("Default Rock")).wasOk());
    EXPECT_EQ (currentUrl(), "http://127.0.0.1:9/rock");
    EXPECT_EQ (p.getPlayer().getState().getStatus(), KelvoState::statusConnecting);

    // Tearing down an instance whose stream is still connecting must finish within 6 s.
    const auto started = juce::Time::getMillisecondCounter();
    processor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 6000u);

    int installationReports = 0;
    // The exact report text is counted, so the missing library must be reported once, at error
    // level, across loading and teardown.
    for (const auto& r : probe.newReports())
        if (r.text == "Installation problem. Could not find required library (libbass.so). Please reinstall.")
        {
            ++installationReports;
            EXPECT_EQ (r.levelName, "ERROR") << "reported at level 2";
        }
    EXPECT_EQ (installationReports, 1);
}

TEST_F (ProductTest, AddressesThatAreNotWebAddressesFailRedAndNeverReachTheDirectory)
{
    StationDirectoryServer directory;
    writeSettings ({ { "server", directory.getServerAddress() } });
    InstallFolder realLibrary (juce::File (kelvotest::build::streamlibStageDir));
    auto& p = make();
    p.prepareToPlay (48000.0, 512);
    // status is the store's state tree; the lambdas below read it again on every check while the
    // message loop runs.
    auto status = p.getStore().getStatus();

    const auto notices = [&]
    {
        juce::StringArray lines;
        for (auto& l : directory.getRequestLines())
            if (l.contains ("/notify/"))
                lines.add (l);
        return lines;
    };

    const auto failsRed = [&] (const juce::String& address)
    {
        // A failure counts only when three things hold together: error status, the failing address
        // as url, and a red led_colour.
        return kelvotest::pumpUntil ([&] { return (int) status["status"] == KelvoState::statusError
                                                  && status["url"].toString() == address
                                                  && status.getChildWithName ("led_colour")["value"].toString() == "red"; }, 20000);
    };

    // Each private address is followed by a web address that fails too: notices go out
    // one at a time in order, so once the web address's failure notice arrived, one for
    // the private address would have arrived before it.
    int marker = 0;
    for (const juce::String address : { "file:///etc/passwd", "ftp://h/x" })
    {
        SCOPED_TRACE (address);
        setUrl (address);
        ASSERT_TRUE (failsRed (address));

        // The unused port makes the web address fail, and the marker number makes each web address
        // distinct, so its notice cannot be mixed up with the one from the loop's earlier pass.
        const auto web = "http://127.0.0.1:" + juce::String (StationDirectoryServer::unusedPort()) + "/marker" + juce::String (++marker);
        setUrl (web);
        ASSERT_TRUE (failsRed (web));
        // Waits for the escaped failure notice of the web address. By the ordering described
        // above, any notice for the non-web address would already be in the list by then.
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return notices().joinIntoString ("\n").contains ("failure?url=" + juce::URL::addEscapeChars (web, true)); }, 20000))
            << notices().joinIntoString ("\n");

        for (const auto& line : notices())
        {
            // Neither the escaped address nor the file name from it may appear in any notice.
            EXPECT_FALSE (line.contains (juce::URL::addEscapeChars (address, true))) << line;
            EXPECT_FALSE (line.contains ("passwd")) << line;
        }
    }
}

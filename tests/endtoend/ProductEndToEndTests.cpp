// The product processor as a host runs it: a real icecast2 station, a loopback station
// directory, the real streaming library, blocks paced to real time on an audio thread.

#include "OutputCapture.h"
#include "KelvoAudioProcessor.h"
#include "kelvo/Kelvo.h"

#include "support/BuildPaths.h"
#include "support/AudioThreadRunner.h"
#include "support/DesktopProbe.h"
#include "support/JuceTestEnvironment.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/ToneFrequency.h"
#include "support/ToneStation.h"

#include "wmk_plugin/store/global_config.h"
#include "wmk_plugin/store/value_tree_path.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

// Its own namespace: the test programs compile their sources in batches.
namespace product_end_to_end_tests
{

namespace
{
    constexpr double hostRate = 48000.0;
    constexpr int hostBlock = 512;
    constexpr int waitMs = 20000;

    // Wide enough that 100 pixels of the recording view are one second at 48 kHz
    // (the view holds 2^21 samples).
    constexpr int viewWidth = 4369;
    constexpr int oneSecondOfPixels = 100;

    /** The staged real streaming library as the installation folder while it lives. */
    struct StagedLibrary
    {
        kelvotest::ScopedEnvironmentVariable installDir { "KELVO_INSTALL_DIR", kelvotest::build::streamlibStageDir };
    };

    using endtoend::OutputCapture;

    struct Tone
    {
        double frequency = 0.0, rms = 0.0;
    };

    /** Frequency from rising zero crossings, and the RMS level. */
    Tone measure (const float* x, int n, double rate)
    {
        kelvotest::ZeroCrossingCounter crossings;
        crossings.add (x, (size_t) std::max (n, 0));
        return { crossings.getFrequency (rate), endtoend::rms (x, n) };
    }

    const double sourceRms = kelvotest::ToneStation::sourceAmplitude / std::sqrt (2.0);
    const double expectedOutputRms = Kelvo::fixedGain * sourceRms;

    /** A processor constructed, prepared and fed blocks the way a host does it. */
    class RunningProduct
    {
    public:
        RunningProduct()
        {
            processor = std::make_unique<KelvoAudioProcessor>();
            processor->getLiveStreamSampler().setSize (viewWidth, 120);
            processor->enableAllBuses();
            processor->prepareToPlay (hostRate, hostBlock);

            buffer.setSize (2, hostBlock);
            midi.ensureSize (256);
            runner.start ([this]
            {
                buffer.clear();
                processor->processBlock (buffer, midi);
                midi.clear();
                capture.push (buffer.getReadPointer (0), hostBlock);
            }, (int) std::lround (1.0e6 * hostBlock / hostRate));
        }

        ~RunningProduct()
        {
            runner.stop();
            processor->releaseResources();
            processor.reset();
        }

        KelvoAudioProcessor& get()      { return *processor; }
        juce::ValueTree root()          { return processor->getStore().getStore(); }
        juce::ValueTree status()        { return processor->getStore().getStatus(); }
        juce::ValueTree config()        { return processor->getStore().getConfig().getConfigNode(); }

        int statusCode()                { return (int) status().getProperty ("status", -1); }
        juce::String colour()           { return status().getChildWithName ("led_colour")["value"].toString(); }
        juce::String stationName()      { return root().getChildWithName ("current").getChildWithName ("__metadata")["name"].toString(); }

        void setUrl (const juce::String& url)
        {
            wmk::ValueTreePath ("/current/other/url[value]", root()).resolveCreating().setProperty ("value", url, nullptr);
        }

        /** Waits (pumping the message loop) until the last half second of output is the
            tone at a clear level; then returns the next second of output, measured. */
        bool waitForTone (Tone& tone)
        {
            const int half = (int) hostRate / 2;
            const bool sounding = kelvotest::pumpUntil ([&]
            {
                const auto n = capture.size();
                return n >= half && measure (capture.from (n - half), half, hostRate).rms > 0.5 * expectedOutputRms;
            }, waitMs);
            if (! sounding)
                return false;

            const auto start = capture.size();
            if (! kelvotest::pumpUntil ([&] { return capture.size() >= start + (int) hostRate; }, 5000))
                return false;
            tone = measure (capture.from (start), (int) hostRate, hostRate);
            return true;
        }

        long long audioThreadAllocations() const   { return runner.getAllocationCount(); }

    private:
        std::unique_ptr<KelvoAudioProcessor> processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        OutputCapture capture { (int) hostRate * 150 };
        kelvotest::AudioThreadRunner runner;
    };

    juce::String notice (const juce::String& pathAndQuery)
    {
        return "GET /kelvo/source/notify/" + pathAndQuery + " HTTP/1.1";
    }

    juce::StringArray linesContaining (const juce::StringArray& lines, const juce::String& text)
    {
        juce::StringArray found;
        for (const auto& l : lines)
            if (l.contains (text))
                found.add (l);
        return found;
    }

    /** "selected" notices whose address is missing or empty. */
    juce::StringArray emptySelections (const juce::StringArray& lines)
    {
        juce::StringArray found;
        for (const auto& l : linesContaining (lines, "/notify/selected"))
            if (! l.contains ("selected?url=") || l.fromFirstOccurrenceOf ("selected?url=", false, false).startsWith (" ")
                || l.fromFirstOccurrenceOf ("selected?url=", false, false).startsWith ("&"))
                found.add (l);
        return found;
    }
}

TEST (ProductEndToEnd, PlaysTheDefaultStationRecordsAClipReportsTheEndAndKeepsCredentialsPrivate)
{
    StagedLibrary library;
    kelvotest::ToneStation station;
    ASSERT_TRUE (station.start()) << station.getLog();

    const auto port = juce::String (station.getIcecastPort());
    const auto encodedTone = "http%3A%2F%2F127.0.0.1%3A" + port + "%2Ftone.mp3";
    const auto selectedLine = notice ("selected?url=" + encodedTone);
    const auto successLine = notice ("success?name=Tone%20FM&url=" + encodedTone + "&description=Loopback%20tone&category=Test");
    const auto failureLine = notice ("failure?url=" + encodedTone);

    RunningProduct product;
    auto requests = [&] { return station.getRequestLines(); };
    auto dump = [&] { return requests().joinIntoString ("\n") + "\n" + station.getLog(); };

    // The default station comes from the directory, plays, and is announced once with its headers.
    {
        SCOPED_TRACE ("start-up");
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return product.stationName() == "Default Tone"; }, kelvotest::ToneStation::firstListWaitMs + waitMs)) << dump();
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return product.statusCode() == 1 && product.colour() == "yellow"; }, waitMs))
            << "status " << product.statusCode() << " " << product.colour() << "\n" << dump();
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return requests().contains (successLine); }, waitMs)) << dump();

        const auto lines = requests();
        EXPECT_EQ (lines[0], "GET /kelvo/confirm_supported_version?version=1.2.0 HTTP/1.1");
        EXPECT_GE (lines.indexOf (selectedLine), 0) << dump();
        EXPECT_LT (lines.indexOf (selectedLine), lines.indexOf (successLine)) << dump();
        EXPECT_EQ (linesContaining (lines, "/notify/success").size(), 1) << dump();
        EXPECT_EQ (emptySelections (lines).joinIntoString ("\n"), juce::String());
        EXPECT_EQ (linesContaining (lines, "/notify/failure").joinIntoString ("\n"), juce::String());
    }

    {
        SCOPED_TRACE ("output");
        Tone tone;
        ASSERT_TRUE (product.waitForTone (tone)) << dump();
        EXPECT_NEAR (tone.frequency, 1000.0, 10.0);
        EXPECT_NEAR (tone.rms / sourceRms, Kelvo::fixedGain, 0.085);
    }

    // One second marked in the recording view becomes a clip in the clips folder.
    juce::File clip;
    {
        SCOPED_TRACE ("clip");
        auto* view = product.get().getLiveStreamSampler().getView();
        ASSERT_NE (view, nullptr);
        ASSERT_EQ (view->getSampleRate(), hostRate);
        ASSERT_EQ (view->getWidth(), viewWidth);

        // Let the view scroll, so its right edge is the recording's newest second.
        kelvotest::pumpFor (300);
        view->selectPixels (viewWidth - 1 - oneSecondOfPixels, viewWidth - 1);
        ASSERT_EQ (view->markerCount(), 2);

        // The station's details are taken once a second; the clip carries the first after its start.
        kelvotest::pumpFor (1200);
        product.get().getRouter().sendMessage ("notify/save_selection");

        const juce::File folder (product.config()["save_folder"].toString());
        clip = folder.getChildFile ("Kelvo 001.wav");
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return clip.existsAsFile(); }, waitMs)) << folder.getFullPathName();
        kelvotest::pumpFor (200);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (clip), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, hostRate);
        EXPECT_EQ (reader->bitsPerSample, 16u);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_NEAR ((double) reader->lengthInSamples, hostRate, hostRate * 0.02);
        EXPECT_TRUE (reader->metadataValues[juce::WavAudioFormat::bwavDescription].startsWith ("KelvoLoopback tone Tone FM"))
            << reader->metadataValues[juce::WavAudioFormat::bwavDescription];

        juce::AudioBuffer<float> samples (2, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&samples, 0, samples.getNumSamples(), 0, true, true));
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto tone = measure (samples.getReadPointer (ch), samples.getNumSamples(), hostRate);
            EXPECT_NEAR (tone.frequency, 1000.0, 20.0) << "channel " << ch;
            EXPECT_GT (tone.rms, 0.5 * expectedOutputRms) << "channel " << ch;
        }

        const auto artifacts = juce::SystemStats::getEnvironmentVariable ("KELVO_TEST_ARTIFACTS", {});
        if (artifacts.isNotEmpty() && juce::File (artifacts).createDirectory().wasOk())
        {
            EXPECT_TRUE (clip.copyFileTo (juce::File (artifacts).getChildFile ("e2e-tone.wav")));
        }
    }

    // The station goes off the air: red, and the directory hears of it exactly once.
    {
        SCOPED_TRACE ("source stopped");
        station.stopTone();
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return product.statusCode() == 2 && product.colour() == "red"; }, waitMs))
            << "status " << product.statusCode() << " " << product.colour() << "\n" << dump();
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return requests().contains (failureLine); }, waitMs)) << dump();
        kelvotest::pumpFor (1500);
        EXPECT_EQ (linesContaining (requests(), "/notify/failure").joinIntoString ("\n"), failureLine) << dump();
    }

    // An address with a user and password plays; the directory never sees either.
    {
        SCOPED_TRACE ("credentials");
        ASSERT_TRUE (station.restartTone()) << station.getLog();
        const auto before = requests().size();

        product.setUrl ("http://u:secret@127.0.0.1:" + port + "/tone.mp3");
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return product.statusCode() == 1 && product.colour() == "yellow"; }, waitMs))
            << "status " << product.statusCode() << "\n" << dump();
        Tone tone;
        ASSERT_TRUE (product.waitForTone (tone)) << dump();
        EXPECT_NEAR (tone.frequency, 1000.0, 10.0);

        // The notices still name the station, by its address without the user's details.
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return linesContaining (requests(), "/notify/success").size() == 2; }, waitMs)) << dump();
        kelvotest::pumpFor (500);
        auto after = requests();
        after.removeRange (0, before);
        EXPECT_EQ (linesContaining (after, "/notify/selected").joinIntoString ("\n"), selectedLine) << dump();
        EXPECT_EQ (linesContaining (after, "/notify/success").joinIntoString ("\n"), successLine) << dump();

        for (const auto& line : requests())
        {
            EXPECT_FALSE (line.contains ("secret")) << line;
            EXPECT_FALSE (line.containsIgnoreCase ("u%3A")) << line;
        }
        EXPECT_EQ (emptySelections (requests()).joinIntoString ("\n"), juce::String());
    }

    EXPECT_EQ (product.audioThreadAllocations(), 0);

    // Playing, recording and saving need no window. Hosts make instances without editors
    // (a scan makes one per binary), and starting JUCE's desktop forks a child process
    // that stalls the audio of every instance already playing in the host.
    EXPECT_FALSE (kelvotest::desktopExists());
}

TEST (ProductEndToEnd, InstancesComeAndGoPromptlyWhileTheDirectoryNeverAnswers)
{
    StagedLibrary library;
    kelvotest::StationDirectoryServer directory;
    const kelvotest::StationDirectoryServer::Reply hang { {}, kelvotest::StationDirectoryServer::Mode::neverAnswer };
    for (auto* path : { "/kelvo/confirm_supported_version", "/kelvo/source/list", "/kelvo/source/notify/selected",
                        "/kelvo/source/notify/success", "/kelvo/source/notify/failure" })
        directory.setReply (path, hang);
    kelvotest::ToneStation::pointSettingsAt (directory.getServerAddress());

    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE ("instance " + std::to_string (i));
        const auto seen = directory.getRequestLines().size();

        auto processor = std::make_unique<KelvoAudioProcessor>();
        processor->enableAllBuses();
        processor->prepareToPlay (hostRate, hostBlock);

        // Destroy it with its request hanging in the directory.
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return directory.getRequestLines().size() > seen; }, waitMs));

        const auto started = std::chrono::steady_clock::now();
        processor.reset();
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        EXPECT_LT (seconds, 6.0);
    }

    EXPECT_EQ (emptySelections (directory.getRequestLines()).joinIntoString ("\n"), juce::String());
}

}  // namespace product_end_to_end_tests

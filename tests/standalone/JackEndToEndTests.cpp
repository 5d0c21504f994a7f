/*
 * End to end, the standalone program is started with a stored JACK setup, and its two JACK outputs
 * are recorded with jack_rec to check that the tone station's 1 kHz tone comes through. listen
 * turns one recording into a Hearing stage, and hearsTheTone repeats it while watching for other
 * signs of progress: new directory requests and the window appearing. writeJackSetup must run
 * before the program starts, so that the settings file already names the JACK device. The test
 * runs the program twice. The first run stops the server mid-run and checks that the program
 * survives and keeps JACK in its settings; the second run checks that it plays again after a
 * restart.
 */
#include "ProgramTestSupport.h"

#include "support/BuildPaths.h"
#include "support/JackServer.h"
#include "support/ToneFrequency.h"
#include "support/ToneStation.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <functional>

using namespace programtest;

namespace
{
    // A start that has shown no new sign of life for this long is stuck, not slow: on a
    // loaded machine the longest quiet stretch, from the program's start to its first
    // request, took up to 17 s.
    constexpr int stallMs = 45000;

    /** What one two-second recording of the program's outputs found, the furthest
        along last, so that a failure says where the start got to. */
    struct Hearing
    {
        // The stages are ordered from least to most progress, so hearsTheTone can compare them
        // with > to see whether a recording got further than any earlier one.
        enum Stage { noPorts, recorderFailed, silent, notTheTone, tone };
        Stage stage = noPorts;
        juce::String description;
    };

    Hearing listen (const kelvotest::JackServer& jack, const juce::File& file)
    {
        // Deleted first so that, if jack_rec writes nothing, the previous attempt's recording is
        // not read as this one.
        file.deleteFile();
        std::string recorderOutput;
        // "-d 2" records for two seconds from both Kelvo output ports.
        const auto status = jack.runClient ({ "jack_rec", "-f", file.getFullPathName().toStdString(), "-d", "2",
                                              "Kelvo:out_1", "Kelvo:out_2" }, 15, &recorderOutput);
        if (status != 0)
        {
            // jack_rec fails alike for missing ports and for its own trouble: the port
            // list tells which.
            std::string ports;
            const auto listed = jack.runClient ({ "jack_lsp" }, 15, &ports);
            const bool hasPorts = ports.find ("Kelvo:out_1") != std::string::npos && ports.find ("Kelvo:out_2") != std::string::npos;
            // A negative status means jack_rec did not end in time; any other non-zero value is
            // its exit code.
            const juce::String recorder = juce::String ("jack_rec ") + (status < 0 ? "did not end" : "exit " + juce::String (status))
                                            + ": " + juce::String (recorderOutput).trim();
            if (hasPorts)
                return { Hearing::recorderFailed, recorder };
            // Names the listing's status and the ports it found, joined onto one line, so a
            // failure shows what JACK offered instead.
            return { Hearing::noPorts, "no Kelvo ports (jack_lsp " + juce::String (listed) + ": "
                                          + juce::String (ports).trim().replace ("\n", ", ") + "); " + recorder };
        }

        juce::WavAudioFormat wav;
        // Passing true lets the format delete the stream if opening fails; otherwise the reader
        // owns it.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        // A missing, non-WAV, mono or empty file all count as the recorder failing, not as
        // silence.
        if (reader == nullptr || reader->numChannels != 2 || reader->lengthInSamples <= 0)
            return { Hearing::recorderFailed, "jack_rec recorded nothing: " + juce::String (recorderOutput).trim() };

        juce::AudioBuffer<float> samples (2, (int) reader->lengthInSamples);
        reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);

        double frequencies[2] = {};
        float peaks[2] = {};
        for (int ch = 0; ch < 2; ++ch)
        {
            kelvotest::ZeroCrossingCounter counter;
            counter.add (samples.getReadPointer (ch), (std::size_t) samples.getNumSamples());
            // Fewer than 101 zero crossings counts as 0 Hz, so faint noise is not reported as a
            // frequency.
            frequencies[ch] = counter.getCount() > 100 ? counter.getFrequency (reader->sampleRate) : 0.0;
            peaks[ch] = samples.getMagnitude (ch, 0, samples.getNumSamples());
        }

        const auto text = juce::String (frequencies[0]) + " Hz, " + juce::String (frequencies[1]) + " Hz (peaks "
                            + juce::String (peaks[0], 4) + ", " + juce::String (peaks[1], 4) + ")";
        // Each channel must be within 20 Hz of 1000 Hz, the 2 % of the doc comment; one channel
        // alone is not enough.
        if (std::abs (frequencies[0] - 1000.0) < 20.0 && std::abs (frequencies[1] - 1000.0) < 20.0)
            return { Hearing::tone, text };
        // Silence means both peaks are below 1e-4; anything louder that is not the tone falls
        // through to notTheTone.
        if (peaks[0] < 1.0e-4f && peaks[1] < 1.0e-4f)
            return { Hearing::silent, "silent" };
        return { Hearing::notTheTone, text };
    }

    /** Listens again and again until both outputs carry 1 kHz within 2 %. Gives up when
        the program ends, or when for stallMs neither the recordings got further nor the
        program showed its window or sent the directory anything new. story tells what
        was found when. */
    bool hearsTheTone (const kelvotest::JackServer& jack, const juce::File& file, const kelvotest::ToneStation& station,
                       kelvotest::ChildProgram& program, const std::function<bool()>& windowShown, juce::String& story)
    {
        const auto started = juce::Time::getMillisecondCounter();
        auto lastProgress = started;
        auto furthest = Hearing::noPorts;
        // A baseline of the requests already logged, so that only lines arriving during this call
        // count as progress.
        auto requests = station.getRequestLines().size();
        bool sawWindow = false;
        juce::String lastDescription;
        story.clear();

        const auto note = [&] (const juce::String& text)
        {
            story << juce::String ((juce::Time::getMillisecondCounter() - started) / 1000.0, 1) << " s: " << text << "\n";
        };

        for (;;)
        {
            const auto heard = listen (jack, file);
            // A description is noted only when it changes, so many identical recordings leave one
            // line in the story.
            if (heard.description != lastDescription)
                note (heard.description);
            lastDescription = heard.description;

            if (heard.stage == Hearing::tone)
                return true;

            const auto now = juce::Time::getMillisecondCounter();
            // Only a stage beyond the furthest so far resets the stall clock; falling back to an
            // earlier stage does not.
            if (heard.stage > furthest)
            {
                furthest = heard.stage;
                lastProgress = now;
            }

            const auto lines = station.getRequestLines();
            if (lines.size() > requests)
            {
                // Each new directory request is noted in the order received, and it counts as
                // progress.
                for (int i = requests; i < lines.size(); ++i)
                    note ("directory: " + lines[i]);
                requests = lines.size();
                lastProgress = now;
            }

            // The window counts as progress only the first time it is seen.
            if (! sawWindow && windowShown())
            {
                sawWindow = true;
                note ("the window is shown");
                lastProgress = now;
            }

            // Checked after the tone test, so a tone heard in the last recording before the
            // program ends still passes.
            if (! program.isRunning())
            {
                note ("the program ended: " + juce::String (program.describeEnd()));
                return false;
            }

            if (now - lastProgress > (juce::uint32) stallMs)
            {
                note ("no progress for " + juce::String (stallMs / 1000) + " s");
                return false;
            }

            // Keeps the test's message loop running between recordings.
            kelvotest::pumpFor (200);
        }
    }

    /** The device setup of a user who chose JACK's "system" device, as the program
        stores it. */
    void writeJackSetup (const juce::File& file)
    {
        // The element has the same attributes a JUCE device manager stores for its setup.
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "JACK");
        setup.setAttribute ("audioOutputDeviceName", "system");
        setup.setAttribute ("audioInputDeviceName", "system");
        setup.setAttribute ("audioDeviceRate", (double) kelvotest::JackServer::sampleRate);
        setup.setAttribute ("audioDeviceBufferSize", kelvotest::JackServer::bufferSize);
        // Channel masks are binary strings: "1" selects the first input, and "11" the first two
        // outputs.
        setup.setAttribute ("audioDeviceInChans", "1");
        setup.setAttribute ("audioDeviceOutChans", "11");

        // Written with the program's own file options, so the started program reads it back as its
        // saved setup.
        juce::PropertiesFile settings (file, StandaloneSettings::getOptions());
        settings.setValue ("audioSetup", &setup);
        settings.saveIfNeeded();
    }
}

// A user who picked JACK last time hears the station through it; when the server goes
// away the program says so and keeps running, and it plays again once JACK is back.
TEST_F (ProgramTest, PlaysTheToneStationThroughJackAndOutlivesTheServer)
{
    // The test needs jackd on the machine; without it, it fails at once with a hint.
    ASSERT_TRUE (kelvotest::JackServer::isInstalled()) << "jackd is missing: run scripts/setup.sh";

    kelvotest::JackServer jack;
    ASSERT_TRUE (jack.start()) << jack.getLog();
    kelvotest::ToneStation station;
    ASSERT_TRUE (station.start()) << station.getLog();
    writeJackSetup (settingsFile());

    // The staged installation, an empty ALSA configuration so ALSA offers no device, and the
    // variables that point JACK clients at this test's server.
    const std::vector<std::string> environment {
        std::string ("KELVO_INSTALL_DIR=") + kelvotest::build::stagingDir,
        "ALSA_CONFIG_PATH=" + emptyAlsaConfig.getFullPathName().toStdString(),
        jack.environment() };
    const auto recording = home.getHome().getChildFile ("jack.wav");
    juce::String heard;

    {
        SCOPED_TRACE ("first start");
        kelvotest::ChildProgram program;
        ASSERT_TRUE (start (program, environment));
        // Passed to hearsTheTone so that the window's first appearance counts as progress.
        const auto windowShown = [&] { return findWindowOf (display, program.getPid()) != 0; };

        // Waits until the station directory has received the success notice for "Tone FM", or
        // until the program ends.
        EXPECT_TRUE (kelvotest::pumpUntil ([&]
        {
            for (auto& line : station.getRequestLines())
                if (line.contains ("/notify/success?name=Tone%20FM"))
                    return true;
            return ! program.isRunning();
        }, kelvotest::ToneStation::firstListWaitMs + stallMs)) << station.getRequestLines().joinIntoString ("\n");
        // Stops here if the program ended while waiting, since nothing after this can be heard.
        ASSERT_TRUE (program.isRunning()) << program.describeEnd() << "\n" << output();

        EXPECT_TRUE (hearsTheTone (jack, recording, station, program, windowShown, heard)) << heard << output();

        // The server goes away under a running program: it must log the device stop within 10 s
        // and keep running.
        jack.stop();
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return logFile().loadFileAsString().contains ("The audio device stopped"); }, 10000))
            << logFile().loadFileAsString();
        EXPECT_TRUE (program.isRunning()) << program.describeEnd() << "\n" << output();

        // SIGTERM must lead to a clean exit with code 0.
        program.sendSignal (SIGTERM);
        ASSERT_TRUE (program.waitForExit (10000));
        EXPECT_EQ (program.getExitCode(), 0) << program.describeEnd() << "\n" << output();

        // The stored setup still names JACK, so losing the server did not replace the user's
        // choice.
        auto setup = wmk::parseXmlSafely (readSettings (settingsFile())["audioSetup"]);
        ASSERT_NE (setup, nullptr) << settingsFile().loadFileAsString();
        EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
    }

    {
        SCOPED_TRACE ("after the server came back");
        // The same server is started again. The second run writes to its own output file, so the
        // first run's output stays readable.
        ASSERT_TRUE (jack.start()) << jack.getLog();
        kelvotest::ChildProgram program;
        ASSERT_TRUE (start (program, environment, "second.txt"));
        const auto windowShown = [&] { return findWindowOf (display, program.getPid()) != 0; };

        EXPECT_TRUE (hearsTheTone (jack, recording, station, program, windowShown, heard)) << heard << output ("second.txt");

        program.sendSignal (SIGTERM);
        ASSERT_TRUE (program.waitForExit (10000));
        EXPECT_EQ (program.getExitCode(), 0) << program.describeEnd() << "\n" << output ("second.txt");
    }
}

#include "ProgramTestSupport.h"

#include "support/BuildPaths.h"
#include "support/JackServer.h"
#include "support/ToneFrequency.h"
#include "support/ToneStation.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>

using namespace programtest;

namespace
{
    constexpr int waitMs = 20000;

    /** Records both of the program's outputs for two seconds and measures the tone of
        each channel; 0 for a channel without one. */
    std::pair<double, double> recordToneOfOutputs (const kelvotest::JackServer& jack, const juce::File& file)
    {
        file.deleteFile();
        if (jack.runClient ({ "jack_rec", "-f", file.getFullPathName().toStdString(), "-d", "2",
                              "Kelvo:out_1", "Kelvo:out_2" }, 15) != 0)
            return {};

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        if (reader == nullptr || reader->numChannels != 2 || reader->lengthInSamples <= 0)
            return {};

        juce::AudioBuffer<float> samples (2, (int) reader->lengthInSamples);
        reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);

        double frequencies[2] = {};
        for (int ch = 0; ch < 2; ++ch)
        {
            kelvotest::ZeroCrossingCounter counter;
            counter.add (samples.getReadPointer (ch), (std::size_t) samples.getNumSamples());
            frequencies[ch] = counter.getCount() > 100 ? counter.getFrequency (reader->sampleRate) : 0.0;
        }
        return { frequencies[0], frequencies[1] };
    }

    /** Records again and again until both outputs carry 1 kHz within 2 %, or time is up. */
    bool hearsTheTone (const kelvotest::JackServer& jack, const juce::File& file, juce::String& lastHeard)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) waitMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            const auto [left, right] = recordToneOfOutputs (jack, file);
            lastHeard = juce::String (left) + " Hz, " + juce::String (right) + " Hz";
            if (std::abs (left - 1000.0) < 20.0 && std::abs (right - 1000.0) < 20.0)
                return true;
            kelvotest::pumpFor (200);
        }
        return false;
    }

    /** The device setup of a user who chose JACK's "system" device, as the program
        stores it. */
    void writeJackSetup (const juce::File& file)
    {
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "JACK");
        setup.setAttribute ("audioOutputDeviceName", "system");
        setup.setAttribute ("audioInputDeviceName", "system");
        setup.setAttribute ("audioDeviceRate", (double) kelvotest::JackServer::sampleRate);
        setup.setAttribute ("audioDeviceBufferSize", kelvotest::JackServer::bufferSize);
        setup.setAttribute ("audioDeviceInChans", "1");
        setup.setAttribute ("audioDeviceOutChans", "11");

        juce::PropertiesFile settings (file, StandaloneSettings::getOptions());
        settings.setValue ("audioSetup", &setup);
        settings.saveIfNeeded();
    }
}

// A user who picked JACK last time hears the station through it; when the server goes
// away the program says so and keeps running, and it plays again once JACK is back.
TEST_F (ProgramTest, PlaysTheToneStationThroughJackAndOutlivesTheServer)
{
    ASSERT_TRUE (kelvotest::JackServer::isInstalled()) << "jackd is missing: run scripts/setup.sh";

    kelvotest::JackServer jack;
    ASSERT_TRUE (jack.start()) << jack.getLog();
    kelvotest::ToneStation station;
    ASSERT_TRUE (station.start()) << station.getLog();
    writeJackSetup (settingsFile());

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

        EXPECT_TRUE (kelvotest::pumpUntil ([&]
        {
            for (auto& line : station.getRequestLines())
                if (line.contains ("/notify/success?name=Tone%20FM"))
                    return true;
            return ! program.isRunning();
        }, kelvotest::ToneStation::firstListWaitMs + waitMs)) << station.getRequestLines().joinIntoString ("\n");
        ASSERT_TRUE (program.isRunning()) << program.describeEnd() << "\n" << output();

        EXPECT_TRUE (hearsTheTone (jack, recording, heard)) << heard << "\n" << output();

        jack.stop();
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return logFile().loadFileAsString().contains ("The audio device stopped"); }, 10000))
            << logFile().loadFileAsString();
        EXPECT_TRUE (program.isRunning()) << program.describeEnd() << "\n" << output();

        program.sendSignal (SIGTERM);
        ASSERT_TRUE (program.waitForExit (10000));
        EXPECT_EQ (program.getExitCode(), 0) << program.describeEnd() << "\n" << output();

        auto setup = wmk::parseXmlSafely (readSettings (settingsFile())["audioSetup"]);
        ASSERT_NE (setup, nullptr) << settingsFile().loadFileAsString();
        EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
    }

    {
        SCOPED_TRACE ("after the server came back");
        ASSERT_TRUE (jack.start()) << jack.getLog();
        kelvotest::ChildProgram program;
        ASSERT_TRUE (start (program, environment, "second.txt"));

        EXPECT_TRUE (hearsTheTone (jack, recording, heard)) << heard << "\n" << output ("second.txt");

        program.sendSignal (SIGTERM);
        ASSERT_TRUE (program.waitForExit (10000));
        EXPECT_EQ (program.getExitCode(), 0) << program.describeEnd() << "\n" << output ("second.txt");
    }
}

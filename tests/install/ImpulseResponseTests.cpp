#include "fftconvolver/TwoStageFFTConvolver.h"
#include "kelvo/Kelvo.h"
#include "kelvo/KelvoImpulseResponse.h"
#include "support/BuildPaths.h"
#include "support/ScopedEnvironmentVariable.h"
#include "wmk_core/objects/audio_sample_file.h"
#include "wmk_core/utils/error_reporter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
    // The player's Vintage path: the convolved signal times this.
    constexpr float vintageGain = Kelvo::vintageGain;
    constexpr double rate = 48000.0;

    juce::File factoryImpulses()
    {
        return juce::File (kelvotest::build::sourceDir).getChildFile ("factory/Library/Impulses");
    }

    // Seeded pink noise (Paul Kellet's filter over white noise).
    std::vector<float> pinkNoise (int samples, juce::int64 seed)
    {
        juce::Random random (seed);
        std::vector<float> out ((size_t) samples);
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
        for (auto& s : out)
        {
            const double white = random.nextDouble() * 2.0 - 1.0;
            b0 = 0.99886 * b0 + white * 0.0555179;
            b1 = 0.99332 * b1 + white * 0.0750759;
            b2 = 0.96900 * b2 + white * 0.1538520;
            b3 = 0.86650 * b3 + white * 0.3104856;
            b4 = 0.55000 * b4 + white * 0.5329522;
            b5 = -0.7616 * b5 - white * 0.0168980;
            s = (float) ((b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362) * 0.11);
            b6 = white * 0.115926;
        }
        return out;
    }

    double rmsDb (const std::vector<float>& x, size_t from)
    {
        double sum = 0;
        for (size_t i = from; i < x.size(); ++i)
            sum += (double) x[i] * x[i];
        return 10.0 * std::log10 (sum / (double) (x.size() - from));
    }
}

TEST (FactoryImpulseResponses, EachLoadsAndColoursAtAboutTheDryLevel)
{
    const auto files = factoryImpulses().findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_GE (files.size(), 4);

    const auto dry = pinkNoise ((int) (2 * rate), 20261214);

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());

        const auto sample = KelvoImpulseResponse::loadFile (file.getFullPathName());
        ASSERT_NE (sample, nullptr);
        EXPECT_EQ (sample->getSampleRate(), rate);

        const auto* buffer = sample->getBuffer();
        ASSERT_NE (buffer, nullptr);
        const auto seconds = buffer->getNumSamples() / rate;
        EXPECT_GE (seconds, 0.05);
        EXPECT_LE (seconds, 1.5);

        fftconvolver::TwoStageFFTConvolver convolver;
        ASSERT_TRUE (convolver.init (64, 512, buffer->getReadPointer (0), (size_t) buffer->getNumSamples()));

        std::vector<float> wet (dry.size());
        // In player-sized blocks, as the audio thread would.
        for (size_t pos = 0; pos < dry.size(); pos += 512)
        {
            const auto n = std::min<size_t> (512, dry.size() - pos);
            convolver.process (dry.data() + pos, wet.data() + pos, n);
        }
        for (auto& s : wet)
            s *= vintageGain;

        // Skip the response's own length so the wet signal is in its steady state.
        const auto settled = (size_t) buffer->getNumSamples();
        const auto difference = rmsDb (wet, settled) - rmsDb (dry, settled);
        EXPECT_NEAR (difference, 0.0, 3.0);
        std::printf ("%s: %.3f s, %+.2f dB\n", file.getFileName().toRawUTF8(), seconds, difference);
    }
}

TEST (FactoryImpulseResponses, DefaultIsTheFirstByNameInTheStagedFolder)
{
    kelvotest::ScopedEnvironmentVariable staged ("KELVO_INSTALL_DIR", kelvotest::build::stagingDir);
    EXPECT_EQ (juce::File (KelvoImpulseResponse::findDefaultFile()).getFileName(), "Gramophone Horn.wav");
}

TEST (FactoryImpulseResponses, BrokenFactoryFoldersLeaveThePlayerDryWithoutBotheringTheUser)
{
    const auto base = juce::File::createTempFile ("factory");
    struct Case { const char* what; std::function<void (const juce::File&)> make; };
    const std::vector<Case> cases {
        { "no Library/Impulses", [] (const juce::File& f) { f.createDirectory(); } },
        { "an empty Impulses folder", [] (const juce::File& f) { f.getChildFile ("Library/Impulses").createDirectory(); } },
        { "text named .wav", [] (const juce::File& f)
          {
              f.getChildFile ("Library/Impulses").createDirectory();
              f.getChildFile ("Library/Impulses/Fake.wav").replaceWithText ("not a wave file");
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        base.deleteRecursively();
        c.make (base);
        kelvotest::ScopedEnvironmentVariable factory ("KELVO_INSTALL_DIR", base.getFullPathName().toStdString());
        wmk::SystemErrorBuffer::deleteInstance();

        const auto chosen = KelvoImpulseResponse::findDefaultFile();
        if (chosen.isNotEmpty())
        {
            EXPECT_EQ (KelvoImpulseResponse::loadFile (chosen), nullptr);
        }

        EXPECT_TRUE (wmk::SystemErrorBuffer::getInstance()->pending.first().isEmpty());
    }
    base.deleteRecursively();
}

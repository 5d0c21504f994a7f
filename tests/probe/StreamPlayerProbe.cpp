// stream_player_probe --url U --rate R --block N --seconds S --out F.wav [--ir IR.wav] [--vintage] [--strategy K]
//
// Plays one station through the player hosted in a processor on the framework base:
// blocks run at real-time pace on their own thread while this thread pumps messages.
// The output is written as a 32-bit float stereo WAV; the status properties are printed
// as name=value lines, then statuses= with every status seen, in order.

#include "kelvo/BassBinding.h"
#include "kelvo/Kelvo.h"
#include "support/MinimalProcessor.h"
#include "support/PlayerParameters.h"
#include "support/WavFile.h"
#include "wmk_core/objects/audio_sample_file.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace
{
    /** Every value the "status" property takes, in order. */
    struct StatusWatcher : juce::ValueTree::Listener
    {
        // Records each change of "status" on the tree in the order it arrives, repeats included;
        // other properties are ignored.
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
        {
            if (property == juce::Identifier ("status"))
                seen.add (tree[property].toString());
        }
        juce::StringArray seen;
    };

    // Argument errors exit with 2, while runtime failures below exit with 1.
    int usage (const char* message)
    {
        std::fprintf (stderr, "%s\nusage: stream_player_probe --url U --rate R --block N --seconds S --out F.wav"
                              " [--ir IR.wav] [--vintage] [--strategy K]\n", message);
        return 2;
    }
}

int main (int argc, char** argv)
{
    juce::String url, outPath, irPath;
    double rate = 0.0, seconds = 0.0;
    int blockSize = 0, strategy = 1;
    bool vintage = false;

    // Each value flag consumes the next argument. A flag given last has no value, falls to the
    // else branch and stops parsing. A number that does not parse becomes 0 and is then caught by
    // the range check.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--vintage")                        vintage = true;
        else if (arg == "--url" && hasValue)           url = argv[++i];
        else if (arg == "--out" && hasValue)           outPath = argv[++i];
        else if (arg == "--ir" && hasValue)            irPath = argv[++i];
        else if (arg == "--rate" && hasValue)          rate = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--seconds" && hasValue)       seconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--block" && hasValue)         blockSize = juce::String (argv[++i]).getIntValue();
        else if (arg == "--strategy" && hasValue)      strategy = juce::String (argv[++i]).getIntValue();
        else
            return usage (("unknown or incomplete argument: " + arg).toRawUTF8());
    }
    if (url.isEmpty() || outPath.isEmpty())
        return usage ("--url and --out are required");
    // Accepted ranges: rate 1000..768000 Hz, block 1..65536 samples, and seconds above 0 up to
    // 3600.
    if (rate < 1000.0 || rate > 768000.0 || blockSize < 1 || blockSize > 65536 || seconds <= 0.0 || seconds > 3600.0)
        return usage ("--rate, --block or --seconds out of range");

    // Relative paths resolve against the working directory; getChildFile leaves an absolute path
    // as given.
    const auto outFile = juce::File::getCurrentWorkingDirectory().getChildFile (outPath);
    // The JUCE initialiser is created before any impulse response is loaded or the processor is
    // built.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    wmk::AudioSampleFile::Ptr response;
    if (irPath.isNotEmpty())
    {
        response = new wmk::AudioSampleFile();
        if (! response->loadFromFile (juce::File::getCurrentWorkingDirectory().getChildFile (irPath)))
        {
            std::fprintf (stderr, "cannot read the impulse response %s\n", irPath.toRawUTF8());
            return 1;
        }
    }

    juce::ValueTree statusTree { "status" };
    StatusWatcher watcher;
    statusTree.addListener (&watcher);

    // The three values are volume, mute and the vintage switch as 1 or 0.
    kelvotest::PlayerParameters parameters { 1.0f, 0.0f, vintage ? 1.0f : 0.0f };   // full volume, not muted
    auto processor = std::make_unique<kelvotest::MinimalProcessor> (parameters.playerFactory (statusTree));
    processor->enableAllBuses();
    processor->prepareToPlay (rate, blockSize);
    auto& player = static_cast<Kelvo&> (processor->getSubProcessor());

    // The player has loaded the library by now; before that the setting would go nowhere.
    if (! BassBinding::setBufferStrategy (strategy))
    {
        std::fprintf (stderr, "buffer strategy %d did not reach the streaming library (%s)\n", strategy,
                      BassBinding::isLoaded() ? "refused" : "not loaded");
        return 1;
    }

    if (response != nullptr)
        player.loadImpulseResponse (response.get());
    player.connect (url);
    player.getState().copyToStatusTree();   // the connecting status, before any block runs

    // The count is rounded up, so the file can run slightly past the requested length: 1 s at
    // 44100 Hz with 512-sample blocks gives 86.13, which becomes 87 blocks, or 44544 samples.
    const int blocks = (int) std::ceil (seconds * rate / blockSize);
    juce::AudioBuffer<float> output (2, blocks * blockSize);
    output.clear();
    std::atomic<bool> finished { false };

    // The audio thread renders each block and copies both channels into the output at offset b *
    // blockSize. It sleeps until a deadline that advances by one period per block, so a late block
    // shortens the next wait instead of adding drift.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        // One block's duration in seconds, for example 512 / 48000, about 10.7 ms.
        const auto period = std::chrono::duration<double> (blockSize / rate);
        auto next = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b)
        {
            block.clear();
            processor->processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                output.copyFrom (c, b * blockSize, block, c, 0, blockSize);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
        finished = true;
    });

    auto* messages = juce::MessageManager::getInstance();
    // The main thread keeps the message loop running in 10 ms slices for the whole run, so
    // messages posted during playback are delivered while blocks are processed.
    while (! finished)
        messages->runDispatchLoopUntil (10);
    // The thread is joined before output is read.
    audio.join();
    messages->runDispatchLoopUntil (300);   // the last status copy
    player.getState().copyToStatusTree();

    // A failed write is only reported after the status lines are printed and the player is torn
    // down.
    const bool written = kelvotest::writeWav (outFile, output, rate, 32);

    // A property that was never set prints as an empty value.
    for (const char* name : { "error_text", "genre", "description", "name", "http_status", "stream_data",
                              "meta_data", "buffer_size", "url", "status", "paused" })
        std::printf ("%s=%s\n", name, statusTree[name].toString().toRawUTF8());
    std::printf ("statuses=%s\n", watcher.seen.joinIntoString (",").toRawUTF8());

    // Teardown order: disconnect the stream, release resources, destroy the processor, then detach
    // the watcher from the tree.
    player.disconnect();
    processor->releaseResources();
    processor.reset();
    statusTree.removeListener (&watcher);

    if (! written)
    {
        std::fprintf (stderr, "cannot write %s\n", outFile.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}

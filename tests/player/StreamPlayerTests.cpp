/*
 * Checks the stream player against a scripted fake of the streaming library, through a player host
 * that runs the processor's blocks and reports status fields. Each test scripts the fake (rate,
 * channels, generator, reads, tags, holds), connects, runs blocks, then compares the fake's call
 * log, the output samples and the status texts. The tests cover opening and replacing streams on
 * the management thread, the mapping of errors to texts, resampling and the splitting of blocks,
 * the gain chain and recording, read failures, and metadata. They also cover how opens that a
 * newer choice overtakes are interrupted and kept from being announced. The helpers wait while
 * pumping the message loop, build stereo samples, and drain the recording stream.
 */
#include "PlayerTestSupport.h"

#include "support/AudioThreadRunner.h"
#include "support/WavFile.h"
#include "wmk_core/objects/audio_sample_file.h"

#include <atomic>
#include <cmath>
#include <thread>

using kelvotest::FakeLibrary;
using playertest::PlayerHost;
using playertest::connectAndOpen;

namespace
{
    // Runs the message loop until the condition holds or the time runs out (5 s by default), and
    // returns whether it held, so anything the player queues for the message thread gets handled
    // while waiting.
    bool waitFor (const std::function<bool()>& condition, int ms = 5000)
    {
        return kelvotest::pumpUntil (condition, ms);
    }

    // The same values go into both channels, so { 1.0f } is a one-tap unit impulse on each side
    // and { 2.0f } doubles whatever it convolves. A failed conversion is only flagged, and the
    // null result is still returned.
    wmk::AudioSampleFile::Ptr sampleFrom (const std::vector<float>& values, double rate = 44100.0)
    {
        juce::AudioBuffer<float> audio (2, (int) values.size());
        for (int c = 0; c < 2; ++c)
            audio.copyFrom (c, 0, values.data(), (int) values.size());
        auto sample = kelvotest::sampleFrom (audio, rate);
        EXPECT_NE (sample, nullptr);
        return sample;
    }

    // Reads every block waiting in the recording stream and calls finishRead after each one so
    // that the next read can advance. Calling it once before a block clears the backlog, so the
    // next call counts only that block. anySound is only ever set to true, so the caller must
    // start it at false.
    int recordedBlocks (Kelvo& player, bool* anySound = nullptr)
    {
        int count = 0;
        juce::AudioBuffer<float> b;
        while (player.getRecordingStream().readBlock (b))
        {
            ++count;
            if (anySound != nullptr && b.getMagnitude (0, b.getNumSamples()) > 0.0f)
                *anySound = true;
            player.getRecordingStream().finishRead();
        }
        return count;
    }
}

//==============================================================================
TEST (StreamPlayerConnection, OpensAndReplacesStreamsOnTheManagementThread)
{
    FakeLibrary lib;
    PlayerHost host;

    connectAndOpen (host, "A");
    connectAndOpen (host, "B");

    // The filter "Stream" matches both creates and frees, so the log reads in order: open A, free
    // A's handle, open B, each tagged with the management thread's name.
    const auto calls = lib.calls ("Stream");
    ASSERT_GE (calls.size(), 3);
    EXPECT_EQ (calls[0], "BASS_StreamCreateURL(\"A\",0,0xB00100) @kelvomanagement");
    EXPECT_TRUE (calls[1].startsWith ("BASS_StreamFree(")) << calls[1];
    EXPECT_TRUE (calls[1].endsWith ("@kelvomanagement"));
    EXPECT_EQ (calls[2], "BASS_StreamCreateURL(\"B\",0,0xB00100) @kelvomanagement");
    EXPECT_EQ (host.status ("url"), "B");
}

TEST (StreamPlayerConnection, OpenErrorsBecomeTexts)
{
    // Known library codes get fixed texts, and any other code, such as 99, falls back to "Error
    // code" followed by the number.
    const std::pair<int, const char*> cases[] = {
        { 2, "Can not open URL" }, { 20, "Illegal URL format" }, { 25, "Illegal Sample Rate" },
        { 32, "No Internet Connection" }, { 40, "Connection Timed Out" }, { 41, "Unsupported Format" },
        { 45, "Transmission Ended" }, { 99, "Error code 99" },
    };

    FakeLibrary lib;
    PlayerHost host;

    for (const auto& [code, text] : cases)
    {
        lib.script ("create=" + juce::String (code));
        host.player().connect ("http://x/" + juce::String (code));
        // Waits for status 2, the status that ReadProblems below pairs with an error text. Each
        // failed open must leave no stream behind.
        ASSERT_TRUE (waitFor ([&] { return host.player().getState().getStatus() == 2; })) << code;
        EXPECT_EQ (host.status ("error_text"), text);
        EXPECT_FALSE (host.player().hasOpenStream()) << code;
    }
}

TEST (StreamPlayerConnection, ServerStatusLineIsTheFirstLineOnly)
{
    FakeLibrary lib;
    PlayerHost host;

    // The '|' separates header lines, and only the first line reaches http_status.
    lib.script ("status=ICY 200 OK|icy-name:X");
    connectAndOpen (host);
    EXPECT_EQ (host.status ("http_status"), "ICY 200 OK");

    lib.script ("status=");
    // A 600-character status line is cut to 511 characters.
    lib.script ("status=" + juce::String::repeatedString ("s", 600));
    connectAndOpen (host);
    EXPECT_EQ (host.status ("http_status").length(), 511);
}

TEST (StreamPlayerConnection, WithoutTheLibraryConnectOnlyChangesTheStatus)
{
    // With the library absent there is no management thread, and connect and disconnect only set
    // status 0 and 3. The whole scope, destruction included, must end within 3 s, so nothing waits
    // on a thread.
    FakeLibrary lib (false);
    const auto start = juce::Time::getMillisecondCounter();
    {
        PlayerHost host;
        EXPECT_FALSE (host.player().isManagementThreadRunning());
        host.player().connect ("http://x");
        host.block (512);
        EXPECT_EQ (host.status ("status"), "0");
        host.player().disconnect();
        EXPECT_EQ (host.status ("status"), "3");
    }
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 3000u);
}

//==============================================================================
namespace
{
    /** Runs blocks and checks that channel 0 is one straight line of the given slope
        (a ramp resampled by Lagrange interpolation stays a ramp), once it has started. */
    void expectContinuousRamp (PlayerHost& host, int blocks, int blockSize, double slope, int channels = 2)
    {
        // The previous sample spans block boundaries, so the slope is also checked across each
        // block's edge.
        double previous = 0.0;
        bool started = false;
        int steps = 0;
        for (int b = 0; b < blocks; ++b)
        {
            const auto& out = host.block (blockSize, channels);
            for (int i = 0; i < blockSize; ++i)
            {
                const double v = out.getSample (0, i);
                ASSERT_EQ (v, (double) out.getSample (1, i)) << "block " << b << " sample " << i;
                // Values at or below 10 count as the resampler's start and are skipped. From the
                // first value above 10 on, each step must equal the slope, within 0.05 plus a
                // relative margin for large values.
                if (started && v > 10.0)
                {
                    ASSERT_NEAR (v - previous, slope, 0.05 + std::abs (v) * 1e-6) << "block " << b << " sample " << i;
                    ++steps;
                }
                started = started || v > 10.0;
                previous = v;
            }
        }
        // At least half of all samples must have been checked, so a ramp that starts late or drops
        // out fails here.
        EXPECT_GT (steps, blocks * blockSize / 2);
    }
}

TEST (StreamPlayerBlocks, ResampledRampIsContinuous)
{
    FakeLibrary lib;
    lib.script ("rate=48000\nchans=2\ngenerator=ramp\nactive=1\nreads=full");
    PlayerHost host (44100.0, 512);
    connectAndOpen (host);

    // A 48 kHz ramp played at 44.1 kHz advances 48000 / 44100 ≈ 1.088 stream frames per output
    // sample, so each step is fixedGain times that.
    expectContinuousRamp (host, 1000, 512, Kelvo::fixedGain * 48000.0 / 44100.0);

    juce::StringArray sizes;
    // Collects the distinct size arguments of the reads. At this ratio a 512-frame block needs
    // about 557.3 stream frames: 557 × 2 × 4 = 4456 = 0x1168 and 558 × 2 × 4 = 4464 = 0x1170.
    for (auto& c : lib.calls ("ChannelGetData"))
        sizes.addIfNotAlreadyThere (c.fromFirstOccurrenceOf (",", false, false).upToFirstOccurrenceOf (")", false, false));
    sizes.sort (false);
    // 558 or 557 stereo frames of 4-byte floats, with the float flag.
    EXPECT_EQ (sizes.joinIntoString (" "), "0x40001168 0x40001170");
}

TEST (StreamPlayerBlocks, MonoAndMultichannelStreamsUseTwoChannels)
{
    // A mono and a six-channel stream must both come out as two equal channels, which the helper
    // asserts sample by sample. The rates match, so the slope is fixedGain alone.
    for (int chans : { 1, 6 })
    {
        SCOPED_TRACE (chans);
        FakeLibrary lib;
        lib.script ("rate=44100\nchans=" + juce::String (chans) + "\ngenerator=ramp\nactive=1\nreads=full");
        PlayerHost host;
        connectAndOpen (host);
        expectContinuousRamp (host, 50, 512, Kelvo::fixedGain);
    }
}

TEST (StreamPlayerBlocks, LargeHostBlocksAreSplitNotRefused)
{
    struct Case { int rate, chans, block; double hostRate; };
    // The last case runs a 384 kHz stream into an 8 kHz host, a ratio of 48, so each 16384-frame
    // block needs far more stream frames than any single read is shown to take. Status "1" shows
    // the block was played rather than refused.
    for (const auto& c : { Case { 44100, 2, 8192, 44100.0 }, Case { 44100, 6, 4096, 44100.0 }, Case { 48000, 2, 16384, 44100.0 },
                           Case { 384000, 8, 16384, 8000.0 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.chans) + " channels, blocks of " + juce::String (c.block));
        FakeLibrary lib;
        lib.script ("rate=" + juce::String (c.rate) + "\nchans=" + juce::String (c.chans) + "\ngenerator=ramp\nactive=1\nreads=full");
        PlayerHost host (c.hostRate, c.block);
        connectAndOpen (host);
        expectContinuousRamp (host, 20, c.block, Kelvo::fixedGain * c.rate / c.hostRate);
        EXPECT_EQ (host.status ("status"), "1");
    }
}

TEST (StreamPlayerBlocks, GainChain)
{
    FakeLibrary lib;
    lib.script ("rate=44100\nchans=2\ngenerator=const:0.5,0.5\nactive=1\nreads=full");
    PlayerHost host;
    // Parameter 0 scales the output, which is why the plain case expects 0.5 input × fixedGain ×
    // 0.5. Parameter 1 mutes and parameter 2 switches Vintage.
    host.setParameter (0, 0.5f);
    connectAndOpen (host);

    const auto unit = sampleFrom ({ 1.0f });
    const auto clip = sampleFrom (std::vector<float> (44100, 0.25f));

    struct Case { const char* name; float mute, vintage; bool paused, impulse, audition; float expected; bool recorded; };
    // Vintage without a response is silent. Audition output is 0.25 × 0.5 without fixedGain, and
    // it is heard through both mute and pause. Pausing stops the recording, while muting does not.
    const Case cases[] = {
        { "plain",                 0, 0, false, false, false, 0.5f * Kelvo::fixedGain * 0.5f,         true },
        { "muted",                 1, 0, false, false, false, 0.0f,                        true },
        { "paused",                0, 0, true,  false, false, 0.0f,                        false },
        { "vintage, no response",  0, 1, false, false, false, 0.0f,                        true },
        { "vintage, unit impulse", 0, 1, false, true,  false, 0.5f * Kelvo::fixedGain * Kelvo::vintageGain * 0.5f, true },
        { "paused with audition",  0, 0, true,  false, true,  0.25f * 0.5f,                false },
        { "muted with audition",   1, 0, false, false, true,  0.25f * 0.5f,                true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        host.setParameter (1, c.mute);
        host.setParameter (2, c.vintage);
        host.player().setPaused (c.paused);
        if (c.impulse)
            host.player().loadImpulseResponse (unit.get());

        auto& router = host.processor.getRouter();
        // Stopping any audition left from the previous case, and settling, makes each case start
        // from the same state.
        router.send ({ router.getIdFor ("notify/audition_stop"), {} });
        host.settle();
        if (c.audition)
            router.send ({ router.getIdFor ("notify/audition_attached"), clip.get() });
        recordedBlocks (host.player());
        const auto& out = host.block (512);
        bool sound = false;
        const int recorded = recordedBlocks (host.player(), &sound);

        EXPECT_NEAR (out.getSample (0, 300), c.expected, 1e-4);
        EXPECT_NEAR (out.getSample (1, 300), c.expected, 1e-4);
        EXPECT_EQ (recorded, c.recorded ? 1 : 0);
    }
}

TEST (StreamPlayerBlocks, ResponseFollowsTheStatePathAcrossAStateReplacement)
{
    FakeLibrary lib;
    lib.script ("rate=44100\nchans=2\ngenerator=const:0.5,0.5\nactive=1\nreads=full");
    PlayerHost host;
    host.setParameter (0, 0.5f);
    host.setParameter (2, 1.0f);
    connectAndOpen (host);

    auto& store = host.processor.getStore();
    const auto unit = sampleFrom ({ 1.0f }), twice = sampleFrom ({ 2.0f });
    const float wet = 0.5f * Kelvo::fixedGain * Kelvo::vintageGain * 0.5f;

    // The response is taken from the "ir" property at this path in the store. wet is 0.5 input ×
    // fixedGain × vintageGain × 0.5 output gain, through a unit tap.
    wmk::ValueTreePath ("/current/other/convolution", store.getStore()).resolveCreating().setProperty ("ir", unit.get(), nullptr);
    host.settle();
    EXPECT_NEAR (host.block (512).getSample (0, 300), wet, 1e-4);

    // A preset replaces "/current" whole; the response of the new tree is taken.
    juce::ValueTree state ("current");
    state.getOrCreateChildWithName ("other", nullptr).getOrCreateChildWithName ("convolution", nullptr)
         .setProperty ("ir", twice.get(), nullptr);
    // The new tree carries the doubling response, so after the watchers run the output must be
    // twice wet on both channels.
    ASSERT_TRUE (store.replaceCurrentState (state));
    kelvotest::pumpFor (50);     // the state's watchers are told once the message loop runs
    host.settle();
    EXPECT_NEAR (host.block (512).getSample (0, 300), 2.0f * wet, 1e-4);
    EXPECT_NEAR (host.block (512).getSample (1, 300), 2.0f * wet, 1e-4);
}

TEST (StreamPlayerBlocks, ReadProblems)
{
    struct Case { const char* script; const char* status; const char* error; bool silent; };
    // A zero read, code 5 or an inactive answer leaves status 0 with no text, while code 45 and a
    // stream that turns inactive become errors. Every case is silent.
    const Case cases[] = {
        { "reads=zero",     "0", "",                   true },   // re-buffering is no failure
        { "reads=fail:5",   "0", "",                   true },   // a handle freed under the block
        { "reads=fail:45",  "2", "Connection Error",   true },
        { "active=2",       "0", "",                   true },
        { "active=1,0",     "2", "Transmission Ended", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.script);
        FakeLibrary lib;
        lib.script ("rate=44100\nchans=2\ngenerator=const:0.5,0.5\nactive=1\nreads=full");
        lib.script (c.script);
        PlayerHost host;
        connectAndOpen (host);

        for (int i = 0; i < 5; ++i)
            host.block (512);
        // Drains the five warm-up blocks, so that exactly the next block must reach the recording
        // even when it is silent or failing.
        recordedBlocks (host.player());
        const auto& out = host.block (512);

        EXPECT_EQ (host.status ("status"), c.status);
        EXPECT_EQ (host.status ("error_text"), c.error);
        EXPECT_EQ (out.getMagnitude (0, 512) == 0.0f, c.silent);
        EXPECT_EQ (recordedBlocks (host.player()), 1);   // the timeline keeps running
    }
}

TEST (StreamPlayerBlocks, ShortReadIsFollowedBySilence)
{
    FakeLibrary lib;
    // The fourth read delivers only 100 frames. The first 100 samples play, and from 110 on (a
    // margin of 10) the block must be silent.
    lib.script ("rate=44100\nchans=2\ngenerator=const:0.5,0.5\nactive=1\nreads=full,full,full,short:100");
    PlayerHost host;
    connectAndOpen (host);

    for (int i = 0; i < 3; ++i)
        host.block (512);
    const auto& out = host.block (512);
    EXPECT_NEAR (out.getSample (0, 50), 0.5f * Kelvo::fixedGain, 1e-4);
    EXPECT_EQ (out.getMagnitude (0, 110, 512 - 110), 0.0f);
}

// The library is asked once per host block whether it plays, but read once per
// sub-block: a buffer that runs dry within a large block is silence, not an error.
TEST (StreamPlayerBlocks, BufferRunningDryWithinALargeBlockIsSilenceNotAnError)
{
    // A 4096-frame block is read in pieces of maxSubBlock. A zero or short second read silences
    // the block from that point, and a zero first read silences all of it.
    struct Case { const char* reads; int silentFrom; };
    const Case cases[] = {
        { "reads=full,zero,full",       Kelvo::maxSubBlock },
        { "reads=full,short:100,full",  Kelvo::maxSubBlock + 100 },
        { "reads=zero,full",            0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reads);
        FakeLibrary lib;
        lib.script ("rate=44100\nchans=2\ngenerator=const:0.5,0.5\nactive=1");
        lib.script (c.reads);
        PlayerHost host;
        connectAndOpen (host);

        const auto& out = host.block (4096);
        // Sound before the silent point is checked only when there is some.
        if (c.silentFrom > 0)
        {
            EXPECT_NEAR (out.getSample (0, c.silentFrom - 10), 0.5f * Kelvo::fixedGain, 1e-3);
        }
        EXPECT_EQ (out.getMagnitude (0, c.silentFrom + 10, 4096 - c.silentFrom - 10), 0.0f);
        EXPECT_EQ (host.status ("error_text"), "");
        EXPECT_NE (host.status ("status"), "2");

        // The next block plays again from its start.
        EXPECT_NEAR (host.block (4096).getSample (0, 100), 0.5f * Kelvo::fixedGain, 1e-3);
        EXPECT_EQ (host.status ("status"), "1");
    }
}

// Code 45 on the second read sets status 2 with its text. The good third read must return status 1
// and clear the text.
TEST (StreamPlayerBlocks, PlayingAgainAfterAFailedReadClearsTheErrorText)
{
    FakeLibrary lib;
    lib.script ("rate=44100\nchans=2\ngenerator=const:0.5,0.5\nactive=1\nreads=full,fail:45,full");
    PlayerHost host;
    connectAndOpen (host);

    host.block (512);
    host.block (512);
    EXPECT_EQ (host.status ("status"), "2");
    EXPECT_EQ (host.status ("error_text"), "Connection Error");

    host.block (512);
    EXPECT_EQ (host.status ("status"), "1");
    EXPECT_EQ (host.status ("error_text"), "");
}

TEST (StreamPlayerBlocks, MetadataReachesTheStatus)
{
    FakeLibrary lib;
    lib.script ("rate=44100\nchans=2\nctype=65541\nactive=1\nreads=full");
    lib.script ("tag0=TAGSong Title");
    // Header names match regardless of case, and the extra spaces after "ICY-Name:" are dropped
    // from the value.
    lib.script ("tag3=HTTP/1.0 200 OK|ICY-Name:  Radio X|icy-genre:Jazz");
    lib.script ("tag4=icy-description:Late night");
    lib.script ("tag5=StreamTitle='Don't Stop - X';StreamUrl='http://x';");
    // The buffer level is 50 of 100, which fillPercent turns into "50.0".
    lib.script ("pos_buffer=50\npos_end=100");
    PlayerHost host;
    connectAndOpen (host);
    host.block (512);

    EXPECT_EQ (host.status ("status"), "1");
    EXPECT_EQ (host.status ("stream_data"), "MP3Song Title");
    EXPECT_EQ (host.status ("name"), "Radio X");
    EXPECT_EQ (host.status ("genre"), "Jazz");
    EXPECT_EQ (host.status ("description"), "Late night");
    EXPECT_EQ (host.status ("meta_data"), "Don't Stop - X");
    EXPECT_EQ (host.status ("buffer_size"), "50.0");

    // A second station's headers arrive with its first data block; no name: the description.
    lib.script ("tag3=HTTP/1.0 200 OK\ntag4=icy-description:Only this\ntag5=Nothing='here';");
    connectAndOpen (host, "http://fake/second");
    host.block (512);
    EXPECT_EQ (host.status ("name"), "Only this");
    EXPECT_EQ (host.status ("meta_data"), "");
}

TEST (StreamPlayerBlocks, StreamTitles)
{
    // A title ends at "';", so apostrophes inside it stay. Without a closing "';" it stops at the
    // next apostrophe, or runs to the end when there is none, and a text without StreamTitle gives
    // "".
    const std::pair<const char*, const char*> cases[] = {
        { "StreamTitle='Song';StreamUrl='http://x';", "Song" },
        { "StreamTitle='Don't Stop - X';", "Don't Stop - X" },
        { "StreamTitle='Unclosed, with it's apostrophe", "Unclosed, with it" },
        { "StreamTitle='no end at all", "no end at all" },
        { "StreamUrl='x';", "" },
        { "", "" },
    };
    for (const auto& [meta, title] : cases)
    {
        char out[512];
        Kelvo::extractStreamTitle (meta, out);
        EXPECT_STREQ (out, title) << meta;
    }
}

TEST (StreamPlayerBlocks, FillLevel)
{
    // The result is clamped to 100. A zero end, or (QWORD) -1 in either argument, gives 0.
    EXPECT_EQ (Kelvo::fillPercent (50, 100), 50.0f);
    EXPECT_EQ (Kelvo::fillPercent (150, 100), 100.0f);
    EXPECT_EQ (Kelvo::fillPercent (50, 0), 0.0f);
    EXPECT_EQ (Kelvo::fillPercent ((QWORD) -1, 100), 0.0f);
    EXPECT_EQ (Kelvo::fillPercent (50, (QWORD) -1), 0.0f);
}

TEST (StreamPlayerBlocks, AuditionPlaysWithoutLibraryOrStream)
{
    FakeLibrary lib (false);
    PlayerHost host;
    host.setParameter (0, 0.5f);
    host.settle();

    const auto clip = sampleFrom (std::vector<float> (44100, 0.25f));
    auto& router = host.processor.getRouter();
    router.send ({ router.getIdFor ("notify/audition_attached"), clip.get() });

    // Two 512-frame blocks advance the audition to position 1024. Its clip is heard at 0.25 × 0.5
    // with no library at all.
    host.block (512);
    const auto& out = host.block (512);
    EXPECT_NEAR (out.getSample (0, 100), 0.25f * 0.5f, 1e-4);
    EXPECT_EQ (host.player().getAuditionPlayer().getPosition(), 1024);
}

//==============================================================================
// Stops and station changes while the audio thread reads: the stream being replaced
// must never leave "Connection Error" on the next station or after a stop.
TEST (StreamPlayerGenerations, NoFalseErrorsAcrossManyStationChanges)
{
    FakeLibrary lib;
    lib.script ("rate=44100\nchans=2\ngenerator=const:0.1,0.1\nactive=1\nreads=full");
    PlayerHost host;

    kelvotest::AudioThreadRunner audio;
    juce::AudioBuffer<float> b (2, 256);
    juce::MidiBuffer m;
    // The audio thread processes blocks throughout, so stops and changes race with its reads.
    audio.start ([&] { host.processor.processBlock (b, m); }, 500);

    int falseErrors = 0;
    for (int i = 0; i < 1000; ++i)
    {
        // Seven URLs repeat, so a station often comes back right after being replaced. The message
        // loop runs on only every third change.
        host.player().connect ("http://fake/" + juce::String (i % 7));
        if (i % 3 == 0)
            kelvotest::pumpFor (1);
        host.player().disconnect();
        // Any error status right after a disconnect counts as a false error.
        if (host.player().getState().getStatus() == 2)
            ++falseErrors;
    }

    host.player().connect ("http://fake/last");
    EXPECT_TRUE (waitFor ([&] { return host.player().getState().getStatus() == 1; }));
    audio.stop();

    EXPECT_EQ (falseErrors, 0);
    EXPECT_EQ (host.status ("url"), "http://fake/last");
    EXPECT_EQ (host.status ("error_text"), "");
    // The audio thread must not have allocated in any block.
    EXPECT_EQ (audio.getAllocationCount(), 0);
}

TEST (StreamPlayerGenerations, DestructionWaitsForASlowOpen)
{
    FakeLibrary lib;
    // Each open takes 1.5 s in the fake, so the host is destroyed while the first open is still
    // inside the library.
    lib.script ("create_delay_ms=1500\nstatus=ICY 200 OK");
    {
        PlayerHost host;
        host.player().connect ("http://slow/a");
        // Gone while the first open is still under way.
        ASSERT_TRUE (waitFor ([&] { return lib.calls ("BASS_StreamCreateURL").size() == 1; }));
        host.player().connect ("http://slow/b");
    }
    // The queued second open was discarded; the first was freed after it returned.
    EXPECT_EQ (lib.calls ("BASS_StreamCreateURL").size(), 1);
    EXPECT_EQ (lib.calls ("BASS_StreamFree").size(), 1);
}

//==============================================================================
// Interrupting the opens that a newer choice overtook. The fake's holds keep an open in
// the library until released or interrupted; the player's hook holds one just before it.
namespace
{
    // Counts the fake's log entries that match the text.
    int countCalls (const FakeLibrary& lib, const juce::String& text)   { return lib.calls (text).size(); }

    /** Waits without running the message loop, so nothing queued for it is handled. */
    bool waitWithoutPumping (const std::function<bool()>& condition)
    {
        // Polls up to 10000 times with 1 ms sleeps, then checks once more, so the result reflects
        // the condition even after a timeout.
        for (int i = 0; i < 10000; ++i)
        {
            if (condition())
                return true;
            juce::Thread::sleep (1);
        }
        return condition();
    }
}

// A newer choice overtakes an open before the library has it, so the interruption is
// repeated; one repeat decides that the overtaken open is still going, and is held up
// before it acts while that open ends and the newest choice's open starts. The newest
// open is never the one interrupted: it is requested once and plays.
TEST (StreamPlayerInterrupts, ARepeatedInterruptionNeverReachesTheNewestOpen)
{
    FakeLibrary lib;
    // Opens of both A and B stay held in the library until the hold changes or they are
    // interrupted.
    lib.script ("hold=/A|/B");
    PlayerHost host;

    juce::WaitableEvent inGap, leaveGap;
    // The hook runs just before the library is asked to open. For A it signals, then waits up to
    // 10 s, so B can be chosen while A is in that gap.
    host.player().setOpenHook ([&] (const juce::String& url)
    {
        if (url.endsWith ("/A"))
        {
            inGap.signal();
            leaveGap.wait (10000);
        }
    });

    host.player().connect ("http://fake/A");
    ASSERT_TRUE (inGap.wait (10000));
    host.player().connect ("http://fake/B");
    leaveGap.signal();
    // Waits without the message loop, so the repeat of the interruption queued for it has not yet
    // run when A reaches the library.
    ASSERT_TRUE (waitWithoutPumping ([&] { return countCalls (lib, "CreateHeld(\"http://fake/A\")") == 1; }));

    // The first repeat (the message loop runs it) is held up until A has ended and, if
    // nothing stops it, B has started; A ends as soon as that repeat is under way. Only
    // one thread reads the fake's log at a time.
    lib.script ("abort_delay_ms=1000");
    std::atomic<bool> endedA { false };
    // Once the delayed interruption is under way, the hold is narrowed to B alone, which releases
    // A. The main thread meanwhile pumps the loop, so that the repeat runs.
    std::thread endA ([&]
    {
        if (waitWithoutPumping ([&] { return countCalls (lib, "AbortDelayed()") == 1; }))
            lib.control ("hold=/B");
        endedA = true;
    });
    waitFor ([&] { return endedA.load(); }, 20000);
    endA.join();
    ASSERT_EQ (countCalls (lib, "AbortDelayed()"), 1);

    // Once that repeat has acted, exactly one open of B waits in the library; then B may open.
    const auto waitingB = [&] { return countCalls (lib, "CreateHeld(\"http://fake/B\")") - countCalls (lib, "CreateAborted(\"http://fake/B\")"); };
    ASSERT_TRUE (waitFor ([&] { return waitingB() == 1; }, 10000)) << lib.calls().joinIntoString ("\n");
    lib.script ("hold=");
    ASSERT_TRUE (waitFor ([&] { return host.player().hasOpenStream(); }, 10000));

    // B must never have been interrupted, and it must have been requested exactly once.
    EXPECT_EQ (countCalls (lib, "CreateAborted(\"http://fake/B\")"), 0) << lib.calls().joinIntoString ("\n");
    EXPECT_EQ (countCalls (lib, "BASS_StreamCreateURL(\"http://fake/B\""), 1);
    EXPECT_EQ (host.status ("url"), "http://fake/B");
    EXPECT_EQ (host.status ("error_text"), "");
}

// An open that ended as the newest choice, playing or failed, is not told once a newer
// choice has come before the message thread could tell it: only the newer one is.
TEST (StreamPlayerInterrupts, AnOpenReplacedBeforeItIsToldIsNeverAnnounced)
{
    struct Case { const char* name; const char* script; };
    // The first open either gives a stream or fails with code 2. Each case gets a new host but
    // shares one fake.
    const Case cases[] = { { "plays", "create=0" }, { "fails", "create=2" } };

    FakeLibrary lib;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlayerHost host;
        juce::StringArray told;
        // Records every URL the player announces as opening.
        host.player().setOpeningListener ([&] (const juce::String& url) { told.add (url); });

        lib.script (c.script);
        host.player().connect ("http://fake/first");
        // Waits without pumping until the first open has ended, so its announcement is still
        // queued when the second choice comes.
        ASSERT_TRUE (waitWithoutPumping ([&] { return host.player().hasOpenStream() || host.player().getState().getStatus() == KelvoState::statusError; }));

        lib.script ("create=0");
        host.player().connect ("http://fake/second");
        ASSERT_TRUE (waitFor ([&] { return told.contains ("http://fake/second"); }));
        kelvotest::pumpFor (50);
        // Only the second URL may have been told, and the extra 50 ms of pumping gives a stray
        // first announcement time to show up.
        EXPECT_EQ (told.joinIntoString (" "), "http://fake/second");
    }
}

// Closing while an open is held up just before the library, for longer than any fixed
// number of interruptions lasts: the open is interrupted once the library has it, so
// closing never waits for the network (nor for the thread to be killed).
TEST (StreamPlayerInterrupts, ClosingInterruptsAnOpenThatReachesTheLibraryLate)
{
    FakeLibrary lib;
    lib.script ("hold=/late");
    // Counts the player's interruptions of the open in progress.
    const auto interruptions = [&] { return countCalls (lib, "STREAMLIB_AbortOpening()"); };
    juce::uint32 closingMs = 0;
    {
        PlayerHost host;
        juce::WaitableEvent inGap;
        host.player().setOpenHook ([&] (const juce::String&)
        {
            inGap.signal();
            // Holds the open before the library until at least 150 interruptions have been issued,
            // more than any fixed number of retries would make.
            waitWithoutPumping ([&] { return interruptions() >= 150; });
        });

        host.player().connect ("http://fake/late");
        ASSERT_TRUE (inGap.wait (10000));
        // The time runs from here through the host's destruction at the end of the scope.
        closingMs = juce::Time::getMillisecondCounter();
    }
    closingMs = juce::Time::getMillisecondCounter() - closingMs;

    EXPECT_GE (interruptions(), 150);
    // Once the library has the open it is interrupted exactly once. No stream was created, so none
    // is freed.
    EXPECT_EQ (countCalls (lib, "CreateAborted(\"http://fake/late\")"), 1) << lib.calls().joinIntoString ("\n");
    EXPECT_EQ (countCalls (lib, "BASS_StreamFree"), 0);
    // Broken: the open is held until the thread is killed after 35 s.
    EXPECT_LT (closingMs, 20000u);
}

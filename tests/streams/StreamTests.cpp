/*
 * Tests how audio blocks move from a writer to listeners. streamFifoWrite packs each block into a
 * NamedAudioStream ring as one record, and an AudioStreamListenerManager, which finds streams by
 * name in a NamedStreamRegistry, drains ready records on timerCallback and hands them to each
 * listener. Helpers stamp every sample of a block with one value, so a record that arrives torn or
 * mixed reads as NaN, and BlockLog records what each listener receives. Stream tests cover record
 * size, dropping whole blocks when the ring is full, and wrap-around; manager tests cover
 * registration, order and one reading manager per stream; MeterBuffer tests cover its 9000-sample
 * two-channel ring read oldest first.
 */
#include "support/AudioThreadRunner.h"
#include "support/JuceTestEnvironment.h"

#include <wmk_plugin/interthread/AudioStreamListenerManager.h>
#include <wmk_plugin/interthread/MeterBuffer.h>
#include <wmk_plugin/interthread/NamedAudioStream.h>
#include <wmk_plugin/interthread/NamedStreamRegistry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kelvotest;

namespace
{

/** Every sample of the block holds its stamp, so a torn or partial record shows. */
void stamp (juce::AudioBuffer<float>& block, float value) noexcept
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), value, block.getNumSamples());
}

/** The block's stamp, or NaN when its samples disagree. */
float stampOf (const juce::AudioBuffer<float>& block)
{
    // An empty block has no stamp. NaN also makes any comparison of stamp vectors fail, since NaN
    // never equals itself.
    if (block.getNumChannels() == 0 || block.getNumSamples() == 0)
        return std::numeric_limits<float>::quiet_NaN();

    // Every sample is compared with the first, so a block mixing two writes, such as half 2.0 and
    // half 3.0, yields NaN instead of either stamp.
    const float first = block.getSample (0, 0);
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (block.getSample (ch, i) != first)
                return std::numeric_limits<float>::quiet_NaN();

    return first;
}

// Builds a channels × samples block whose samples all equal value, to serve as a test block with a
// known stamp.
juce::AudioBuffer<float> stampedBlock (int channels, int samples, float value)
{
    juce::AudioBuffer<float> block (channels, samples);
    stamp (block, value);
    return block;
}

/** Notes every block it is handed (its stamp, shape and rate, and a copy of the last
    one); several can share one call log.
*/
struct BlockLog : public wmk::AudioStreamListenerManager::StreamListener
{
    // calls is optional; when several logs share one vector, it records the order in which the
    // manager called them.
    explicit BlockLog (std::vector<const BlockLog*>* sharedCalls = nullptr) : calls (sharedCalls) {}

    void streamDataArrived (const juce::String& name, const juce::AudioBuffer<float>& block, double rate) override
    {
        names.add (name);
        stamps.push_back (stampOf (block));
        shapes.push_back ({ block.getNumChannels(), block.getNumSamples() });
        rates.push_back (rate);
        // Keeps a copy of the samples so the test can compare them after the call returns.
        last.makeCopyOf (block);
        if (calls != nullptr)
            calls->push_back (this);
    }

    // One stamp is pushed per call, so this counts deliveries.
    size_t count() const noexcept   { return stamps.size(); }

    juce::StringArray names;
    std::vector<float> stamps;
    std::vector<std::pair<int, int>> shapes;
    std::vector<double> rates;
    juce::AudioBuffer<float> last;
    std::vector<const BlockLog*>* calls;
};

// Compares the shapes, then each channel byte for byte with memcmp, so this needs exact bitwise
// equality rather than a tolerance.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

// Sample ch, i holds (ch * samples + i) / (channels * samples) - 0.5, so every position has its
// own value; for 2 × 512, channel 0 starts at -0.5 and channel 1 starts at 0.
juce::AudioBuffer<float> rampBlock (int channels, int samples)
{
    juce::AudioBuffer<float> block (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            block.setSample (ch, i, (float) (ch * samples + i) / (float) (channels * samples) - 0.5f);
    return block;
}

// Byte capacity used for the fixture streams and, times 16, for the roomy stream of the threaded
// test.
constexpr int productCapacity = 170000;

} // namespace

//==============================================================================
TEST (NamedAudioStream, StereoBlockTravelsAsOneRecordWithItsRate)
{
    wmk::NamedAudioStream stream ("recording", productCapacity);
    wmk::NamedStreamRegistry registry;
    registry.add ("recording", &stream);
    wmk::AudioStreamListenerManager manager (registry);
    BlockLog log;
    ASSERT_TRUE (manager.addListener ("recording", &log));

    const auto ramp = rampBlock (2, 512);
    // sampleRate is set before the write, and the listener must receive the same 48000.
    stream.sampleRate = 48000.0;
    wmk::streamFifoWrite (stream, ramp);

    // 4104 bytes: 2 × 512 floats take 4096, which leaves 8 for the record header.
    EXPECT_EQ (stream.getNumReadyBytes(), 4104);
    EXPECT_EQ (stream.droppedBlocks.load(), 0);

    // One timer tick drains the record to the listener and empties the ring.
    manager.timerCallback();

    ASSERT_EQ (log.count(), 1u);
    EXPECT_TRUE (sameSamples (log.last, ramp));
    EXPECT_EQ (log.rates[0], 48000.0);
    EXPECT_EQ (log.names[0], "recording");
    EXPECT_EQ (stream.getNumReadyBytes(), 0);
}

TEST (NamedAudioStream, FullStreamDropsWholeBlocksAndCountsThem)
{
    // Room for exactly three 64-sample stereo records.
    const int record = (int) wmk::NamedAudioStream::recordSize (2, 64);
    // A ring of 3 * record + 1 bytes holds three records but not a fourth.
    wmk::NamedAudioStream stream ("metering", 3 * record + 1);
    wmk::NamedStreamRegistry registry;
    registry.add ("metering", &stream);
    wmk::AudioStreamListenerManager manager (registry);
    BlockLog log;
    ASSERT_TRUE (manager.addListener ("metering", &log));

    for (int i = 0; i < 3; ++i)
        wmk::streamFifoWrite (stream, stampedBlock (2, 64, (float) i));
    EXPECT_EQ (stream.droppedBlocks.load(), 0);

    // The fourth and fifth writes find no room. Each is dropped whole and counted, and the ready
    // bytes stay at three records.
    wmk::streamFifoWrite (stream, stampedBlock (2, 64, 3.0f));
    EXPECT_EQ (stream.droppedBlocks.load(), 1);
    wmk::streamFifoWrite (stream, stampedBlock (2, 64, 4.0f));
    EXPECT_EQ (stream.droppedBlocks.load(), 2);
    EXPECT_EQ (stream.getNumReadyBytes(), 3 * record);

    // The tick delivers stamps 0, 1 and 2. The next write fits, and the drop count reads 0
    // afterwards, so the blocks stamped 3 and 4 are lost for good.
    manager.timerCallback();
    wmk::streamFifoWrite (stream, stampedBlock (2, 64, 5.0f));
    EXPECT_EQ (stream.droppedBlocks.load(), 0);
    manager.timerCallback();

    EXPECT_EQ (log.stamps, (std::vector<float> { 0, 1, 2, 5 }));
    for (auto& shape : log.shapes)
        EXPECT_EQ (shape, std::make_pair (2, 64));
}

TEST (NamedAudioStream, RefusesABlockLargerThanTheWholeRing)
{
    // 2 × 512 floats are 4096 bytes, more than the 1024-byte ring holds even when empty, so the
    // write is dropped and nothing is queued.
    wmk::NamedAudioStream stream ("metering", 1024);
    wmk::streamFifoWrite (stream, stampedBlock (2, 512, 1.0f));
    EXPECT_EQ (stream.droppedBlocks.load(), 1);
    EXPECT_EQ (stream.getNumReadyBytes(), 0);
}

TEST (NamedAudioStream, RecordStartingNearTheEndReadsBackIntact)
{
    constexpr int capacity = 8192;
    wmk::NamedAudioStream stream ("recording", capacity);

    // A mono record of capacity - 12 bytes moves both indices to 12 bytes before the end.
    const int fillerSamples = (capacity - 12 - wmk::NamedAudioStream::headerBytes) / 4;
    // With capacity 8192, the filler has (8192 - 12 - headerBytes) / 4 samples. The assert checks
    // that recordSize adds only headerBytes to the 4-byte samples, so the record is exactly 8180
    // bytes.
    ASSERT_EQ (wmk::NamedAudioStream::recordSize (1, fillerSamples), capacity - 12);
    wmk::streamFifoWrite (stream, stampedBlock (1, fillerSamples, 9.0f));

    juce::AudioBuffer<float> out;
    // readBlock fills out without consuming the record and sets lastRecordSize. Only finishRead
    // frees the bytes, after which the ring is empty.
    ASSERT_TRUE (stream.readBlock (out));
    EXPECT_EQ (stream.lastRecordSize, capacity - 12);
    stream.finishRead();
    EXPECT_FALSE (stream.readBlock (out));

    const auto ramp = rampBlock (2, 512);
    // This 4104-byte record starts 12 bytes before the end, so its header and samples wrap to the
    // start of the ring.
    wmk::streamFifoWrite (stream, ramp);
    EXPECT_EQ (stream.droppedBlocks.load(), 0);
    EXPECT_EQ (stream.getNumReadyBytes(), 4104);

    ASSERT_TRUE (stream.readBlock (out));
    EXPECT_TRUE (sameSamples (out, ramp));
    stream.finishRead();

    // The next record starts at the wrapped write index.
    const auto second = rampBlock (2, 100);
    wmk::streamFifoWrite (stream, second);
    ASSERT_TRUE (stream.readBlock (out));
    EXPECT_TRUE (sameSamples (out, second));
}

//==============================================================================
struct AudioStreamListenerManager : public ::testing::Test
{
    // Registers both streams under their names; each test builds its own managers on this
    // registry.
    AudioStreamListenerManager()
    {
        registry.add ("recording", &recording);
        registry.add ("metering", &metering);
    }

    // These are declared before the registry, so the streams outlive the pointers it holds.
    wmk::NamedAudioStream recording { "recording", productCapacity };
    wmk::NamedAudioStream metering { "metering", productCapacity };
    wmk::NamedStreamRegistry registry;
};

TEST_F (AudioStreamListenerManager, AddingAListenerTwiceRegistersItOnce)
{
    wmk::AudioStreamListenerManager manager (registry);
    BlockLog log;
    EXPECT_TRUE (manager.addListener ("recording", &log));
    // Both calls report success, yet the single block is delivered only once.
    EXPECT_TRUE (manager.addListener ("recording", &log));

    wmk::streamFifoWrite (recording, stampedBlock (2, 32, 1.0f));
    manager.timerCallback();
    EXPECT_EQ (log.stamps, (std::vector<float> { 1 }));
}

TEST_F (AudioStreamListenerManager, UnknownNameAddsNothingAndStartsNoTimer)
{
    wmk::AudioStreamListenerManager manager (registry);
    BlockLog log;
    // "scope" is not in the registry, so the call fails and no timer starts.
    EXPECT_FALSE (manager.addListener ("scope", &log));
    EXPECT_FALSE (manager.isTimerRunning());

    // The manager still holds no stream: another one may read "recording".
    wmk::AudioStreamListenerManager other (registry);
    EXPECT_TRUE (other.addListener ("recording", &log));
    EXPECT_TRUE (other.isTimerRunning());
}

TEST_F (AudioStreamListenerManager, ListenersOfOneStreamGetTheSameBlocksInRegistrationOrder)
{
    wmk::AudioStreamListenerManager manager (registry);
    std::vector<const BlockLog*> calls;
    // first and second share one call log; meter keeps none.
    BlockLog first (&calls), second (&calls), meter;
    ASSERT_TRUE (manager.addListener ("recording", &first));
    ASSERT_TRUE (manager.addListener ("recording", &second));
    ASSERT_TRUE (manager.addListener ("metering", &meter));

    for (int i = 0; i < 3; ++i)
        wmk::streamFifoWrite (recording, stampedBlock (2, 32, (float) i));
    wmk::streamFifoWrite (metering, stampedBlock (2, 16, 7.0f));
    manager.timerCallback();

    EXPECT_EQ (first.stamps, (std::vector<float> { 0, 1, 2 }));
    EXPECT_EQ (second.stamps, first.stamps);
    // Each block goes to every listener of its stream, in registration order, before the next
    // block is delivered.
    EXPECT_EQ (calls, (std::vector<const BlockLog*> { &first, &second, &first, &second, &first, &second }));
    EXPECT_EQ (meter.stamps, (std::vector<float> { 7 }));
    EXPECT_EQ (meter.names[0], "metering");
}

TEST_F (AudioStreamListenerManager, ASecondManagerCannotReadAStreamThatIsAlreadyRead)
{
    BlockLog processorLog, editorLog;
    auto processorManager = std::make_unique<wmk::AudioStreamListenerManager> (registry);
    wmk::AudioStreamListenerManager editorManager (registry);

    ASSERT_TRUE (processorManager->addListener ("recording", &processorLog));
    // processorManager already reads "recording", so a second manager is refused and starts no
    // timer.
    EXPECT_FALSE (editorManager.addListener ("recording", &editorLog));
    EXPECT_FALSE (editorManager.isTimerRunning());

    wmk::streamFifoWrite (recording, stampedBlock (2, 32, 1.0f));
    // The refused manager's tick delivers nothing; the block goes only to the manager that holds
    // the stream.
    editorManager.timerCallback();
    processorManager->timerCallback();
    EXPECT_EQ (processorLog.stamps, (std::vector<float> { 1 }));
    EXPECT_EQ (editorLog.count(), 0u);

    // Once the holder is gone the stream is free again (an editor reopened).
    processorManager.reset();
    EXPECT_TRUE (editorManager.addListener ("recording", &editorLog));
    wmk::streamFifoWrite (recording, stampedBlock (2, 32, 2.0f));
    editorManager.timerCallback();
    EXPECT_EQ (editorLog.stamps, (std::vector<float> { 2 }));
}

TEST_F (AudioStreamListenerManager, AudioThreadBlocksArriveInOrderThroughTheTimer)
{
    // Room for every block: a loaded machine (two-core CI running other tests, or a
    // sanitizer build) can stall the message thread for seconds, and this test is about
    // order and completeness across threads, not speed. Wrapping is covered above.
    wmk::NamedAudioStream roomy ("recording", 16 * productCapacity);
    // Adding "recording" again points the name at roomy; the manager built next reads roomy, as
    // the delivered stamps show.
    registry.add ("recording", &roomy);
    wmk::AudioStreamListenerManager manager (registry);
    BlockLog log;
    ASSERT_TRUE (manager.addListener ("recording", &log));

    constexpr int total = 1000;
    // Room for every delivery is reserved before the threads start.
    log.stamps.reserve (total);
    log.shapes.reserve (total);
    log.rates.reserve (total);
    juce::AudioBuffer<float> block (2, 256);
    int written = 0;
    std::atomic<int> refusals { 0 };

    AudioThreadRunner runner;
    // The callback runs on the runner's thread. Each call stamps the next number into one
    // preallocated block and writes it, stopping after total writes.
    runner.start ([&]
    {
        if (written < total)
        {
            stamp (block, (float) written++);
            wmk::streamFifoWrite (roomy, block);
            // droppedBlocks is nonzero only if some write found no room.
            if (roomy.droppedBlocks.load() != 0)
                ++refusals;
        }
    }, 1000);

    // Waits until every block has arrived or the 60000 limit is reached, then stops the writer
    // before checking.
    const bool all = pumpUntil ([&] { return log.count() >= (size_t) total; }, 60000);
    runner.stop();
    ASSERT_TRUE (all) << log.count() << " blocks arrived, " << refusals << " refused";

    EXPECT_EQ (refusals.load(), 0);
    // The runner counts allocations made on its thread, and the write path must make none.
    EXPECT_EQ (runner.getAllocationCount(), 0);

    std::vector<float> expected;
    for (int i = 0; i < total; ++i)
        expected.push_back ((float) i);
    // Stamps 0 to 999 in order prove that no block was lost, reordered or torn.
    EXPECT_EQ (log.stamps, expected);
}

//==============================================================================
namespace
{
    /** A block whose channel c sample i holds (first + i) * (c + 1), so both order and
        channel are visible in the ring.
    */
    juce::AudioBuffer<float> countingBlock (int channels, int samples, int first)
    {
        juce::AudioBuffer<float> block (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                block.setSample (ch, i, (float) ((first + i) * (ch + 1)));
        return block;
    }

    /** Whether the ring, read in time order, ends with count samples counting up to
        last (channel 1 twice channel 0).
    */
    ::testing::AssertionResult endsWithCount (const juce::AudioBuffer<float>& ring, int count, int last)
    {
        // Only channels 0 and 1 are checked. The expected run ends at position n - 1 with last;
        // for example, count 9000 with last 8999 means position 0 holds 0.
        const int n = ring.getNumSamples();
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < count; ++j)
            {
                const float expected = (float) ((last - count + 1 + j) * (ch + 1));
                const float actual = ring.getSample (ch, n - count + j);
                if (actual != expected)
                    return ::testing::AssertionFailure() << "channel " << ch << " position " << (n - count + j)
                                                         << ": " << actual << " instead of " << expected;
            }
        return ::testing::AssertionSuccess();
    }
}

TEST (MeterBuffer, ReadsBackOldestFirstAcrossTheWrap)
{
    wmk::MeterBuffer meter;
    // Before any write, the countdown equals the capacity, the 9000 samples still needed to fill
    // the ring.
    EXPECT_EQ (meter.getFillCountdown(), wmk::MeterBuffer::capacity);

    int written = 0;
    // 17 blocks of 512 are 8704 samples, and a final 296 brings the total to exactly 9000, one
    // full ring.
    for (int i = 0; i < 17; ++i, written += 512)
        meter.write (countingBlock (2, 512, written), 512);
    meter.write (countingBlock (2, 296, written), 296);
    written += 296;
    ASSERT_EQ (written, 9000);
    EXPECT_EQ (meter.getFillCountdown(), 0);

    // read returns the ring oldest first, so samples 0 to 8999 appear in order.
    auto ring = meter.read();
    ASSERT_EQ (ring.getNumChannels(), 2);
    ASSERT_EQ (ring.getNumSamples(), 9000);
    EXPECT_TRUE (endsWithCount (ring, 9000, 8999));

    // 100 more samples push out the oldest 100, so the ring now holds 100 to 9099.
    meter.write (countingBlock (2, 100, written), 100);
    EXPECT_TRUE (endsWithCount (meter.read(), 9000, 9099));
}

TEST (MeterBuffer, OversizedBlocksKeepTwoChannelsAndTheNewestSamples)
{
    struct Case { int channels, samples, startPosition; };
    const Case cases[] = {
        { 3, 512, 0 },       // a third channel has no room in the ring
        { 2, 10000, 0 },     // longer than the ring: only its tail fits
        { 3, 10000, 4500 },  // both, landing mid-ring
        { 2, 9000, 8999 },   // exactly the ring, starting at its last sample
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, " + juce::String (c.samples) + " samples at " + juce::String (c.startPosition));
        wmk::MeterBuffer meter;
        if (c.startPosition > 0)
            meter.write (countingBlock (2, c.startPosition, -c.startPosition), c.startPosition);

        meter.write (countingBlock (c.channels, c.samples, 0), c.samples);
        // At most 9000 samples survive. For the 10000-sample cases the ring ends with 1000 to
        // 9999, and a third channel is left out.
        const int kept = juce::jmin (c.samples, wmk::MeterBuffer::capacity);
        EXPECT_TRUE (endsWithCount (meter.read(), kept, c.samples - 1));
    }
}

TEST (MeterBuffer, ClearedBlockWritesSilence)
{
    wmk::MeterBuffer meter;
    // Writes values 1 to 1000 on channel 0 and twice those on channel 1.
    meter.write (countingBlock (2, 1000, 1), 1000);

    juce::AudioBuffer<float> silence (2, 200);
    silence.clear();
    meter.write (silence, 200);

    const auto ring = meter.read();
    for (int ch = 0; ch < 2; ++ch)
    {
        // After 200 silent samples, the last counting value, 1000, sits at 8799, just before the
        // zeros at 8800 to 8999.
        EXPECT_EQ (ring.getSample (ch, 8799), (float) (1000 * (ch + 1)));
        for (int i = 8800; i < 9000; ++i)
            ASSERT_EQ (ring.getSample (ch, i), 0.0f);
    }
}

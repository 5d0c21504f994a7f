// The lock-free queues against what they replace, in one run: the audio-bound command
// queue against a locked deque, and a stream block write against a plain memcpy.

#include <wmk_core/messages/Msg.h>
#include <wmk_plugin/interthread/CommandFifo.h>
#include <wmk_plugin/interthread/NamedAudioStream.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace
{

// Sixteen messages are pushed and then drained in each timed iteration, so at most 16 are queued
// at once, far under the 4096 given to the fifo; items processed is iterations times this count.
constexpr int messagesPerBatch = 16;

// Adds each payload into sum, which both loops pass to DoNotOptimize so the handling work is kept.
struct Handler
{
    void handle (const wmk::Msg& m) noexcept   { sum += (int) m.payload; }
    int sum = 0;
};

void BM_CommandFifoPushDrain (benchmark::State& state)
{
    wmk::CommandFifo fifo (4096);
    Handler handler;

    for (auto _ : state)
    {
        for (int i = 0; i < messagesPerBatch; ++i)
            fifo.pushMessage<&Handler::handle> (handler, wmk::Msg { 1, i });

        fifo.drain();
        benchmark::DoNotOptimize (handler.sum);
    }

    state.SetItemsProcessed (state.iterations() * messagesPerBatch);
}

// Reference run: the same 16 pushes and drain through a std::deque guarded by one mutex, locking
// once per push and once per pop.
void BM_MutexDequePushDrain_Reference (benchmark::State& state)
{
    std::mutex lock;
    std::deque<wmk::Msg> queue;
    Handler handler;

    for (auto _ : state)
    {
        for (int i = 0; i < messagesPerBatch; ++i)
        {
            const std::lock_guard<std::mutex> sl (lock);
            queue.push_back (wmk::Msg { 1, i });
        }

        // Each pop holds the lock only long enough to move the front message out; handle runs
        // after the guard is released, so the handler never runs under the lock.
        for (;;)
        {
            wmk::Msg m;
            {
                const std::lock_guard<std::mutex> sl (lock);
                if (queue.empty())
                    break;
                m = std::move (queue.front());
                queue.pop_front();
            }
            handler.handle (m);
        }

        benchmark::DoNotOptimize (handler.sum);
    }

    state.SetItemsProcessed (state.iterations() * messagesPerBatch);
}

//==============================================================================
// Blocks are written in batches that fit the product's stream; emptying it between
// batches is not timed, and the reference pauses the same way.
constexpr int streamCapacity = 170000;
constexpr int blockSamples = 512;
constexpr int blocksPerBatch = 32;
// Bytes in one stereo block of floats: 4 × 2 × 512 = 4096, the size the memcpy reference copies; a
// batch of 32 blocks is 131072 bytes.
constexpr size_t blockBytes = sizeof (float) * 2 * blockSamples;

juce::AudioBuffer<float> makeBlock()
{
    juce::AudioBuffer<float> block (2, blockSamples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSamples; ++i)
            block.setSample (ch, i, (float) i / blockSamples - (float) ch);
    return block;
}

void BM_StreamFifoWrite (benchmark::State& state)
{
    wmk::NamedAudioStream stream ("recording", streamCapacity);
    const auto block = makeBlock();
    juce::AudioBuffer<float> out (2, blockSamples);

    for (auto _ : state)
    {
        for (int i = 0; i < blocksPerBatch; ++i)
            wmk::streamFifoWrite (stream, block);

        state.PauseTiming();
        // Reads until readBlock reports nothing left, releasing each block with finishRead, so the
        // next batch of 32 writes finds room.
        while (stream.readBlock (out))
            stream.finishRead();
        state.ResumeTiming();
    }

    // Any drop counted by the stream marks the run as an error instead of leaving its time
    // unflagged.
    if (stream.droppedBlocks.load() != 0)
        state.SkipWithError ("blocks were dropped");

    state.SetItemsProcessed (state.iterations() * blocksPerBatch);
    state.SetBytesProcessed (state.iterations() * blocksPerBatch * (int64_t) blockBytes);
}

void BM_Memcpy4096_Reference (benchmark::State& state)
{
    const std::vector<float> source (2 * blockSamples, 0.25f);
    // Twice streamCapacity bytes, which holds the 131072 bytes one batch writes from the start of
    // the ring.
    std::vector<char> ring (2 * streamCapacity);

    for (auto _ : state)
    {
        char* dest = ring.data();
        for (int i = 0; i < blocksPerBatch; ++i, dest += blockBytes)
        {
            std::memcpy (dest, source.data(), blockBytes);
        }
        benchmark::ClobberMemory();

        state.PauseTiming();
        state.ResumeTiming();
    }

    state.SetItemsProcessed (state.iterations() * blocksPerBatch);
    state.SetBytesProcessed (state.iterations() * blocksPerBatch * (int64_t) blockBytes);
}

} // namespace

BENCHMARK (BM_CommandFifoPushDrain);
BENCHMARK (BM_MutexDequePushDrain_Reference);
BENCHMARK (BM_StreamFifoWrite);
BENCHMARK (BM_Memcpy4096_Reference);

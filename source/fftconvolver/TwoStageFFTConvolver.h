#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace fftconvolver
{

/** Zero-latency partitioned convolution of one channel with an impulse response.

    The response is split by offset: its first tail block goes to a uniformly partitioned
    stage of head-sized blocks that also transforms the partly filled current block on
    every call, so it has no latency; everything after it goes to a uniformly partitioned
    stage of tail-sized blocks that computes its next output block when its input block
    completes, which is exactly when that output starts to be needed. The result is the
    plain convolution with no added delay, exact to float rounding.

    The tail stage's work for older partitions is spread over the head blocks of each
    tail period, so small host blocks do not see one expensive block every period.
    Responses longer than two blocks of farBlockSize hand everything from there on to a
    third stage of that block size, whose block of slack lets all of its work, the
    transforms included, be spread over the head blocks of its period.

    Threads: init() plans FFTs (under a process-wide mutex) and allocates, so call it on a
    non-real-time thread; process() and reset() neither allocate nor lock and may run on
    the audio thread. One instance must not be used by two threads at once.
*/
class TwoStageFFTConvolver
{
public:
    TwoStageFFTConvolver();
    ~TwoStageFFTConvolver();

    TwoStageFFTConvolver (const TwoStageFFTConvolver&) = delete;
    TwoStageFFTConvolver& operator= (const TwoStageFFTConvolver&) = delete;

    /** Prepares the convolver for a response of irLen samples. Block sizes are rounded
        up to powers of two (the tail block to at least the head block). An irLen of 0
        gives a convolver that outputs silence. Returns false (and holds no response)
        when ir is null with a non-zero length or memory runs out.
    */
    bool init (size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLen);

    /** Convolves len samples (any count). in and out may be the same array. */
    void process (const float* in, float* out, size_t len) noexcept;

    /** Clears the input history, keeping the response. */
    void reset() noexcept;

    size_t getImpulseResponseLength() const noexcept { return irLength; }

    /** The block size of the third stage (at least the tail block). */
    static constexpr size_t farBlockSize = 2048;

private:
    class Partitions;
    class HeadStage;
    class UniformStage;
    class DelayedStage;

    void clear() noexcept;

    size_t irLength = 0, headBlock = 0, headPosition = 0;
    std::vector<float> chunk;
    std::unique_ptr<HeadStage> headStage;
    std::unique_ptr<UniformStage> tailStage;
    std::unique_ptr<DelayedStage> farStage;
};

} // namespace fftconvolver

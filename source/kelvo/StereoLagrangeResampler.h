#pragma once

#include <array>
#include <cstddef>

/** Two channels resampled together by 5-point Lagrange interpolation.

    Per channel the output is bit for bit that of a juce::LagrangeInterpolator fed the
    same calls of process (ratio, input, output, n, available, 0): the same positions,
    the same float operations in the same order, the same zeros pushed once the input
    runs out and the same count of input samples used. It is cheaper because both
    channels share the positions and the weights' factors, and the arithmetic runs four
    outputs at a time.

    All storage is inside the object and zeroed with it: process() neither allocates nor
    touches a page for the first time (audio thread).
*/
class StereoLagrangeResampler
{
public:
    /** maxInputFrames bounds the input frames a call may push (available included). */
    static constexpr int maxInputFrames = 8192;
    static constexpr int maxOutputFrames = 2048;

    StereoLagrangeResampler() noexcept    { reset(); }

    /** Forgets the history: as after juce::LagrangeInterpolator::reset(). */
    void reset() noexcept;

    /** Resamples both channels (in0 and in1 may be the same) into n outputs each and
        returns the input frames used. n is at most maxOutputFrames; a call that would
        push more than maxInputFrames frames writes silence and uses nothing. */
    int process (double ratio, const float* in0, const float* in1, float* out0, float* out1,
                 int n, int available) noexcept;

private:
    static constexpr int history = 5;
    static constexpr int paddedOutputs = (maxOutputFrames + 3) / 4 * 4;

    // Per channel: the five samples the last call left in the interpolation memory
    // (oldest first), then that call's input, then zeros where the input ran out.
    std::array<float, history + maxInputFrames + history> extended[2] {};
    // Per output: the frames pushed before it (its samples start there in extended)
    // and the fraction it sits at.
    std::array<int, paddedOutputs> pushedBefore {};
    std::array<float, paddedOutputs> offsets {};

    float memory[2][history];
    double position = 1.0;
};

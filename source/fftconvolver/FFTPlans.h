#pragma once

#include <cstddef>
#include <fftw3.h>

namespace fftconvolver
{

/** A pair of real FFT plans (forward r2c and inverse c2r) of one size, made with
    FFTW_MEASURE on fftwf_malloc'd arrays and shared by every convolver of the process.

    FFTW's planner is not thread-safe, so plans are created under one process-wide mutex,
    once per size, and never destroyed while the process runs. Executing them with the
    new-array functions (fftwf_execute_dft_r2c / c2r) is thread-safe and needs no lock,
    provided the arrays come from fftwf_malloc (same alignment as at planning time).
*/
struct RealFFTPlans
{
    size_t size = 0;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

/** Returns the plans for a power-of-two size, creating them on first use.
    Takes the process-wide planning mutex; never call it from the audio thread.
*/
const RealFFTPlans& getRealFFTPlans (size_t size);

} // namespace fftconvolver

/*
 * Keeps one forward and one inverse real FFT plan per size in a process-wide map. Plans are built
 * on the first request for a size, under a single mutex, and destroyed only when the cache itself
 * is destroyed.
 */
#include "FFTPlans.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace fftconvolver
{

namespace
{
    std::mutex& planningMutex()
    {
        static std::mutex m;
        return m;
    }

    struct PlanCache
    {
        std::map<size_t, std::unique_ptr<RealFFTPlans>> plans;

        ~PlanCache()
        {
            std::lock_guard<std::mutex> lock (planningMutex());

            for (auto& entry : plans)
            {
                fftwf_destroy_plan (entry.second->forward);
                fftwf_destroy_plan (entry.second->inverse);
            }
        }
    };

    PlanCache& planCache()
    {
        static PlanCache cache;
        return cache;
    }
}

const RealFFTPlans& getRealFFTPlans (size_t size)
{
    auto& cache = planCache();
    std::lock_guard<std::mutex> lock (planningMutex());

    // operator[] inserts an empty slot for a new size; if planning throws, the slot stays empty
    // and the next call tries again.
    auto& slot = cache.plans[size];

    if (slot == nullptr)
    {
        // FFTW_MEASURE overwrites the arrays while it plans, so plan on scratch arrays.
        auto* real = fftwf_alloc_real (size);
        // A real transform of n samples has n/2 + 1 complex bins: 1024 samples give 513.
        auto* spectrum = fftwf_alloc_complex (size / 2 + 1);

        if (real == nullptr || spectrum == nullptr)
        {
            fftwf_free (real);
            fftwf_free (spectrum);
            throw std::bad_alloc();
        }

        auto plans = std::make_unique<RealFFTPlans>();
        plans->size = size;
        plans->forward = fftwf_plan_dft_r2c_1d ((int) size, real, spectrum, FFTW_MEASURE);
        plans->inverse = fftwf_plan_dft_c2r_1d ((int) size, spectrum, real, FFTW_MEASURE);

        fftwf_free (real);
        fftwf_free (spectrum);

        if (plans->forward == nullptr || plans->inverse == nullptr)
            throw std::bad_alloc();

        slot = std::move (plans);
    }

    // The reference stays valid because map entries and the plans they own are never moved or
    // erased.
    return *slot;
}

} // namespace fftconvolver

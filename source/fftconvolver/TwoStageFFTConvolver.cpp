#include "TwoStageFFTConvolver.h"
#include "FFTPlans.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace fftconvolver
{

namespace
{
    size_t nextPowerOfTwo (size_t n) noexcept
    {
        size_t p = 1;
        while (p < n)
            p <<= 1;
        return p;
    }

    // Spectra are stored split (real parts, then imaginary parts) so the multiply-
    // accumulate vectorises; rows are padded to whole cache lines.
    size_t paddedLength (size_t n) noexcept { return (n + 15) & ~size_t (15); }

    /** Owns an fftwf_malloc'd array (the alignment the FFT plans were made with). */
    template <typename T>
    class AlignedArray
    {
    public:
        AlignedArray() = default;
        explicit AlignedArray (size_t count)
            : data (static_cast<T*> (fftwf_malloc (sizeof (T) * std::max<size_t> (count, 1)))), size (count)
        {
            if (data == nullptr)
                throw std::bad_alloc();
            std::memset (static_cast<void*> (data), 0, sizeof (T) * count);
        }
        ~AlignedArray() { fftwf_free (data); }

        AlignedArray (const AlignedArray&) = delete;
        AlignedArray& operator= (const AlignedArray&) = delete;

        T* get() const noexcept { return data; }
        void clear() noexcept   { std::memset (static_cast<void*> (data), 0, sizeof (T) * size); }

    private:
        T* data = nullptr;
        size_t size = 0;
    };

   #if defined (__x86_64__) && defined (__GNUC__) && ! defined (__clang__) && ! defined (__SANITIZE_THREAD__)
    #define FFTCONVOLVER_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
   #else
    #define FFTCONVOLVER_CLONES
   #endif

    // acc += a * b over split complex arrays.
    FFTCONVOLVER_CLONES
    void multiplyAccumulate (float* __restrict accRe, float* __restrict accIm,
                             const float* __restrict aRe, const float* __restrict aIm,
                             const float* __restrict bRe, const float* __restrict bIm,
                             size_t n) noexcept
    {
        for (size_t i = 0; i < n; ++i)
        {
            accRe[i] += aRe[i] * bRe[i] - aIm[i] * bIm[i];
            accIm[i] += aRe[i] * bIm[i] + aIm[i] * bRe[i];
        }
    }

    void splitSpectrum (const fftwf_complex* s, size_t bins, float* re, float* im) noexcept
    {
        for (size_t i = 0; i < bins; ++i)
        {
            re[i] = s[i][0];
            im[i] = s[i][1];
        }
    }

    void joinSpectrum (const float* re, const float* im, size_t bins, fftwf_complex* s) noexcept
    {
        for (size_t i = 0; i < bins; ++i)
        {
            s[i][0] = re[i];
            s[i][1] = im[i];
        }
    }

    /** Transforms count partitions of block samples of a response segment, the first at
        segment[first * block], zero-padded to 2 * block, into split spectra stride apart.
        FFTW's transforms are unscaled, so 1/N is folded into the stored response.
    */
    void transformPartitions (const float* segment, size_t segmentLength, size_t first, size_t count,
                              size_t block, size_t stride, const RealFFTPlans& plans,
                              float* timeScratch, fftwf_complex* spectrum, float* re, float* im) noexcept
    {
        const size_t fftSize = 2 * block;
        const float scale = 1.0f / (float) fftSize;

        for (size_t k = 0; k < count; ++k)
        {
            const size_t start = (first + k) * block;
            const size_t n = std::min (block, segmentLength - start);

            std::fill (timeScratch, timeScratch + fftSize, 0.0f);
            for (size_t i = 0; i < n; ++i)
                timeScratch[i] = segment[start + i] * scale;

            fftwf_execute_dft_r2c (plans.forward, timeScratch, spectrum);
            splitSpectrum (spectrum, block + 1, re + k * stride, im + k * stride);
        }
    }
}

//==============================================================================
/** What both stages hold: a response segment's partitions of one block size as split
    spectra, a delay line of as many input spectra, the sliding input window of two
    blocks, and the transforms between them.
*/
class TwoStageFFTConvolver::Partitions
{
protected:
    Partitions (size_t blockSize, size_t count, const float* segment, size_t segmentLength, size_t first)
        : block (blockSize),
          fftSize (2 * blockSize),
          bins (blockSize + 1),
          stride (paddedLength (blockSize + 1)),
          partitions (count),
          plans (getRealFFTPlans (2 * blockSize)),
          window (fftSize), timeScratch (fftSize), spectrum (bins),
          responseRe (stride * count), responseIm (stride * count),
          inputRe (stride * count), inputIm (stride * count)
    {
        transformPartitions (segment, segmentLength, first, partitions, block, stride, plans,
                             timeScratch.get(), spectrum.get(), responseRe.get(), responseIm.get());
    }

    void clearInput() noexcept
    {
        window.clear();
        inputRe.clear();
        inputIm.clear();
    }

    /** The window's spectrum into slot x of the delay line. */
    void transformWindow (size_t x) noexcept
    {
        fftwf_execute_dft_r2c (plans.forward, window.get(), spectrum.get());
        splitSpectrum (spectrum.get(), bins, inputRe.get() + x * stride, inputIm.get() + x * stride);
    }

    /** (re, im) += response partition k times delay-line slot x. */
    void addProduct (float* re, float* im, size_t k, size_t x) noexcept
    {
        multiplyAccumulate (re, im, responseRe.get() + k * stride, responseIm.get() + k * stride,
                            inputRe.get() + x * stride, inputIm.get() + x * stride, bins);
    }

    /** The time signal of a split spectrum, into timeScratch. */
    void inverse (const float* re, const float* im) noexcept
    {
        joinSpectrum (re, im, bins, spectrum.get());
        fftwf_execute_dft_c2r (plans.inverse, spectrum.get(), timeScratch.get());
    }

    const size_t block, fftSize, bins, stride, partitions;
    const RealFFTPlans& plans;
    AlignedArray<float> window, timeScratch;
    AlignedArray<fftwf_complex> spectrum;
    AlignedArray<float> responseRe, responseIm, inputRe, inputIm;
};

//==============================================================================
/** Partitions 1..K of size B of a response segment (partition 0 belongs to the faster
    stages). Overlap-save with FFT size 2B; the output block that starts when input
    block j completes is sum_k H_k X_{j+1-k}, of which everything but H_1 X_j is
    accumulated in slices while block j is still being filled.
*/
class TwoStageFFTConvolver::UniformStage : private Partitions
{
public:
    UniformStage (size_t blockSize, size_t sliceSize, const float* segment, size_t segmentLength)
        : Partitions (blockSize, (segmentLength - 1) / blockSize, segment, segmentLength, 1),
          slices (blockSize / sliceSize),
          accRe (stride), accIm (stride), output (blockSize)
    {
    }

    void reset() noexcept
    {
        clearInput();
        accRe.clear();
        accIm.clear();
        output.clear();
        position = 0;
        newest = 0;
    }

    /** Stores n input samples (never crossing a head-block boundary) and adds the
        matching n output samples. */
    void pushAndAdd (const float* in, float* out, size_t n) noexcept
    {
        std::memcpy (window.get() + block + position, in, n * sizeof (float));

        const float* src = output.get() + position;
        for (size_t i = 0; i < n; ++i)
            out[i] += src[i];

        position += n;
    }

    /** Called at every head-block boundary: one slice of the older partitions, and the
        new output block when this stage's block is complete. */
    void headBoundary (size_t headBlock) noexcept
    {
        const size_t slice = position / headBlock - 1;
        accumulateOlder ((partitions - 1) * slice / slices, (partitions - 1) * (slice + 1) / slices);

        if (position < block)
            return;

        newest = (newest + 1) % partitions;
        transformWindow (newest);
        std::memcpy (window.get(), window.get() + block, block * sizeof (float));

        addProduct (accRe.get(), accIm.get(), 0, newest);
        inverse (accRe.get(), accIm.get());
        std::memcpy (output.get(), timeScratch.get() + block, block * sizeof (float));

        accRe.clear();
        accIm.clear();
        position = 0;
    }

private:
    // Adds H_k X_{j+2-k} for k = 2 + first .. 2 + last - 1 (X_j is the newest stored).
    void accumulateOlder (size_t first, size_t last) noexcept
    {
        for (size_t m = first; m < last; ++m)
            addProduct (accRe.get(), accIm.get(), m + 1, (newest + partitions - m) % partitions);   // X_{j-m}
    }

    const size_t slices;
    AlignedArray<float> accRe, accIm, output;
    size_t position = 0, newest = 0;
};

//==============================================================================
/** Partitions 2..K of size B of the whole response, for long responses. Starting two
    blocks in gives a whole block of slack: the output block that starts when input
    block j completes is sum_k H_k X_{j+1-k} over k >= 2, which needs nothing newer than
    X_{j-1}. So while block j is being filled, X_{j-1}'s spectrum is taken at the first
    slice, the products are spread evenly over all slices and the inverse transform
    runs at the last: no single host block carries the stage's whole work.
*/
class TwoStageFFTConvolver::DelayedStage : private Partitions
{
public:
    DelayedStage (size_t blockSize, size_t sliceSize, const float* ir, size_t irLength)
        : Partitions (blockSize, (irLength - 1) / blockSize - 1, ir, irLength, 2),
          slices (blockSize / sliceSize),
          incoming (blockSize), accRe (stride), accIm (stride), output (blockSize)
    {
    }

    void reset() noexcept
    {
        clearInput();
        incoming.clear();
        accRe.clear();
        accIm.clear();
        output.clear();
        position = 0;
        newest = 0;
    }

    /** Stores n input samples (never crossing a head-block boundary) and adds the
        matching n output samples. The window keeps the two completed blocks until the
        first slice has transformed them, so the new block goes aside meanwhile. */
    void pushAndAdd (const float* in, float* out, size_t n) noexcept
    {
        std::memcpy (incoming.get() + position, in, n * sizeof (float));

        const float* src = output.get() + position;
        for (size_t i = 0; i < n; ++i)
            out[i] += src[i];

        position += n;
    }

    /** Called at every head-block boundary: this slice's share of the block's work. */
    void headBoundary (size_t headBlock) noexcept
    {
        const size_t slice = position / headBlock - 1;

        if (slice == 0)
        {
            newest = (newest + 1) % partitions;
            transformWindow (newest);   // X_{j-1}
        }

        // H_{m+2} X_{j-1-m}
        for (size_t m = partitions * slice / slices; m < partitions * (slice + 1) / slices; ++m)
            addProduct (accRe.get(), accIm.get(), m, (newest + partitions - m) % partitions);

        if (position < block)
            return;

        inverse (accRe.get(), accIm.get());
        std::memcpy (output.get(), timeScratch.get() + block, block * sizeof (float));
        accRe.clear();
        accIm.clear();

        std::memcpy (window.get(), window.get() + block, block * sizeof (float));
        std::memcpy (window.get() + block, incoming.get(), block * sizeof (float));
        position = 0;
    }

private:
    const size_t slices;
    AlignedArray<float> incoming, accRe, accIm, output;
    size_t position = 0, newest = 0;
};

//==============================================================================
/** Partitions 0..K-1 of size B, with no latency: every call transforms the current,
    partly filled input block (the rest still zero) and adds H_0 times it to the sum
    of the older partitions, which is prepared once per completed block.
*/
class TwoStageFFTConvolver::HeadStage : private Partitions
{
public:
    HeadStage (size_t blockSize, const float* segment, size_t segmentLength)
        : Partitions (blockSize, (segmentLength + blockSize - 1) / blockSize, segment, segmentLength, 0),
          olderRe (stride), olderIm (stride), sumRe (stride), sumIm (stride)
    {
    }

    void reset() noexcept
    {
        clearInput();
        olderRe.clear();
        olderIm.clear();
        position = 0;
        current = 0;
    }

    /** Convolves n samples that do not cross a block boundary; writes (not adds) out. */
    void process (const float* in, float* out, size_t n) noexcept
    {
        std::memcpy (window.get() + block + position, in, n * sizeof (float));
        transformWindow (current);

        std::memcpy (sumRe.get(), olderRe.get(), bins * sizeof (float));
        std::memcpy (sumIm.get(), olderIm.get(), bins * sizeof (float));
        addProduct (sumRe.get(), sumIm.get(), 0, current);
        inverse (sumRe.get(), sumIm.get());
        std::memcpy (out, timeScratch.get() + block + position, n * sizeof (float));

        position += n;
        if (position < block)
            return;

        // The block is complete: its spectrum stays in the delay line as it is.
        std::memcpy (window.get(), window.get() + block, block * sizeof (float));
        std::fill (window.get() + block, window.get() + fftSize, 0.0f);
        position = 0;

        olderRe.clear();
        olderIm.clear();
        for (size_t k = 1; k < partitions; ++k)
            addProduct (olderRe.get(), olderIm.get(), k, (current + partitions + 1 - k) % partitions);   // X_{j+1-k}, X_j = current
        current = (current + 1) % partitions;
    }

private:
    AlignedArray<float> olderRe, olderIm, sumRe, sumIm;
    size_t position = 0, current = 0;
};

//==============================================================================
TwoStageFFTConvolver::TwoStageFFTConvolver() = default;
TwoStageFFTConvolver::~TwoStageFFTConvolver() = default;

void TwoStageFFTConvolver::clear() noexcept
{
    headStage.reset();
    tailStage.reset();
    farStage.reset();
    chunk.clear();
    irLength = headPosition = headBlock = 0;
}

bool TwoStageFFTConvolver::init (size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLen)
{
    clear();

    if (irLen == 0)
        return true;

    if (ir == nullptr)
        return false;

    try
    {
        const size_t head = nextPowerOfTwo (std::max<size_t> (headBlockSize, 1));
        const size_t tail = std::max (head, nextPowerOfTwo (std::max<size_t> (tailBlockSize, 1)));

        headBlock = head;
        chunk.assign (head, 0.0f);
        headStage = std::make_unique<HeadStage> (head, ir, std::min (irLen, tail));

        // A third, larger stage takes over from two of its blocks in: per sample it
        // touches far fewer partitions, which matters most when the caches are cold.
        const size_t far = std::max (tail, farBlockSize);
        const size_t tailEnd = irLen > 2 * far ? 2 * far : irLen;

        if (irLen > tail)
            tailStage = std::make_unique<UniformStage> (tail, head, ir, tailEnd);

        if (irLen > 2 * far)
            farStage = std::make_unique<DelayedStage> (far, head, ir, irLen);

        irLength = irLen;
        reset();
        return true;
    }
    catch (const std::bad_alloc&)
    {
        clear();
        return false;
    }
}

void TwoStageFFTConvolver::reset() noexcept
{
    headPosition = 0;

    if (headStage != nullptr)
        headStage->reset();

    if (tailStage != nullptr)
        tailStage->reset();

    if (farStage != nullptr)
        farStage->reset();
}

void TwoStageFFTConvolver::process (const float* in, float* out, size_t len) noexcept
{
    if (irLength == 0)
    {
        std::fill (out, out + len, 0.0f);
        return;
    }

    float* y = chunk.data();

    while (len > 0)
    {
        // Chunks never cross a head-block boundary, where the stages do their block work.
        const size_t n = std::min (len, headBlock - headPosition);

        headStage->process (in, y, n);

        if (tailStage != nullptr)
            tailStage->pushAndAdd (in, y, n);

        if (farStage != nullptr)
            farStage->pushAndAdd (in, y, n);

        std::memcpy (out, y, n * sizeof (float));

        headPosition += n;
        if (headPosition == headBlock)
        {
            headPosition = 0;
            if (tailStage != nullptr)
                tailStage->headBoundary (headBlock);

            if (farStage != nullptr)
                farStage->headBoundary (headBlock);
        }

        in += n;
        out += n;
        len -= n;
    }
}

} // namespace fftconvolver

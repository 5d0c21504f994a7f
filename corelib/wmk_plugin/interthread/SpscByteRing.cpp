#include "wmk_plugin/interthread/SpscByteRing.h"

#include <cassert>
#include <cstring>
#include <new>

namespace wmk
{

static constexpr std::align_val_t ringAlignment { 16 };

SpscByteRing::SpscByteRing (int capacityInBytes)
    : capacity (capacityInBytes)
{
    assert (capacityInBytes > 1);
    buffer = static_cast<char*> (::operator new[] (2 * (size_t) capacity, ringAlignment));

    // Touched here, so the audio thread's first writes do not fault fresh pages in.
    std::memset (buffer, 0, 2 * (size_t) capacity);
}

SpscByteRing::~SpscByteRing()
{
    ::operator delete[] (buffer, ringAlignment);
}

} // namespace wmk

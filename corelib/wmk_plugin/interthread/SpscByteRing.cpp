#include "wmk_plugin/interthread/SpscByteRing.h"

#include <cassert>
#include <new>

namespace wmk
{

static constexpr std::align_val_t ringAlignment { 16 };

SpscByteRing::SpscByteRing (int capacityInBytes)
    : capacity (capacityInBytes)
{
    assert (capacityInBytes > 1);
    buffer = static_cast<char*> (::operator new[] (2 * (size_t) capacity, ringAlignment));
}

SpscByteRing::~SpscByteRing()
{
    ::operator delete[] (buffer, ringAlignment);
}

} // namespace wmk

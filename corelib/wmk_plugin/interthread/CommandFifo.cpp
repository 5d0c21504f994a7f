/*
 * Reader-side loops that run each ready record's execute or discard.
 */
#include "wmk_plugin/interthread/CommandFifo.h"

namespace wmk
{

bool CommandFifo::drain() noexcept
{
    bool ranAny = false;

    while (auto* record = ring.readPointer())
    {
        const auto size = reinterpret_cast<const commandrecords::Header*> (record)->execute (record);
        // Frees exactly the size the record reports, since record sizes vary.
        ring.finishRead (size);
        ranAny = true;
    }

    return ranAny;
}

void CommandFifo::discardPending() noexcept
{
    while (auto* record = ring.readPointer())
        ring.finishRead (reinterpret_cast<const commandrecords::Header*> (record)->discard (record));
}

} // namespace wmk

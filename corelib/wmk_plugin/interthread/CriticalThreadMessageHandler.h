#pragma once

#include "wmk_core/messages/Msg.h"

namespace wmk
{

/** Receives messages on the audio thread, copied there by a CriticalThreadMessageRouter.

    handleCriticalThreadMessage runs at the start of an audio block: it must not
    allocate, lock or wait.
*/
class CriticalThreadMessageHandler
{
public:
    virtual ~CriticalThreadMessageHandler() = default;

    virtual void handleCriticalThreadMessage (const Msg&) {}
};

} // namespace wmk

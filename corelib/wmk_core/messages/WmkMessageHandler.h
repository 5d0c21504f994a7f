#pragma once

#include "wmk_core/messages/Msg.h"

namespace wmk
{

/** Receives messages from a MessageRouter on the message thread.

    The router does not own its handlers: a handler must remove itself from the router
    before it is destroyed.
*/
class WmkMessageHandler
{
public:
    virtual ~WmkMessageHandler() = default;

    /** Called synchronously by MessageRouter::send. Do not keep a reference to msg. */
    virtual void handleMessage (const Msg& msg) = 0;
};

} // namespace wmk

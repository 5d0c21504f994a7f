#pragma once

#include "wmk_core/messages/MessageRouter.h"
#include "wmk_plugin/interthread/CommandFifo.h"
#include "wmk_plugin/interthread/CriticalThreadMessageHandler.h"

#include <map>
#include <vector>

namespace wmk
{

/** Bridges the message router and the audio thread.

    Message thread to audio thread: subscribe() a CriticalThreadMessageHandler to an id;
    every message sent on the router with that id is copied into the audio-bound queue,
    once per subscribed handler, and reaches the handler when the audio thread drains it.

    Audio thread to message thread: postToMessageThread() queues a message that the
    message-bound queue's timer later sends on the router, in posting order.

    A full queue drops the message. Payloads for the audio thread must be numbers, void
    or objects that a collector frees: a record that dies on the audio thread must not
    free memory there.
*/
class CriticalThreadMessageRouter : public WmkMessageHandler
{
public:
    CriticalThreadMessageRouter (MessageRouter& router, CommandFifo& toAudioThread, CommandFifo& fromAudioThread);
    ~CriticalThreadMessageRouter() override;

    /** Message thread: delivers the id's messages to the handler on the audio thread. */
    void subscribe (int id, CriticalThreadMessageHandler* handler);

    /** Message thread: copies the message to the audio-bound queue for each handler of its id. */
    void handleMessage (const Msg& msg) override;

    /** Audio thread: queues the message for the router; false when the queue refused it. */
    bool postToMessageThread (const Msg& msg) noexcept;

private:
    MessageRouter& router;
    CommandFifo& toAudio;
    CommandFifo& toMessageThread;
    std::map<int, std::vector<CriticalThreadMessageHandler*>> handlersById;

    JUCE_DECLARE_NON_COPYABLE (CriticalThreadMessageRouter)
};

} // namespace wmk

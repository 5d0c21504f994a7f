#include "wmk_plugin/interthread/CriticalThreadMessageRouter.h"

namespace wmk
{

CriticalThreadMessageRouter::CriticalThreadMessageRouter (MessageRouter& r, CommandFifo& toAudioThread, CommandFifo& fromAudioThread)
    : router (r), toAudio (toAudioThread), toMessageThread (fromAudioThread)
{
}

CriticalThreadMessageRouter::~CriticalThreadMessageRouter()
{
    router.removeHandler (this);
    handlersById.clear();
}

void CriticalThreadMessageRouter::subscribe (int id, CriticalThreadMessageHandler* handler)
{
    auto& handlers = handlersById[id];

    // The bridge itself listens once per id; it fans out to every handler of the id.
    if (handlers.empty())
        router.subscribe (id, this);

    handlers.push_back (handler);
}

void CriticalThreadMessageRouter::handleMessage (const Msg& msg)
{
    // A String, array or memory block would be freed on the audio thread when its record dies.
    jassert (msg.payload.isVoid() || msg.payload.isUndefined() || msg.payload.isInt() || msg.payload.isInt64()
             || msg.payload.isBool() || msg.payload.isDouble() || msg.payload.isObject());

    const auto it = handlersById.find (msg.id);

    if (it == handlersById.end())
        return;

    for (auto* handler : it->second)
        toAudio.pushMessage<&CriticalThreadMessageHandler::handleCriticalThreadMessage> (*handler, msg);
}

bool CriticalThreadMessageRouter::postToMessageThread (const Msg& msg) noexcept
{
    return toMessageThread.pushMessage<&MessageRouter::send> (router, msg);
}

} // namespace wmk

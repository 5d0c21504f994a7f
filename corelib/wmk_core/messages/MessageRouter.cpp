/*
 * Maps message names to ids, assigned in first-ask order, and calls the handlers subscribed to an
 * id. The two name maps are filled together and never shrink. Subscribing and removing change only
 * handlersById.
 */
#include "wmk_core/messages/MessageRouter.h"
#include "wmk_core/messages/MessageThreadAccess.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace wmk
{

int MessageRouter::getIdFor (const juce::String& name)
{
    // emplace leaves a known name alone, so nextId grows only for new names: "a" gets 0, "b" gets
    // 1, and "a" again returns 0.
    const auto [it, inserted] = idsByName.emplace (name, nextId);

    if (inserted)
        namesById.emplace (nextId++, name);

    return it->second;
}

juce::String MessageRouter::getNameFor (int id) const
{
    const auto it = namesById.find (id);
    return it != namesById.end() ? it->second : juce::String();
}

std::vector<WmkMessageHandler*>& MessageRouter::getHandlersFor (int id)
{
    // operator[] creates the empty list that the proxy pushes onto; std::map nodes never move, so
    // the reference stays valid.
    return handlersById[id];
}

bool MessageRouter::hasHandlers (int id) const
{
    const auto it = handlersById.find (id);
    return it != handlersById.end() && ! it->second.empty();
}

void MessageRouter::subscribe (int id, WmkMessageHandler* handler)
{
    WMK_ASSERT_MESSAGE_THREAD_ACCESS();
    handlersById[id].push_back (handler);
}

void MessageRouter::removeHandler (WmkMessageHandler* handler)
{
    for (auto& [id, handlers] : handlersById)
        handlers.erase (std::remove (handlers.begin(), handlers.end(), handler), handlers.end());
}

void MessageRouter::removeAllHandlers()
{
    for (auto& [id, handlers] : handlersById)
        handlers.clear();
}

void MessageRouter::send (const Msg& msg)
{
    WMK_ASSERT_MESSAGE_THREAD_ACCESS();

    // A copy, so handlers can change the list while it is walked; each one is checked
    // against the live list first, so a handler removed meanwhile is never called.
    const auto snapshot = handlersById[msg.id];

    for (auto* handler : snapshot)
    {
        // Looked up again on each turn, because a handler may have unsubscribed itself or another;
        // a handler subscribed twice is called twice unless its first call removed it.
        const auto& live = handlersById[msg.id];

        if (std::find (live.begin(), live.end(), handler) != live.end())
            handler->handleMessage (msg);
    }
}

void MessageRouter::sendMessage (const juce::String& name)
{
    send ({ getIdFor (name), {} });
}

void notifyError (MessageRouter& router, const juce::String& text)
{
    router.send ({ router.getIdFor ("notify/error"), text });
}

void notifyNotice (MessageRouter& router, const juce::String& text)
{
    router.send ({ router.getIdFor ("notify/notice"), text });
}

} // namespace wmk

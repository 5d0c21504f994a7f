/*
 * Records each handler subscribed through it, so that removeAllHandlers removes only those from
 * the shared router.
 */
#include "wmk_core/messages/MessageRouterProxy.h"

#include <algorithm>

namespace wmk
{

void MessageRouterProxy::subscribe (int id, WmkMessageHandler* handler)
{
    // Once per handler is enough, because removeHandler drops all of its ids.
    if (std::find (subscribed.begin(), subscribed.end(), handler) == subscribed.end())
        subscribed.push_back (handler);

    router->getHandlersFor (id).push_back (handler);
}

void MessageRouterProxy::unsubscribe (WmkMessageHandler* handler)
{
    router->removeHandler (handler);
    subscribed.erase (std::remove (subscribed.begin(), subscribed.end(), handler), subscribed.end());
}

void MessageRouterProxy::removeAllHandlers()
{
    for (auto* handler : subscribed)
        router->removeHandler (handler);

    subscribed.clear();
}

} // namespace wmk

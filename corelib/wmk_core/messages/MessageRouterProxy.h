#pragma once

#include "wmk_core/messages/MessageRouter.h"

namespace wmk
{

/** Subscribes handlers on a router and remembers them, so that everything subscribed
    through it can be removed at once (an editor does this when it closes, leaving the
    processor's own subscriptions in place).

    Message thread only.
*/
class MessageRouterProxy
{
public:
    explicit MessageRouterProxy (MessageRouter& r) : router (&r) {}

    MessageRouter& getRouter() const noexcept      { return *router; }
    int getIdFor (const juce::String& name)        { return router->getIdFor (name); }
    bool hasHandlers (int id) const                { return router->hasHandlers (id); }

    /** Remembers the handler (once) and appends it to the id's list on the router. */
    void subscribe (int id, WmkMessageHandler* handler);

    /** Removes the handler from the router and forgets it, so a later removeAllHandlers
        cannot hit another handler that happens to live at the same address.
    */
    void unsubscribe (WmkMessageHandler* handler);

    /** Removes every remembered handler from the router, in order, and forgets them. */
    void removeAllHandlers();

private:
    MessageRouter* router;
    std::vector<WmkMessageHandler*> subscribed;

    JUCE_DECLARE_NON_COPYABLE (MessageRouterProxy)
};

} // namespace wmk

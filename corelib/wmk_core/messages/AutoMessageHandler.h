#pragma once

#include "wmk_core/messages/MessageRouterProxy.h"

#include <functional>
#include <type_traits>

namespace wmk
{

/** A handler that binds callbacks to message names and unsubscribes itself when it is
    destroyed. Components own one as a member and register their callbacks in their
    constructors.

    RouterType is MessageRouter (subscribe directly) or MessageRouterProxy (subscribe
    through an editor's proxy). Registering a name again replaces its callback but
    subscribes once more, so the latest callback then runs once per subscription.

    Message thread only.
*/
template <typename RouterType>
class AutoMessageHandler : public WmkMessageHandler
{
public:
    using Callback = std::function<void (const Msg&)>;

    explicit AutoMessageHandler (RouterType& r) : router (r) {}

    ~AutoMessageHandler() override
    {
        if constexpr (std::is_same_v<RouterType, MessageRouterProxy>)
            router.unsubscribe (this);
        else
            router.removeHandler (this);

        callbacks.clear();
    }

    /** Subscribes to the name and binds the callback to it. The description is not kept. */
    void addHandler (const juce::String& name, const juce::String& /*description*/, Callback callback)
    {
        addHandler (name, std::move (callback));
    }

    void addHandler (const juce::String& name, Callback callback)
    {
        bind (router.getIdFor (name), "**static**" + name, std::move (callback));
    }

    /** The same for an id that has no name (the preset saver's fixed id). */
    void addHandlerForId (int id, Callback callback)
    {
        bind (id, "**static**" + juce::String (id), std::move (callback));
    }

    /** Calls the callback of the first entry, in key order, bound to msg.id. */
    void handleMessage (const Msg& msg) override
    {
        for (const auto& [key, entry] : callbacks)
        {
            if (entry.id == msg.id)
            {
                // A copy: the callback may replace its own entry or destroy this handler.
                auto callback = entry.callback;
                callback (msg);
                return;
            }
        }
    }

private:
    struct Entry
    {
        Callback callback;
        int id;
    };

    void bind (int id, const juce::String& key, Callback callback)
    {
        router.subscribe (id, this);
        callbacks[key] = Entry { std::move (callback), id };
    }

    RouterType& router;
    std::map<juce::String, Entry> callbacks;

    JUCE_DECLARE_NON_COPYABLE (AutoMessageHandler)
};

} // namespace wmk

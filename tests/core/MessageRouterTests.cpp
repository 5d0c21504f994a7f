/*
 * Exercises MessageRouter, AutoMessageHandler and MessageRouterProxy on a single thread. The tests
 * cover how names map to ids, delivery in subscription order, and how subscriptions are removed.
 * They also cover changes made while a send is running and the cleanup that follows when handlers
 * or proxies are destroyed. LogHandler and logTo append "name:payload" entries to one shared Log,
 * so each test compares that vector with the deliveries it expects. AutoMessageHandler is tried
 * both directly on the router and through a proxy, the way a processor and an editor subscribe.
 */
#include "wmk_core/messages/AutoMessageHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace wmk;

namespace
{
    using Log = std::vector<std::string>;

    /** Logs "<name>:<payload>" for each message and runs an optional action afterwards. */
    struct LogHandler : WmkMessageHandler
    {
        // The log is held by reference and must outlive the handler.
        LogHandler (Log& l, std::string n) : log (l), name (std::move (n)) {}

        void handleMessage (const Msg& msg) override
        {
            log.push_back (name + ":" + msg.payload.toString().toStdString());
            // The action runs after the entry is logged, so lines from any nested send it makes
            // follow this handler's own line.
            if (onMessage)
                onMessage();
        }

        Log& log;
        std::string name;
        std::function<void()> onMessage;
    };

    auto logTo (Log& log, std::string name)
    {
        // The log is captured by reference and the name by copy, so the callback must not outlive
        // the log.
        return [&log, name] (const Msg& m) { log.push_back (name + ":" + m.payload.toString().toStdString()); };
    }
}

TEST (MessageRouter, NamesGetIdsInOrderOfFirstUse)
{
    MessageRouter router;
    EXPECT_EQ (router.getIdFor ("notify/error"), 0);
    EXPECT_EQ (router.getIdFor ("notify/notice"), 1);
    // A name seen before keeps its first id; new names take the next number, starting at 0.
    EXPECT_EQ (router.getIdFor ("notify/error"), 0);
    EXPECT_EQ (router.getNameFor (1), "notify/notice");

    // Unknown names and ids without subscribers are silent no-ops.
    router.sendMessage ("never/subscribed");
    router.send ({ 12345, "nobody" });
    // The unknown name gets id 2, the next one after the two names registered above.
    EXPECT_EQ (router.getIdFor ("never/subscribed"), 2);
}

TEST (MessageRouter, DeliversInSubscriptionOrderAndRemovesEverySubscription)
{
    MessageRouter router;
    Log log;
    LogHandler a (log, "A"), b (log, "B");
    const int id = router.getIdFor ("notify/x");

    router.subscribe (id, &a);
    router.subscribe (id, &b);
    // A second subscription of the same handler adds another entry, so a runs twice per send, in
    // subscription order.
    router.subscribe (id, &a);
    router.send ({ id, 1 });
    EXPECT_EQ (log, (Log { "A:1", "B:1", "A:1" }));

    log.clear();
    // One removeHandler call drops every entry for a, so only b is left.
    router.removeHandler (&a);
    router.removeHandler (&a);   // not subscribed any more: nothing happens
    router.send ({ id, 2 });
    EXPECT_EQ (log, (Log { "B:2" }));
}

TEST (MessageRouter, NoticesCarryTheirTextUnderTheirNames)
{
    MessageRouter router;
    Log log;
    AutoMessageHandler<MessageRouter> handler (router);
    handler.addHandler ("notify/error", logTo (log, "error"));
    handler.addHandler ("notify/notice", "shown as a notice", logTo (log, "notice"));

    // The helpers send their text as the payload under notify/error and notify/notice, as the log
    // lines show.
    notifyError (router, "disk full");
    notifyNotice (router, "saved");
    EXPECT_EQ (log, (Log { "error:disk full", "notice:saved" }));
}

TEST (MessageRouter, HandlersMayChangeSubscriptionsDuringASend)
{
    MessageRouter router;
    Log log;
    LogHandler first (log, "first"), second (log, "second"), third (log, "third"), late (log, "late");
    const int id = router.getIdFor ("notify/x");

    for (auto* h : { &first, &second, &third })
        router.subscribe (id, h);

    // The second removes itself and the third, and subscribes a newcomer, then sends again.
    bool nestedDone = false;
    second.onMessage = [&]
    {
        // std::exchange sets the flag and returns its old value, so only the first call runs the
        // body.
        if (std::exchange (nestedDone, true))
            return;
        router.removeHandler (&second);
        router.removeHandler (&third);
        router.subscribe (id, &late);
        router.send ({ id, "nested" });
    };

    router.send ({ id, "outer" });
    // The outer send skips third, which was removed during it, and does not reach late, which was
    // added during it; the nested send sees the new list.
    EXPECT_EQ (log, (Log { "first:outer", "second:outer", "first:nested", "late:nested" }));

    log.clear();
    router.send ({ id, "next" });
    EXPECT_EQ (log, (Log { "first:next", "late:next" }));
}

TEST (AutoMessageHandler, ReplacedCallbackRunsOncePerSubscriptionUntilDestroyed)
{
    MessageRouter router;
    Log log;
    const int id = router.getIdFor ("notify/x");
    {
        AutoMessageHandler<MessageRouter> handler (router);
        handler.addHandler ("notify/x", logTo (log, "f1"));
        handler.addHandler ("notify/x", logTo (log, "f2"));
        router.send ({ id, 1 });
        // The second addHandler replaces the callback but keeps adding subscriptions, so f2 runs
        // once for each of the two.
        EXPECT_EQ (log, (Log { "f2:1", "f2:1" }));
    }

    log.clear();
    router.send ({ id, 2 });
    EXPECT_TRUE (log.empty());
    // The destructor removed both subscriptions, so the id has an empty handler list.
    EXPECT_TRUE (router.getHandlersFor (id).empty());
}

TEST (AutoMessageHandler, FixedPresetSaverIdReachesOnlyItsCallback)
{
    MessageRouter router;
    Log log;
    AutoMessageHandler<MessageRouter> saver (router), other (router);
    saver.addHandlerForId (savePresetMessageId, logTo (log, "saver"));
    other.addHandler ("notify/refresh_presets", logTo (log, "other"));

    // The raw id 8000 reaches only the callback registered by id; the handler registered by name
    // gets nothing.
    router.send ({ 8000, "plugin_presets" });
    EXPECT_EQ (log, (Log { "saver:plugin_presets" }));
}

TEST (AutoMessageHandler, CallbackMayDestroyItsOwnHandler)
{
    MessageRouter router;
    Log log;
    auto handler = std::make_unique<AutoMessageHandler<MessageRouter>> (router);
    // The callback destroys its own handler during delivery, so the second send finds no
    // subscriber and the log holds one entry.
    handler->addHandler ("notify/x", [&] (const Msg&) { log.push_back ("ran"); handler.reset(); });

    router.sendMessage ("notify/x");
    router.sendMessage ("notify/x");
    EXPECT_EQ (log, (Log { "ran" }));
}

TEST (MessageRouterProxy, ClosingAnEditorRemovesOnlyItsSubscriptions)
{
    MessageRouter router;
    Log log;
    AutoMessageHandler<MessageRouter> processorHandler (router);
    processorHandler.addHandler ("notify/x", logTo (log, "P"));
    const int id = router.getIdFor ("notify/x");

    {
        MessageRouterProxy editorProxy (router);
        {
            AutoMessageHandler<MessageRouterProxy> c1 (editorProxy), c2 (editorProxy);
            c1.addHandler ("notify/x", logTo (log, "C1"));
            c2.addHandler ("notify/x", logTo (log, "C2"));
            router.send ({ id, 1 });
        }
        // c1 and c2 are already gone, so this also checks that removing them did not disturb the
        // processor's own subscription.
        editorProxy.removeAllHandlers();
    }
    router.send ({ id, 2 });

    MessageRouterProxy reopened (router);
    AutoMessageHandler<MessageRouterProxy> c3 (reopened);
    c3.addHandler ("notify/x", logTo (log, "C3"));
    router.send ({ id, 3 });

    // After the first proxy closes, only P gets message 2, and a new proxy on the same router
    // subscribes normally.
    EXPECT_EQ (log, (Log { "P:1", "C1:1", "C2:1", "P:2", "P:3", "C3:3" }));
}

TEST (MessageRouterProxy, ForgetsADestroyedHandlerSoItsAddressCanBeReused)
{
    MessageRouter router;
    MessageRouterProxy proxy (router);
    Log log;
    const int id = router.getIdFor ("notify/x");

    // Both handler kinds are built in one piece of storage, as a reused allocation would be.
    alignas (std::max_align_t) unsigned char storage[std::max (sizeof (AutoMessageHandler<MessageRouterProxy>),
                                                               sizeof (AutoMessageHandler<MessageRouter>))];

    auto* viaProxy = new (storage) AutoMessageHandler<MessageRouterProxy> (proxy);
    viaProxy->addHandler ("notify/x", logTo (log, "old"));
    viaProxy->~AutoMessageHandler();

    auto* direct = new (storage) AutoMessageHandler<MessageRouter> (router);
    direct->addHandler ("notify/x", logTo (log, "new"));
    // The two handlers share one address, which is what makes the following check meaningful.
    ASSERT_EQ (static_cast<WmkMessageHandler*> (direct), static_cast<WmkMessageHandler*> (viaProxy));

    // The proxy forgot the destroyed handler, so this call leaves the direct subscription at the
    // reused address in place.
    proxy.removeAllHandlers();
    router.send ({ id, 1 });
    EXPECT_EQ (log, (Log { "new:1" }));
    direct->~AutoMessageHandler();
}

TEST (MessageRouterProxy, HasHandlersFollowsSubscriptionsOnRouterAndProxy)
{
    MessageRouter router;
    MessageRouterProxy proxy (router);
    const int id = router.getIdFor ("notify/tour_ended");

    // A send or a list lookup leaves an empty entry behind; that is not a handler.
    router.send ({ id, {} });
    router.getHandlersFor (id);
    // hasHandlers counts subscribers rather than entries, so an id that was only sent or looked up
    // reports none.
    EXPECT_FALSE (router.hasHandlers (id));
    EXPECT_FALSE (proxy.hasHandlers (id));
    // An id never registered also reports no handlers.
    EXPECT_FALSE (proxy.hasHandlers (4242));

    {
        AutoMessageHandler<MessageRouterProxy> viaProxy (proxy);
        viaProxy.addHandler ("notify/tour_ended", [] (const Msg&) {});
        EXPECT_TRUE (router.hasHandlers (id));
        EXPECT_TRUE (proxy.hasHandlers (id));
        EXPECT_FALSE (proxy.hasHandlers (router.getIdFor ("notify/other")));
    }
    EXPECT_FALSE (proxy.hasHandlers (id));

    AutoMessageHandler<MessageRouter> direct (router);
    direct.addHandler ("notify/tour_ended", [] (const Msg&) {});
    // The proxy also reports subscriptions made directly on the router, not only its own.
    EXPECT_TRUE (proxy.hasHandlers (id));
    // Removing all handlers from the router clears the direct subscription too, so the proxy then
    // sees none.
    router.removeAllHandlers();
    EXPECT_FALSE (proxy.hasHandlers (id));
}

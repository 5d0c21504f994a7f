#pragma once

#include "wmk_core/messages/WmkMessageHandler.h"

#include <map>
#include <vector>

namespace wmk
{

/** The one id that is fixed by number and never registered by name: it asks the
    preset saver to open. Its payload is the instance tag of the target to save.
*/
constexpr int savePresetMessageId = 8000;

//==============================================================================
/** Delivers messages of one plug-in instance to the handlers subscribed to their id.

    Message names map to ids the first time they are asked for; the same name keeps its
    id for the router's lifetime (ids are never stored elsewhere). send() calls the id's
    handlers synchronously, in subscription order; an id without handlers is a no-op.

    Message thread only, no lock. Handlers may subscribe or unsubscribe (themselves or
    others) and send again from inside a delivery: a handler removed during a delivery
    is not called afterwards, one added during it is first called by the next send.
*/
class MessageRouter
{
public:
    MessageRouter() = default;

    /** The name's id; an unknown name gets the next free id. */
    int getIdFor (const juce::String& name);

    /** The name registered for an id, or an empty string. */
    juce::String getNameFor (int id) const;

    /** The id's handler list (created empty if needed), in subscription order. */
    std::vector<WmkMessageHandler*>& getHandlersFor (int id);

    /** True when at least one handler is subscribed to the id; creates no entry. */
    bool hasHandlers (int id) const;

    /** Appends the handler to the id's list; subscribing twice means two deliveries. */
    void subscribe (int id, WmkMessageHandler* handler);

    /** Removes every subscription of the handler; the others keep their order. */
    void removeHandler (WmkMessageHandler* handler);

    /** Empties every handler list (the processor does this first when it shuts down). */
    void removeAllHandlers();

    /** Calls handleMessage on every handler subscribed to msg.id. */
    void send (const Msg& msg);

    /** send() of the name's id with a void payload. */
    void sendMessage (const juce::String& name);

private:
    int nextId = 0;
    std::map<juce::String, int> idsByName;
    std::map<int, juce::String> namesById;
    std::map<int, std::vector<WmkMessageHandler*>> handlersById;

    JUCE_DECLARE_NON_COPYABLE (MessageRouter)
};

/** Sends the text as "notify/error"; the error message manager shows it. */
void notifyError (MessageRouter& router, const juce::String& text);

/** Sends the text as "notify/notice". */
void notifyNotice (MessageRouter& router, const juce::String& text);

} // namespace wmk

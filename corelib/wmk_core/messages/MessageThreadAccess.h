#pragma once

#include <juce_events/juce_events.h>

#include <memory>

namespace wmk
{

/** True on the message thread and on a thread that holds the message-manager lock:
    the threads that may touch message-thread-only objects (JUCE's own rule).
    Counts every false answer, so tests of optimised builds see what an assertion
    would have caught.
*/
bool checkMessageThreadAccess() noexcept;

/** How many checks in this process answered false. */
int getMessageThreadAccessFailures() noexcept;

/** Gives the calling thread message-thread access while it lives: nothing on the
    message thread, otherwise the message-manager lock. A plug-in host may build and
    destroy the processor on its own thread while the wrapper's message thread runs
    the plug-in's timers.
*/
class ScopedMessageThreadAccess
{
public:
    ScopedMessageThreadAccess();
    ~ScopedMessageThreadAccess();

private:
    std::unique_ptr<juce::MessageManagerLock> lock;

    JUCE_DECLARE_NON_COPYABLE (ScopedMessageThreadAccess)
};

} // namespace wmk

/** Asserts (and counts) that this thread may touch message-thread-only objects. */
#define WMK_ASSERT_MESSAGE_THREAD_ACCESS() \
    do { if (! wmk::checkMessageThreadAccess()) jassertfalse; } while (false)

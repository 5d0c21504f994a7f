/*
 * Counts failed access checks in a process-wide atomic and grants access by taking the
 * MessageManagerLock only when the caller lacks it.
 */
#include "wmk_core/messages/MessageThreadAccess.h"

#include <atomic>

namespace wmk
{

namespace
{
    std::atomic<int> accessFailures { 0 };
}

bool checkMessageThreadAccess() noexcept
{
    if (juce::MessageManager::existsAndIsLockedByCurrentThread())
        return true;

    // Relaxed order is enough here, because only the count is read and no other data is published
    // with it.
    accessFailures.fetch_add (1, std::memory_order_relaxed);
    return false;
}

int getMessageThreadAccessFailures() noexcept
{
    return accessFailures.load (std::memory_order_relaxed);
}

ScopedMessageThreadAccess::ScopedMessageThreadAccess()
{
    // Without a message manager there is no message thread to keep out.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
         && ! juce::MessageManager::existsAndIsLockedByCurrentThread())
        lock = std::make_unique<juce::MessageManagerLock>();
}

ScopedMessageThreadAccess::~ScopedMessageThreadAccess() = default;

} // namespace wmk

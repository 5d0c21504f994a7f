/*
 * Keeps objects that several threads share alive until only the collector refers to them, then
 * deletes them from a timer on the message thread. Each object's constructor registers it, and
 * registering adds one reference. Every 150 ms collectOnce() drops the objects whose count is back
 * to one. The spin lock guards only the list, so objects may register from any thread.
 */
#include "wmk_core/objects/garbage_collector.h"

namespace wmk
{

GarbageCollectedObject::GarbageCollectedObject()
{
    auto* collector = GarbageCollector::getInstance();
    // Without a collector the object is never registered, so it lives on its other references
    // alone and its last release deletes it, wherever that happens.
    jassert (collector != nullptr);   // only null while the collector itself is being built

    if (collector != nullptr)
        collector->add (this);
}

GarbageCollectedObject::GarbageCollectedObject (GarbageCollector& collector)
{
    collector.add (this);
}

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (GarbageCollector)

GarbageCollector::GarbageCollector()
{
    startTimer (passIntervalMs);
}

GarbageCollector::~GarbageCollector()
{
    clearSingletonInstance();
    stopTimer();

    // Deleting objects in one pass can run destructors that release or register others, so passes
    // repeat until the list is empty or the limit is reached.
    for (int pass = 0; pass < maxPassesAtShutdown && size() > 0; ++pass)
        collectOnce();

    // Whatever is still referenced elsewhere is left to its other holders.
    const juce::SpinLock::ScopedLockType sl (lock);
    objects.clear();
}

void GarbageCollector::add (GarbageCollectedObject* object)
{
    if (object == nullptr)
        return;

    object->incReferenceCount();
    const juce::SpinLock::ScopedLockType sl (lock);
    objects.add (object);
}

void GarbageCollector::collectOnce()
{
    juce::Array<GarbageCollectedObject*> unused;

    {
        const juce::SpinLock::ScopedLockType sl (lock);

        // Walking from the end lets remove(i) run without skipping the element that would move
        // into slot i.
        for (int i = objects.size(); --i >= 0;)
        {
            auto* object = objects.getUnchecked (i);

            // A count of one is the collector's own reference. An object held by one user has
            // count 2 and survives this pass; once that user releases it, the next pass deletes
            // it.
            if (object->getReferenceCount() == 1)
            {
                unused.add (object);
                objects.remove (i);
            }
        }
    }

    // Deleted outside the lock: a destructor may create and register further objects.
    for (auto* object : unused)
        object->decReferenceCount();
}

int GarbageCollector::size() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return objects.size();
}

void GarbageCollector::timerCallback()
{
    collectOnce();
}

} // namespace wmk

#pragma once

#include <juce_events/juce_events.h>

namespace wmk
{

class GarbageCollector;

/** An object that another thread (the audio thread) may hold and release, but that
    must only ever be deleted on the message thread.

    The constructor hands one reference to the process-wide collector, which deletes
    the object on the message thread once it holds the only reference left. So a
    release anywhere else can never be the last one.
*/
class GarbageCollectedObject : public juce::ReferenceCountedObject
{
public:
    ~GarbageCollectedObject() override = default;

protected:
    /** Registers with the process-wide collector. */
    GarbageCollectedObject();

    /** Registers with the given collector instead (a collector owned by a test). */
    explicit GarbageCollectedObject (GarbageCollector& collector);
};

//==============================================================================
/** Deletes garbage-collected objects on the message thread once nothing but the
    collector refers to them; a pass runs every 150 ms.

    add() is safe from any thread (a spin lock guards the list). At shutdown it
    makes at most 100 passes and then abandons the objects still referenced
    elsewhere rather than deleting them under their users.
*/
class GarbageCollector : private juce::DeletedAtShutdown,
                         private juce::Timer
{
public:
    static constexpr int passIntervalMs = 150;
    static constexpr int maxPassesAtShutdown = 100;

    /** A collector with its own list and timer; getInstance() gives the process's. */
    GarbageCollector();
    ~GarbageCollector() override;

    /** Takes one reference to the object and keeps it until it is the last one. */
    void add (GarbageCollectedObject* object);

    /** Releases, and so deletes, every object only this collector still refers to.
        Message thread. */
    void collectOnce();

    /** The number of objects held. */
    int size() const;

    void timerCallback() override;

    JUCE_DECLARE_SINGLETON (GarbageCollector, false)

private:
    mutable juce::SpinLock lock;
    juce::Array<GarbageCollectedObject*> objects;

    JUCE_DECLARE_NON_COPYABLE (GarbageCollector)
};

} // namespace wmk

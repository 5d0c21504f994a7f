#pragma once

#include "wmk_core/messages/Msg.h"
#include "wmk_plugin/interthread/SpscByteRing.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <new>
#include <utility>

namespace wmk
{

namespace commandrecords
{
    /** Every record starts with these: execute runs the action and destroys the
        payload, discard only destroys the payload. Both return the record's size.
    */
    struct Header
    {
        int (*execute) (void*) noexcept;
        int (*discard) (void*) noexcept;
    };

    template <typename Record>
    struct Ops
    {
        static int execute (void* p) noexcept
        {
            auto* r = static_cast<Record*> (p);
            r->run();
            r->~Record();
            return (int) sizeof (Record);
        }

        static int discard (void* p) noexcept
        {
            static_cast<Record*> (p)->~Record();
            return (int) sizeof (Record);
        }

        static constexpr Header header { &execute, &discard };
    };

    /** Calls Method (target, message). */
    template <auto Method, typename Target>
    struct alignas (8) Message
    {
        Header header;
        Msg msg;
        Target* target;

        void run() noexcept  { std::invoke (Method, *target, std::as_const (msg)); }
    };

    /** Calls Method (target, copyNode, name, value): one property change of a state copy. */
    template <auto Method, typename Target>
    struct alignas (8) PropertyChange
    {
        Header header;
        juce::var value;
        juce::Identifier name;
        juce::ValueTree copyNode;
        Target* target;

        void run() noexcept  { std::invoke (Method, *target, copyNode, std::as_const (name), std::as_const (value)); }
    };

    /** Calls Method (target, newState) with a counted reference to a complete state copy. */
    template <auto Method, typename Target, typename CountedRef>
    struct alignas (8) Swap
    {
        Header header;
        CountedRef newState;
        Target* target;

        void run() noexcept  { std::invoke (Method, *target, newState); }
    };

    /** Calls Method (target, tree): applies a restored state. */
    template <auto Method, typename Target>
    struct alignas (8) StateApply
    {
        Header header;
        juce::ValueTree tree;
        Target* target;

        void run() noexcept  { std::invoke (Method, *target, tree); }
    };

    // Only used to measure the record kinds: sizes do not depend on the action or target.
    struct Probe
    {
        void message (const Msg&) {}
        void property (juce::ValueTree&, const juce::Identifier&, const juce::var&) {}
        void swap (juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject>&) {}
        void apply (juce::ValueTree&) {}
    };
} // namespace commandrecords

//==============================================================================
/** A single-writer, single-reader queue of variable-size records, each carrying the
    function that executes it (the four kinds below).

    Exactly one thread pushes and one thread drains (see SpscByteRing). Pushing copies
    the payload into the ring (a var or ValueTree copy only adds a reference) and never
    allocates, locks or waits; a full or invalid queue refuses the record and the
    caller's payload stays with the caller.

    Actions are compile-time parameters (a member-function or function pointer invoked
    on the target), so a record holds only its payload and its target.

    Pending records are never freed without destroying their payloads: the destructor
    and discardPending() run each record's discard, not its action.
*/
class CommandFifo
{
public:
    explicit CommandFifo (int capacityInBytes) : ring (capacityInBytes) {}
    ~CommandFifo()  { discardPending(); }

    CommandFifo (const CommandFifo&) = delete;
    CommandFifo& operator= (const CommandFifo&) = delete;

    //==============================================================================
    /** Record sizes in bytes, from the record types themselves. */
    static constexpr int messageRecordSize        = (int) sizeof (commandrecords::Message<&commandrecords::Probe::message, commandrecords::Probe>);
    static constexpr int propertyChangeRecordSize = (int) sizeof (commandrecords::PropertyChange<&commandrecords::Probe::property, commandrecords::Probe>);
    static constexpr int swapRecordSize           = (int) sizeof (commandrecords::Swap<&commandrecords::Probe::swap, commandrecords::Probe,
                                                                                     juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject>>);
    static constexpr int stateApplyRecordSize     = (int) sizeof (commandrecords::StateApply<&commandrecords::Probe::apply, commandrecords::Probe>);

    //==============================================================================
    /** Writer: queues Method (target, msg). Method takes (Target&, const Msg&). */
    template <auto Method, typename Target>
    bool pushMessage (Target& target, const Msg& msg) noexcept
    {
        using R = commandrecords::Message<Method, Target>;
        return emplace<R> (msg, &target);
    }

    /** Writer: queues Method (target, copyNode, name, value). Method takes
        (Target&, juce::ValueTree&, const juce::Identifier&, const juce::var&).
    */
    template <auto Method, typename Target>
    bool pushPropertyChange (Target& target, const juce::ValueTree& copyNode,
                             const juce::Identifier& name, const juce::var& value) noexcept
    {
        using R = commandrecords::PropertyChange<Method, Target>;
        return emplace<R> (value, name, copyNode, &target);
    }

    /** Writer: queues Method (target, newState). Method takes (Target&, CountedRef&);
        CountedRef is a counted reference such as juce::ReferenceCountedObjectPtr.
    */
    template <auto Method, typename Target, typename CountedRef>
    bool pushSwap (Target& target, const CountedRef& newState) noexcept
    {
        using R = commandrecords::Swap<Method, Target, CountedRef>;
        return emplace<R> (newState, &target);
    }

    /** Writer: queues Method (target, tree). Method takes (Target&, juce::ValueTree&). */
    template <auto Method, typename Target>
    bool pushStateApply (Target& target, const juce::ValueTree& tree) noexcept
    {
        using R = commandrecords::StateApply<Method, Target>;
        return emplace<R> (tree, &target);
    }

    //==============================================================================
    /** Reader: executes records until none is ready, including records pushed while
        it runs. Returns whether anything ran.
    */
    bool drain() noexcept;

    /** Destroys every pending record's payload without running its action. Only for
        the owner at shutdown, when no other thread uses the queue.
    */
    void discardPending() noexcept;

    /** Writers refuse to push while this is false; the owner clears it at shutdown. */
    void setValid (bool shouldBeValid) noexcept  { valid.store (shouldBeValid, std::memory_order_release); }
    bool isValid() const noexcept                { return valid.load (std::memory_order_acquire); }

    int getCapacity() const noexcept   { return ring.getCapacity(); }
    int getNumReady() const noexcept   { return ring.getNumReady(); }
    int getFreeSpace() const noexcept  { return ring.getFreeSpace(); }
    int getReadIndex() const noexcept  { return ring.getReadIndex(); }
    int getWriteIndex() const noexcept { return ring.getWriteIndex(); }

private:
    template <typename Record, typename... Payload>
    bool emplace (Payload&&... payload) noexcept
    {
        if (! isValid())
            return false;

        auto* slot = ring.prepareWrite ((int) sizeof (Record));

        if (slot == nullptr)
            return false;

        new (slot) Record { commandrecords::Ops<Record>::header, std::forward<Payload> (payload)... };
        ring.finishWrite ((int) sizeof (Record));
        return true;
    }

    SpscByteRing ring;
    std::atomic<bool> valid { true };
};

} // namespace wmk

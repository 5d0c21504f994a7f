/*
 * Replaces getaddrinfo for the whole process. Names ending in ".hang.test" are held on a condition
 * variable while a HangingNameLookup scope is armed, and then fail with EAI_AGAIN. Every other
 * name goes on to the next definition, found with dlsym(RTLD_NEXT). The scope's constructor arms
 * the shared state and zeroes the start count, and its destructor disarms it and wakes every held
 * lookup. started() and held() read the counters under the same mutex that the lookups take.
 */
#include "support/HangingNameLookup.h"

#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>

namespace
{
    // Shared by the override and the scope. Every field is read and written only with lock held.
    struct State
    {
        std::mutex lock;
        std::condition_variable released;
        bool armed = false;
        int started = 0;
        int held = 0;
    };

    // Never destroyed: a lookup may still be leaving while the program exits.
    State& state()
    {
        static auto* s = new State();
        return *s;
    }

    bool isHangingName (const char* node)
    {
        static constexpr char suffix[] = ".hang.test";
        if (node == nullptr)
            return false;
        // The comparison ignores case and needs at least the whole suffix: "Station.HANG.test" and
        // ".hang.test" itself match, "hang.test" does not.
        const auto length = std::strlen (node), suffixLength = sizeof (suffix) - 1;
        return length >= suffixLength && strcasecmp (node + length - suffixLength, suffix) == 0;
    }

    using GetAddrInfo = int (*) (const char*, const char*, const addrinfo*, addrinfo**);
}

extern "C" int getaddrinfo (const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    if (isHangingName (node))
    {
        auto& s = state();
        std::unique_lock<std::mutex> l (s.lock);
        if (s.armed)
        {
            ++s.started;
            ++s.held;
            // The predicate makes a spurious wake-up wait again, so a lookup leaves only once the
            // scope has disarmed.
            s.released.wait (l, [&] { return ! s.armed; });
            --s.held;
        }
        return EAI_AGAIN;
    }

    // A function-local static, so the next getaddrinfo is looked up once, with thread-safe
    // initialization.
    static const auto next = reinterpret_cast<GetAddrInfo> (dlsym (RTLD_NEXT, "getaddrinfo"));
    return next (node, service, hints, result);
}

namespace kelvotest
{

HangingNameLookup::HangingNameLookup()
{
    auto& s = state();
    const std::lock_guard<std::mutex> l (s.lock);
    s.armed = true;
    // held is left alone: lookups released by an earlier scope may still be decrementing it on
    // their way out.
    s.started = 0;
}

HangingNameLookup::~HangingNameLookup()
{
    auto& s = state();
    {
        const std::lock_guard<std::mutex> l (s.lock);
        s.armed = false;
    }
    // Notified after the lock is released, so woken lookups can take it at once.
    s.released.notify_all();
}

int HangingNameLookup::started()
{
    auto& s = state();
    const std::lock_guard<std::mutex> l (s.lock);
    return s.started;
}

int HangingNameLookup::held()
{
    auto& s = state();
    const std::lock_guard<std::mutex> l (s.lock);
    return s.held;
}

} // namespace kelvotest

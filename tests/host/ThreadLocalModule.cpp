// A module loaded at run time with thread-locals of its own, as the plug-in binaries
// have: each thread's copy is a block that the C library allocates on its first use.

namespace
{
    thread_local char used = 0;
    thread_local void* held = nullptr;
}

/** Where the calling thread's block starts. */
extern "C" __attribute__ ((visibility ("default"))) const void* kelvoTouchThreadLocal()
{
    used = 1;
    return reinterpret_cast<const char*> (&used) < reinterpret_cast<const char*> (&held) ? static_cast<const void*> (&used) : &held;
}

/** Keeps a pointer in the calling thread's block only; gives back the one kept before. */
extern "C" __attribute__ ((visibility ("default"))) void* kelvoHoldInThreadLocal (void* pointer)
{
    auto* before = held;
    held = pointer;
    return before;
}

/** Where the calling thread's kept pointer lives, for changing it from another thread. */
extern "C" __attribute__ ((visibility ("default"))) void** kelvoThreadLocalSlot()
{
    return &held;
}

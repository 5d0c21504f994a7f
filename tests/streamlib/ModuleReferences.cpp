// The program's dlopen and dlclose come before the C library's; they count, per module,
// the references taken and given back, and pass each call on.

#include "ModuleReferences.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace
{
    using OpenFunction = void* (const char*, int);
    using CloseFunction = int (void*);

    OpenFunction* realOpen()    { static auto* const f = reinterpret_cast<OpenFunction*> (dlsym (RTLD_NEXT, "dlopen")); return f; }
    CloseFunction* realClose()  { static auto* const f = reinterpret_cast<CloseFunction*> (dlsym (RTLD_NEXT, "dlclose")); return f; }

    struct References
    {
        std::mutex lock;
        std::map<void*, int> count;

        static References& get()  { static References r; return r; }

        void add (void* handle, int n)
        {
            const std::lock_guard<std::mutex> l (lock);
            count[handle] += n;
        }
    };
}

extern "C" void* dlopen (const char* file, int mode) noexcept
{
    void* handle = realOpen() (file, mode);
    if (handle != nullptr)
        References::get().add (handle, 1);
    return handle;
}

extern "C" int dlclose (void* handle) noexcept
{
    References::get().add (handle, -1);
    return realClose() (handle);
}

int kelvotest::moduleReferences (const std::string& path)
{
    // Asked of the C library itself, so that the question is not counted.
    void* handle = realOpen() (path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return 0;
    realClose() (handle);

    auto& r = References::get();
    const std::lock_guard<std::mutex> l (r.lock);
    return r.count[handle];
}

// The leak check that the host cases ask for, in a process holding modules with
// thread-locals of their own that were loaded at run time, as the plug-in binaries are.

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

#include <dlfcn.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    /** The test module, loaded as the host loads a plug-in. */
    struct ThreadLocalModule
    {
        ThreadLocalModule()
            : handle (dlopen (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                  .getSiblingFile ("libhost_thread_local_module.so").getFullPathName().toRawUTF8(),
                              RTLD_NOW | RTLD_LOCAL))
        {
        }

        template <typename Function>
        Function* find (const char* name) const  { return handle != nullptr ? reinterpret_cast<Function*> (dlsym (handle, name)) : nullptr; }

        void* handle;
        const void* (*const touch)() = find<const void*()> ("kelvoTouchThreadLocal");
        void* (*const hold) (void*) = find<void* (void*)> ("kelvoHoldInThreadLocal");
        void** (*const slot)() = find<void**()> ("kelvoThreadLocalSlot");
    };

    /** A thread that runs its start, then stays alive (its thread-locals with it) until
        it is destroyed, when it runs its end. */
    class WaitingThread
    {
    public:
        WaitingThread (std::function<bool()> start, std::function<void()> end)
            : thread ([this, start, end]
              {
                  const bool ok = start();
                  std::unique_lock<std::mutex> l (lock);
                  state = ok ? State::ready : State::failed;
                  changed.notify_all();
                  changed.wait (l, [this] { return state == State::released; });
                  l.unlock();
                  end();
              })
        {
        }

        ~WaitingThread()
        {
            {
                const std::lock_guard<std::mutex> l (lock);
                state = State::released;
                changed.notify_all();
            }
            thread.join();
        }

        /** Whether the start went as meant. */
        bool isReady()
        {
            std::unique_lock<std::mutex> l (lock);
            changed.wait (l, [this] { return state != State::starting; });
            return state == State::ready;
        }

    private:
        enum class State { starting, ready, failed, released };
        std::mutex lock;
        std::condition_variable changed;
        State state = State::starting;
        std::thread thread;
    };
}

// The sanitizer finds the extent of a thread's block of a module's thread-locals by
// guessing the C library's layout, and takes a block 16 bytes into a page for an older
// layout: it reads a range from its own bookkeeping in front of the block, and the check
// dies scanning it. Where a block falls depends on everything the process allocated
// before, the environment included, so here one is put there on purpose: the allocator
// hands a fresh thread its small blocks in address order, so the thread takes one-byte
// blocks until the next would start there, then uses the thread-local.
TEST (LeakCheck, SurvivesAThreadLocalBlockSixteenBytesIntoAPage)
{
    const ThreadLocalModule module;
    ASSERT_NE (module.touch, nullptr) << dlerror();

    bool placed = false;
    for (int attempt = 0; attempt < 20 && ! placed; ++attempt)
    {
        std::vector<void*> blocks;
        WaitingThread thread ([&]
        {
            blocks.reserve (100000);
            std::uintptr_t previous = 0;
            while (blocks.size() < blocks.capacity())
            {
                blocks.push_back (std::malloc (1));
                const auto at = reinterpret_cast<std::uintptr_t> (blocks.back());
                const auto next = at + (at - previous);
                previous = at;
                if (blocks.size() > 1 && next % 4096 == 16)
                    break;
            }
            return reinterpret_cast<std::uintptr_t> (module.touch()) % 4096 == 16;
        }, [&] { for (auto* b : blocks) std::free (b); });

        placed = thread.isReady();
        if (placed)
            EXPECT_EQ (__lsan_do_recoverable_leak_check(), 0) << "leaks reported (above)";
    }
    ASSERT_TRUE (placed) << "no thread's block landed where the check would misread it";
}

// Whatever way the check finds those blocks, it still follows what they point to, and
// still reports memory that nothing points to. The same block is checked held and then
// hidden in the thread-local itself, so that its staying unreported while held is known
// to come from the thread-local, not from some other copy of its address.
TEST (LeakCheck, FollowsThreadLocalsOfLoadedModulesAndReportsWhatNothingHolds)
{
    const ThreadLocalModule module;
    ASSERT_NE (module.hold, nullptr) << dlerror();
    ASSERT_NE (module.slot, nullptr) << dlerror();

    void** slot = nullptr;
    WaitingThread holder ([&] { module.hold (std::malloc (104)); slot = module.slot(); return true; },
                          [&] { std::free (module.hold (nullptr)); });
    ASSERT_TRUE (holder.isReady());
    EXPECT_EQ (__lsan_do_recoverable_leak_check(), 0) << "memory held by a module's thread-local reported (above)";

    // Hidden and shown again on threads that have ended, so that no register or stack
    // keeps the address meanwhile; shown again so that later checks stay clean.
    constexpr std::uintptr_t mask = 0xa5a5a5a5a5a5a5a5u;
    const auto flip = [slot]
    {
        std::thread ([slot] { *slot = reinterpret_cast<void*> (reinterpret_cast<std::uintptr_t> (*slot) ^ mask); }).join();
    };
    flip();
    EXPECT_NE (__lsan_do_recoverable_leak_check(), 0) << "a block that nothing points to went unreported";
    flip();
    EXPECT_EQ (__lsan_do_recoverable_leak_check(), 0) << "the block held again still reported (above)";
}

// Test entry point shared by every test executable that links the support library.
// It installs a temporary HOME before JUCE starts and counts heap allocations per thread.

#include "support/AudioThreadRunner.h"
#include "support/JuceGuiEnvironment.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace
{
    thread_local long long threadAllocations = 0;
}

long long kelvotest::allocationsOnThisThread() noexcept { return threadAllocations; }

void* operator new (std::size_t size)
{
    ++threadAllocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    ++threadAllocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    ++threadAllocations;
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    ++threadAllocations;
    return std::malloc (size == 0 ? 1 : size);
}

void operator delete (void* p) noexcept                          { std::free (p); }
void operator delete[] (void* p) noexcept                        { std::free (p); }
void operator delete (void* p, std::size_t) noexcept             { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept           { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept   { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }


int main (int argc, char** argv)
{
    // GLib reads the data folder once per process; the desktop trash must follow the
    // temporary HOME, not a data folder the calling environment names.
    unsetenv ("XDG_DATA_HOME");

    kelvotest::TempHome home;
    kelvotest::TempHome::abortIfRealHome();

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new kelvotest::JuceGuiEnvironment());
    return RUN_ALL_TESTS();
}

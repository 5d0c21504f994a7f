// Test entry point shared by every test executable that links the support library.
// It installs a temporary HOME before JUCE starts and counts heap allocations per thread.

#include "support/AudioThreadRunner.h"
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

namespace
{
    /** Holds the JUCE GUI runtime for the whole run; tests pump it with pumpUntil(). */
    class JuceGuiEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override    { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { juce.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    };
}

int main (int argc, char** argv)
{
    const auto realHome = kelvotest::TempHome::getRealHome();
    kelvotest::TempHome home;

    const char* now = std::getenv ("HOME");
    if (now == nullptr || juce::String (now) == realHome)
    {
        std::fprintf (stderr, "tests refuse to run with the real HOME\n");
        std::abort();
    }

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceGuiEnvironment());
    return RUN_ALL_TESTS();
}

// Loads the built plug-ins the way a host does and runs the standalone program.
// No JUCE in this program: what is tested is the files a user installs.

#include "support/BuildPaths.h"
#include "support/Vst2HostSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using kelvotest::minimalHostCallback;
using kelvotest::VstEntry;

// Runs an opcode that writes a zero-terminated text into the caller's buffer. The buffer starts
// zero-filled, so a dispatcher that writes nothing yields an empty string rather than stack
// garbage.
std::string dispatchString (AEffect* effect, int opcode)
{
    char text[256] = {};
    effect->dispatcher (effect, opcode, 0, 0, text, 0.0f);
    return text;
}

TEST (PluginBinaries, Vst2LoadsWithItsIdentityAndPlaysSilence)
{
    // RTLD_NOW resolves every undefined symbol at load time, so a missing dependency fails here
    // with the dlerror text rather than later inside a call. RTLD_LOCAL keeps the plug-in's
    // symbols out of the global namespace, as a host would.
    void* lib = dlopen (kelvotest::build::vst2Binary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (lib, nullptr) << dlerror();

    // Hosts call VSTPluginMain; some look the entry up under the older name "main", so the binary
    // must export both.
    auto entry = reinterpret_cast<VstEntry> (dlsym (lib, "VSTPluginMain"));
    ASSERT_NE (entry, nullptr);
    EXPECT_NE (dlsym (lib, "main"), nullptr);

    AEffect* effect = entry (&minimalHostCallback);
    ASSERT_NE (effect, nullptr);

    EXPECT_EQ (effect->magic, kEffectMagic);
    // CCONST packs four characters into the 32-bit unique ID. 0x10200 reads as major 1, minor 2,
    // patch 0 when each part takes one byte.
    EXPECT_EQ (effect->uniqueID, CCONST ('K', 'L', 'V', 'X'));
    EXPECT_EQ (effect->version, 0x10200);
    EXPECT_EQ (effect->numInputs, 2);
    EXPECT_EQ (effect->numOutputs, 2);

    // effOpen comes before the name queries and before any processing setup.
    effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);
    EXPECT_EQ (dispatchString (effect, effGetEffectName), "Kelvo");
    EXPECT_EQ (dispatchString (effect, effGetVendorString), "Quillmart");

    constexpr int frames = 512;
    // Sample rate and block size are set before effMainsChanged with value 1, the point where a
    // plug-in prepares to process; processing without it would meet an unprepared plug-in.
    effect->dispatcher (effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher (effect, effSetBlockSize, 0, frames, nullptr, 0.0f);
    effect->dispatcher (effect, effMainsChanged, 0, 1, nullptr, 0.0f);

    // Input is loud and output starts as garbage, so zeros can only come from the plug-in.
    std::vector<float> inL (frames, 0.5f), inR (frames, -0.5f), outL (frames, 7.0f), outR (frames, 7.0f);
    float* ins[] = { inL.data(), inR.data() };
    float* outs[] = { outL.data(), outR.data() };
    ASSERT_NE (effect->processReplacing, nullptr);
    // processReplacing overwrites the outputs rather than adding to them, so every 7.0 in the fill
    // must be replaced.
    effect->processReplacing (effect, ins, outs, frames);

    // ASSERT stops at the first wrong sample, so a failure reports one index instead of up to 1024
    // messages.
    for (int i = 0; i < frames; ++i)
    {
        ASSERT_EQ (outL[(size_t) i], 0.0f) << "left sample " << i;
        ASSERT_EQ (outR[(size_t) i], 0.0f) << "right sample " << i;
    }

    // Suspend, then close, then unload: the effect's code lives in the library, so dlclose must
    // come after effClose.
    effect->dispatcher (effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
    dlclose (lib);
}

// A host sizes the window it gives the plug-in from effEditGetRect before opening it.
TEST (PluginBinaries, Vst2OffersItsWindowAt900By290)
{
    void* lib = dlopen (kelvotest::build::vst2Binary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (lib, nullptr) << dlerror();
    auto entry = reinterpret_cast<VstEntry> (dlsym (lib, "VSTPluginMain"));
    ASSERT_NE (entry, nullptr);
    AEffect* effect = entry (&minimalHostCallback);
    ASSERT_NE (effect, nullptr);
    effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);

    EXPECT_NE (effect->flags & effFlagsHasEditor, 0);

    // effEditGetRect stores a pointer to the plug-in's own rectangle through the ptr argument, so
    // the test passes the address of a pointer and never owns the rectangle. The same pointer is
    // also expected as the return value.
    ERect* rect = nullptr;
    const auto returned = effect->dispatcher (effect, effEditGetRect, 0, 0, &rect, 0.0f);
    ASSERT_NE (rect, nullptr);
    EXPECT_EQ (returned, reinterpret_cast<t_fstPtrInt> (rect));
    EXPECT_EQ (rect->top, 0);
    EXPECT_EQ (rect->left, 0);
    EXPECT_EQ (rect->bottom, 290);
    EXPECT_EQ (rect->right, 900);

    effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
    dlclose (lib);
}

//==============================================================================
// The module's factory through its plain C++ ABI: vtable slots and structures as the
// VST3 interface defines them.
struct PFactoryInfo
{
    // Field sizes and order must match the VST3 layout exactly, because the plug-in writes into
    // this memory by that layout.
    char vendor[64];
    char url[256];
    char email[128];
    int32_t flags;
};

// cid is the 16-byte class id; the category and name texts are zero-terminated within their fixed
// arrays.
struct PClassInfo
{
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
};

// The first member is the vtable pointer, as in a C++ object with virtual functions under the
// common ABI. Slots follow in declaration order, the three reference-counting ones first, so
// moving a slot would call the wrong function.
struct IPluginFactory
{
    struct VTable
    {
        int32_t  (*queryInterface) (IPluginFactory*, const char*, void**);
        uint32_t (*addRef) (IPluginFactory*);
        uint32_t (*release) (IPluginFactory*);
        int32_t  (*getFactoryInfo) (IPluginFactory*, PFactoryInfo*);
        int32_t  (*countClasses) (IPluginFactory*);
        int32_t  (*getClassInfo) (IPluginFactory*, int32_t, PClassInfo*);
        int32_t  (*createInstance) (IPluginFactory*, const char*, const char*, void**);
    };

    const VTable* vtable;
};

// VST3 reports success as result code 0.
constexpr int32_t kResultOk = 0;

TEST (PluginBinaries, Vst3FactoryNamesTheVendorAndTheAudioModule)
{
    void* lib = dlopen (kelvotest::build::vst3Binary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (lib, nullptr) << dlerror();

    // ModuleEntry takes the library handle and must succeed before the factory is used; ModuleExit
    // undoes it at the end.
    auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (lib, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (lib, "ModuleExit"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (lib, "GetPluginFactory"));
    ASSERT_NE (moduleEntry, nullptr);
    ASSERT_NE (moduleExit, nullptr);
    ASSERT_NE (getFactory, nullptr);

    ASSERT_TRUE (moduleEntry (lib));

    IPluginFactory* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    PFactoryInfo info {};
    ASSERT_EQ (factory->vtable->getFactoryInfo (factory, &info), kResultOk);
    EXPECT_STREQ (info.vendor, "Quillmart");

    bool foundAudioModule = false;
    const int32_t count = factory->vtable->countClasses (factory);
    for (int32_t i = 0; i < count; ++i)
    {
        PClassInfo cls {};
        ASSERT_EQ (factory->vtable->getClassInfo (factory, i, &cls), kResultOk);
        // Classes of any other category, such as a controller class, are skipped. At least one
        // class must be the audio module.
        if (std::string (cls.category) == "Audio Module Class")
        {
            EXPECT_STREQ (cls.name, "Kelvo");
            foundAudioModule = true;
        }
    }
    EXPECT_TRUE (foundAudioModule);

    // The factory reference is released before ModuleExit, and the library is unloaded last.
    factory->vtable->release (factory);
    EXPECT_TRUE (moduleExit());
    dlclose (lib);
}

//==============================================================================
bool waitForExit (pid_t pid, int& status, std::chrono::milliseconds timeout)
{
    // Polls with WNOHANG every 20 ms. It returns true only when this call reaped pid, so status is
    // meaningful only then. A waitpid error (for example, no such child) or a passed deadline
    // gives false.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        const pid_t r = waitpid (pid, &status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

/** Whether the process has its own handler for sig (its status lists the caught signals). */
bool catchesSignal (pid_t pid, int sig)
{
    // SigCgt holds a hex mask where bit n-1 stands for signal n; for SIGINT (2) that is bit 1,
    // mask 0x2. substr(7) drops "SigCgt:", and stoull skips the tab. A missing file (the process
    // is gone) or a missing line gives false.
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("SigCgt:", 0) == 0)
            return ((std::stoull (line.substr (7), nullptr, 16) >> (sig - 1)) & 1u) != 0;
    return false;
}

TEST (Standalone, RunsUntilInterruptedAndExitsCleanly)
{
    // The child replaces itself with the program, with its path as argv[0]. If exec fails,
    // _exit(127) ends the child without running the parent's exit handlers or test framework
    // state.
    const pid_t pid = fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        execl (kelvotest::build::standaloneProgram, kelvotest::build::standaloneProgram, static_cast<char*> (nullptr));
        _exit (127);
    }

    int status = 0;
    // The first 3 s check that the program keeps running on its own; an exit in that time is a
    // failure.
    bool endedEarly = waitForExit (pid, status, std::chrono::seconds (3));

    // A loaded machine may still be starting the program: an interrupt before its handler
    // is in place would meet the default action, not the program.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    // Polls up to 60 s for the SIGINT handler to appear, checking for an exit every 20 ms between
    // looks.
    while (! endedEarly && ! catchesSignal (pid, SIGINT) && std::chrono::steady_clock::now() < deadline)
        endedEarly = waitForExit (pid, status, std::chrono::milliseconds (20));
    EXPECT_FALSE (endedEarly) << "the program ended by itself, status " << status;

    if (! endedEarly)
    {
        EXPECT_TRUE (catchesSignal (pid, SIGINT)) << "no handler for interrupts 60 s after the start";
        kill (pid, SIGINT);
        const bool ended = waitForExit (pid, status, std::chrono::seconds (10));
        // A program still running after the interrupt is killed and reaped, so no orphan outlives
        // the test; the assert below then reports the failure.
        if (! ended)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }

        ASSERT_TRUE (ended) << "still running 10 s after SIGINT";
        // A clean end means a normal exit with status 0, not termination by a signal.
        ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
        EXPECT_EQ (WEXITSTATUS (status), 0);
    }
}

} // namespace

// Google Test takes ownership of the environment passed in and sets it up before any test runs.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new kelvotest::FreshHomeEnvironment ("kelvo-bin-home"));
    return RUN_ALL_TESTS();
}

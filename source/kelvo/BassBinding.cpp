#include "kelvo/BassBinding.h"
#include "wmk_core/system_functions/folders.h"

#include <dlfcn.h>

#include <iostream>
#include <mutex>
#include <string>

std::atomic<const BassBinding::Functions*> BassBinding::published { nullptr };

namespace
{
    const char* const addOnNames[] = { "bassopus", "bassalac", "bassdsd", "bassflac", "basshls", "basswma", "basswv" };

    template <typename Pointer>
    bool resolve (void* library, const char* name, Pointer& pointer)
    {
        pointer = reinterpret_cast<Pointer> (dlsym (library, name));
        return pointer != nullptr;
    }

    bool resolveAll (void* library, BassBinding::Functions& table)
    {
        bool complete = true;
        complete &= resolve (library, "BASS_ChannelGetInfo", table.ChannelGetInfo);
        complete &= resolve (library, "BASS_ChannelGetTags", table.ChannelGetTags);
        complete &= resolve (library, "BASS_Free", table.Free);
        complete &= resolve (library, "BASS_ChannelIsActive", table.ChannelIsActive);
        complete &= resolve (library, "BASS_ChannelGetData", table.ChannelGetData);
        complete &= resolve (library, "BASS_StreamGetFilePosition", table.StreamGetFilePosition);
        complete &= resolve (library, "BASS_StreamFree", table.StreamFree);
        complete &= resolve (library, "BASS_StreamCreateURL", table.StreamCreateURL);
        complete &= resolve (library, "BASS_ErrorGetCode", table.ErrorGetCode);
        complete &= resolve (library, "BASS_PluginLoad", table.PluginLoad);
        complete &= resolve (library, "BASS_SetConfig", table.SetConfig);
        complete &= resolve (library, "BASS_Init", table.Init);
        // Optional: a library without it lets an open run its course.
        resolve (library, "STREAMLIB_AbortOpening", table.AbortOpening);
        // Optional: a library without it cannot count the binaries that use it.
        resolve (library, "STREAMLIB_Join", table.Join);
        return complete;
    }

    /** A library module opened by the binding, with its table. Each module is opened
        once per process and never closed: players may hold its table for as long as
        they live, and every later holder takes the module and table again rather than
        opening and allocating them anew (a host builds one holder per scan and another
        per instance). */
    struct Module
    {
        std::string path;
        void* handle;
        BassBinding::Functions table;
        bool complete;
        const Module* next;
    };

    std::mutex modulesLock;
    const Module* modules = nullptr;   // kept until the process ends

    const Module* openModule (const std::string& path)
    {
        const std::lock_guard<std::mutex> lock (modulesLock);

        // The path opened before: dlopen would hand back that very module too.
        for (auto* m = modules; m != nullptr; m = m->next)
            if (m->path == path)
                return m;

        // A plain handle rather than a juce::DynamicLibrary, which would show as a leaked object.
        void* handle = dlopen (path.c_str(), RTLD_LOCAL | RTLD_NOW);
        if (handle == nullptr)
            return nullptr;

        // Another path to a module already open (a link): its own reference is enough.
        for (auto* m = modules; m != nullptr; m = m->next)
            if (m->handle == handle)
            {
                dlclose (handle);
                return m;
            }

        auto* m = new Module { path, handle, {}, false, modules };
        m->complete = resolveAll (handle, m->table);
        modules = m;
        return m;
    }
}

juce::Result BassBinding::loadLibrary (const juce::File& folder)
{
    const auto file = folder.getChildFile (libraryFileName);

    // A new holder is only created when no player exists, so nobody reads the
    // table while another is published.
    published.store (nullptr, std::memory_order_release);

    const auto* module = file.existsAsFile() ? openModule (file.getFullPathName().toStdString()) : nullptr;

    if (module == nullptr)
        return juce::Result::fail ("Installation problem. Could not find required library (libbass.so). Please reinstall.");

    // A partial table would leave null pointers for the players to call.
    if (module->complete)
        published.store (&module->table, std::memory_order_release);

    return juce::Result::ok();
}

juce::Result BassBinding::initialise (const juce::File& folder, Share* share)
{
    if (share != nullptr)
        *share = Share::none;

    const auto loaded = loadLibrary (folder);
    if (loaded.failed())
        return loaded;

    const auto* f = getFunctions();
    if (f == nullptr)
        return juce::Result::fail ("The streaming library (" + folder.getChildFile (libraryFileName).getFullPathName()
                                   + ") is incomplete or of another version. Please reinstall Kelvo.");

    // The VST3 and VST 2 binaries each have a holder but share the one library: the one
    // that comes second finds it started. A join may find it freed meanwhile: start again.
    auto how = Share::none;
    int code = 0;
    for (int attempt = 0; attempt < 3 && how == Share::none; ++attempt)
    {
        // Device 0: no sound device, the player only decodes.
        if (f->Init (0, 44100, 0, nullptr, nullptr))
            how = Share::started;
        else if ((code = f->ErrorGetCode()) != BASS_ERROR_ALREADY)
            break;
        else if (f->Join == nullptr)
            how = Share::borrowed;
        else if (f->Join())
            how = Share::joined;
    }

    if (share != nullptr)
        *share = how;

    if (how == Share::none)
        return juce::Result::fail ("The streaming library (" + folder.getChildFile (libraryFileName).getFullPathName()
                                   + ") could not be started (error code: " + juce::String (code)
                                   + "). Close and reopen the host program; if this keeps happening, reinstall Kelvo.");

    // Add-ons and settings are the library's, shared by every user: loading or setting
    // them again is harmless.
    for (auto* name : addOnNames)
        loadPlugin (folder, name);

    f->SetConfig (BASS_CONFIG_NET_PLAYLIST, 1);
    setBufferStrategy (0);
    return juce::Result::ok();
}

bool BassBinding::loadPlugin (const juce::File& folder, const juce::String& name)
{
    const auto* f = getFunctions();
    if (f == nullptr)
        return false;

    const auto path = folder.getChildFile ("lib" + name + ".so").getFullPathName();
    f->PluginLoad (path.toRawUTF8(), 0);

    // Already loaded: by another binary's holder sharing the library.
    const int code = f->ErrorGetCode();
    if (code != 0 && code != BASS_ERROR_ALREADY)
    {
        std::cerr << "kelvo : plugin load failed " << path << " error code : " << code << std::endl;
        return false;
    }
    return true;
}

bool BassBinding::setBufferStrategy (int strategy)
{
    const auto* f = getFunctions();
    if (f == nullptr)
        return false;

    struct Setting { DWORD prebufPercent, bufferMs; };
    static constexpr Setting strategies[] = { { 100, 10000 }, { 75, 5000 }, { 50, 2500 } };

    if (strategy < 0 || strategy > 2)
        return false;

    const bool prebuf = f->SetConfig (BASS_CONFIG_NET_PREBUF, strategies[strategy].prebufPercent) != 0;
    const bool buffer = f->SetConfig (BASS_CONFIG_NET_BUFFER, strategies[strategy].bufferMs) != 0;
    return prebuf && buffer;
}

const char* BassBinding::getChannelTypeName (int code) noexcept
{
    // Fixed texts, so the audio thread can use them without building a string.
    switch (code)
    {
        case 1:       return "SAMPLE Channel";
        case 256:     return "MO3";
        case 65536:   return "STREAM";
        case 65538:   return "Ogg Vorbis";
        case 65539:   return "MP1";
        case 65540:   return "MP2";
        case 65541:   return "MP3";
        case 65542:   return "AIFF";
        case 65543:   return "CA";
        case 65544:   return "Media Foundation codec";
        case 131072:  return "MOD";
        case 131073:  return "MTM";
        case 131074:  return "Scream Tracker";
        case 131075:  return "FastTracker";
        case 131076:  return "Impulse Tracker";
        case 262144:  return "WAV";
        case 327681:  return "Integer PCM WAV";
        case 327683:  return "Floating-point PCM WAV";
        default:      return "UNKNOWN";
    }
}

//==============================================================================
BassLibraryHolder::BassLibraryHolder()
{
    const auto result = BassBinding::initialise (getInstallFolder(), &share);
    ok = result.wasOk();
    errorText = result.getErrorMessage();
}

BassLibraryHolder::~BassLibraryHolder()
{
    // Only a start this binary made or joined is its to end: after a failed start the
    // library may be another binary's, and freeing it would end that binary's share.
    if (share != BassBinding::Share::started && share != BassBinding::Share::joined)
        return;
    if (const auto* f = BassBinding::getFunctions())
        f->Free();
}

juce::File BassLibraryHolder::getInstallFolder()
{
    return wmk::getInstallationFolder();
}

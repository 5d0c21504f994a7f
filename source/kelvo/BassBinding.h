#pragma once

#include <juce_core/juce_core.h>

#include "streamlib_api.h"

#include <atomic>

/** Run-time binding of the streaming library (libbass.so and its add-ons).

    The product never links the library: the first BassLibraryHolder of the process
    loads it by full path from the installation folder, resolves its functions by
    name, initialises it without a sound device and loads the seven add-ons.

    The function table is published only when every function resolved; callers test
    getFunctions() for null and never call through a missing pointer. The library
    module is opened once per process and never unloaded, and its table is made once:
    a published table stays valid after BASS_Free, and every later holder takes the
    same module and table again. The table is read without a lock by the message,
    management and audio threads.
*/
class BassBinding
{
public:
    struct Functions
    {
        decltype (&BASS_ChannelGetInfo) ChannelGetInfo = nullptr;
        decltype (&BASS_ChannelGetTags) ChannelGetTags = nullptr;
        decltype (&BASS_Free) Free = nullptr;
        decltype (&BASS_ChannelIsActive) ChannelIsActive = nullptr;
        decltype (&BASS_ChannelGetData) ChannelGetData = nullptr;
        decltype (&BASS_StreamGetFilePosition) StreamGetFilePosition = nullptr;
        decltype (&BASS_StreamFree) StreamFree = nullptr;
        decltype (&BASS_StreamCreateURL) StreamCreateURL = nullptr;
        decltype (&BASS_ErrorGetCode) ErrorGetCode = nullptr;
        decltype (&BASS_PluginLoad) PluginLoad = nullptr;
        decltype (&BASS_SetConfig) SetConfig = nullptr;
        decltype (&BASS_Init) Init = nullptr;
        /** Optional (null when the library lacks it): ends the opens of one player at once. */
        decltype (&STREAMLIB_AbortOpening) AbortOpening = nullptr;
        /** Optional: counts one more user of a library another binary has started. */
        decltype (&STREAMLIB_Join) Join = nullptr;
    };

    /** How a holder came to use the library, and so whether its release frees it. */
    enum class Share
    {
        none,       // neither started nor joined (a failure): never freed here
        started,    // this holder started it: BASS_Free at release
        joined,     // counted in beside another binary's start: BASS_Free ends that share only
        borrowed    // started by another binary, and the library cannot count users: never freed here
    };

    /** The resolved table, or nullptr while no complete library is loaded. Any thread. */
    static const Functions* getFunctions() noexcept     { return published.load (std::memory_order_acquire); }

    /** Whether the library is usable (its table, and so BASS_Init, is present). */
    static bool isLoaded() noexcept                      { return getFunctions() != nullptr; }

    /** Loads, initialises (or shares the start of another binary in the process) and
        loads the add-ons; the failure text is for the user. share tells the holder how
        it uses the library. */
    static juce::Result initialise (const juce::File& folder, Share* share = nullptr);

    /** Loads "libbass.so" from the folder (or takes the module already loaded from it)
        and publishes its table if complete. */
    static juce::Result loadLibrary (const juce::File& folder);

    /** Loads "lib" + name + ".so" from the folder; a failure is written to stderr. */
    static bool loadPlugin (const juce::File& folder, const juce::String& name);

    /** Network buffering for streams opened afterwards: 0 (100 %, 10 s), 1 (75 %, 5 s),
        2 (50 %, 2.5 s); other values change nothing. True when the library took both
        settings (false without a library or for an unknown strategy). Message thread. */
    static bool setBufferStrategy (int strategy);

    /** A readable name of a channel type code (add-on formats are "UNKNOWN"). */
    static const char* getChannelTypeName (int code) noexcept;

    static constexpr const char* libraryFileName = "libbass.so";

private:
    static std::atomic<const Functions*> published;
};

//==============================================================================
/** The process-wide record of the loaded library, shared through
    juce::SharedResourcePointer<BassLibraryHolder>: the first acquisition loads and
    initialises the library (on the acquiring thread, normally the message thread),
    the last release frees it. Another plug-in binary in the process has a holder of its
    own over the same library: a start it already made is shared, never freed under it
    (see BassBinding::Share). ok and the error text never change during its life.
*/
class BassLibraryHolder
{
public:
    BassLibraryHolder();
    ~BassLibraryHolder();

    bool isOk() const noexcept                          { return ok; }
    const juce::String& getErrorText() const noexcept   { return errorText; }

    /** Where libbass.so and the add-ons are installed. */
    static juce::File getInstallFolder();

    BassBinding::Share getShare() const noexcept     { return share; }

private:
    bool ok = false;
    juce::String errorText;
    BassBinding::Share share = BassBinding::Share::none;

    JUCE_DECLARE_NON_COPYABLE (BassLibraryHolder)
};

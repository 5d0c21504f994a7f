#include "JackMessages.h"

#include "wmk_core/utils/debug_log.h"

#include <dlfcn.h>

namespace
{
    using MessageHandler = void (*) (const char*);
    using SetHandler = void (*) (MessageHandler);

    // libjack's handlers are process-wide and may be called on its own threads.
    void traceJackMessage (const char* text)
    {
        if (auto* trace = wmk::DebugLog::getInstance(); trace != nullptr && trace->enabled)
            trace->writeLine (0, WMK_FUNCTION_SIGNATURE, juce::String::fromUTF8 (text));
    }

    struct Library
    {
        SetHandler setError = nullptr, setInfo = nullptr;

        Library()
        {
            // The same names JUCE loads, so both share one copy of the library. It stays
            // loaded: closing it could unload it and forget the handlers.
            auto* handle = dlopen ("libjack.so.0", RTLD_LAZY);
            if (handle == nullptr)
                handle = dlopen ("libjack.so", RTLD_LAZY);
            if (handle == nullptr)
                return;

            setError = reinterpret_cast<SetHandler> (dlsym (handle, "jack_set_error_function"));
            setInfo = reinterpret_cast<SetHandler> (dlsym (handle, "jack_set_info_function"));
        }
    };

    const Library& library()
    {
        static const Library instance;
        return instance;
    }
}

void JackMessages::routeToTrace()
{
    const auto& jack = library();
    if (jack.setError != nullptr)
        jack.setError (traceJackMessage);
    if (jack.setInfo != nullptr)
        jack.setInfo (traceJackMessage);
}

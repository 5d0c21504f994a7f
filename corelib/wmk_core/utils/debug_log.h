#pragma once

#include "wmk_core/utils/log_file.h"

#include <juce_events/juce_events.h>

namespace wmk
{

/** The trace file "WembrikDebugLog.txt" in the home folder: the entry points of the
    product logic, written only when the user created the file before this object
    was made.

    Called from the message thread, the station-directory worker and the host's
    state thread; lines from concurrent writers stay whole. getInstance() returns
    null while the instance is being constructed, so callers check (WMK_TRACE does).
*/
class DebugLog : private juce::DeletedAtShutdown
{
    LogFile log;   // declared first: enabled is read from it

public:
    DebugLog();
    ~DebugLog() override;

    /** Fixed at creation; callers test it before building any text. */
    const bool enabled;

    /** Appends one trace line: a prefix by level ("-- " for 0, "!! " for 1, nothing
        otherwise), a blank, the time, ":", the first 50 characters of text, " --- "
        and the signature up to its first "(".
    */
    void writeLine (int level, const juce::String& signature, const juce::String& text);

    JUCE_DECLARE_SINGLETON (DebugLog, false)

private:
    JUCE_DECLARE_NON_COPYABLE (DebugLog)
};

} // namespace wmk

/** The calling function's full signature, as the compiler spells it. */
#define WMK_FUNCTION_SIGNATURE __PRETTY_FUNCTION__

/** Writes a level-0 trace line for the calling function when the trace is on. */
#define WMK_TRACE(text) \
    do { if (auto* wmkTraceLog_ = ::wmk::DebugLog::getInstance(); wmkTraceLog_ != nullptr && wmkTraceLog_->enabled) \
             wmkTraceLog_->writeLine (0, WMK_FUNCTION_SIGNATURE, text); } while (false)

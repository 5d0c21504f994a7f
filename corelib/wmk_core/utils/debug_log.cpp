/*
 * Writes trace lines to a file in the home folder through a LogFile that decides once whether
 * tracing is on; writeLine checks that, builds one line and appends it whole.
 */
#include "wmk_core/utils/debug_log.h"

#include "wmk_core/system_functions/folders.h"

namespace wmk
{

namespace
{
    juce::File traceFile()   { return getUserHomeFolder().getChildFile ("WembrikDebugLog.txt"); }
}

JUCE_IMPLEMENT_SINGLETON (DebugLog)

DebugLog::DebugLog()
    : log (traceFile()),
      enabled (log.isEnabled())
{
}

DebugLog::~DebugLog()
{
    // Clears the singleton pointer so getInstance() stops returning this deleted object.
    clearSingletonInstance();
}

void DebugLog::writeLine (int level, const juce::String& signature, const juce::String& text)
{
    if (! log.isEnabled())
        return;

    const char* prefix = level == 0 ? "-- " : (level == 1 ? "!! " : "");
    // For the signature void f(int) the name kept is void f.
    const auto paren = signature.indexOfChar ('(');
    const auto name = paren < 0 ? signature : signature.substring (0, paren);

    log.append (juce::String (prefix) + " " + LogFile::timestamp() + ":" + text.substring (0, 50)
                + " --- " + name + "\n");
}

} // namespace wmk

/*
 * Holds the single process-wide log. The constructor opens the log file in the app-data folder and
 * warns once if an enabled file cannot be written. write appends timestamped lines only while the
 * log is enabled.
 */
#include "wmk_core/utils/plugin_logs.h"

#include "wmk_core/system_functions/folders.h"
#include "wmk_core/utils/error_reporter.h"

namespace wmk
{

JUCE_IMPLEMENT_SINGLETON (PluginLogs)

PluginLogs::PluginLogs()
    : log (getAppDataFolder().getChildFile ("wembrik.log"))
{
    // A log the user created but we cannot write would fail silently; say so once.
    if (log.isEnabled() && ! log.getFile().hasWriteAccess())
        reportError (2, "67", "corelib/wmk_core/utils/wmk",
                     "Warning: No write access to " + log.getFile().getFullPathName()
                       + ". You may want to check that this folder exists and the permissions are correct."
                         "  The plugin will need to write to this location to save presets.",
                     {});
}

PluginLogs::~PluginLogs()
{
    // Clears the singleton pointer, so a later getInstance() builds a new instance instead of
    // returning this deleted one.
    clearSingletonInstance();
}

void PluginLogs::write (const juce::String& tag, const juce::String& text)
{
    if (log.isEnabled())
        log.append (LogFile::timestamp() + ":[" + tag + "|" + "] " + text + "\n");
}

} // namespace wmk

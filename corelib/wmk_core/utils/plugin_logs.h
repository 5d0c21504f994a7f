#pragma once

#include "wmk_core/utils/log_file.h"

#include <juce_events/juce_events.h>

namespace wmk
{

/** The free-form log "wembrik.log" in the configuration folder.

    Written only when the user created the file before this object was made. A
    read-only file is reported once, at creation, as an error for the user.
    getInstance() returns null while the instance is being constructed.
*/
class PluginLogs : private juce::DeletedAtShutdown
{
public:
    PluginLogs();
    ~PluginLogs() override;

    bool isEnabled() const noexcept { return log.isEnabled(); }

    /** Appends "<time>:[tag|] text" as one line. Any thread. */
    void write (const juce::String& tag, const juce::String& text);

    JUCE_DECLARE_SINGLETON (PluginLogs, false)

private:
    LogFile log;

    JUCE_DECLARE_NON_COPYABLE (PluginLogs)
};

} // namespace wmk

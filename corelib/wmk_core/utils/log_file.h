#pragma once

#include <juce_core/juce_core.h>

namespace wmk
{

/** One log file that the user switches on by creating it.

    Whether the log is written is decided once, at construction: the file must exist
    as a regular file then. Each append checks again that it still is one, so the log
    never creates its file (a removed log stays removed) and never opens a folder, a
    FIFO or a device that happens to carry its name. Appends from several threads
    are serialised, so lines stay whole. Line breaks are written as CR LF.
*/
class LogFile
{
public:
    explicit LogFile (const juce::File& file);

    /** True when the file was a regular file when this object was made. */
    bool isEnabled() const noexcept               { return enabled; }
    const juce::File& getFile() const noexcept    { return file; }

    /** Appends the text as it is (the caller adds the line break); does nothing when
        disabled or when the file is no longer a regular file. Any thread.
    */
    void append (const juce::String& text);

    /** True when the file exists and is a regular file (not a folder, FIFO or device). */
    static bool isRegularFile (const juce::File& file);

    /** The time stamp that starts every log line, e.g. "5 Mar 2024 9:05:07". */
    static juce::String timestamp();

private:
    const juce::File file;
    const bool enabled;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (LogFile)
};

} // namespace wmk

#pragma once

#include "wmk_core/utils/log_file.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace wmk
{

class ErrorQueueBase;

/** One reported fault, as queued for the user and written to the error log.
    Copied by value. Two records are equal when everything but the owner is equal.
*/
struct ErrorRecord
{
    juce::String text;          // the message shown to the user
    juce::String levelName;     // the dialog title: the level's name, plus " ERROR" at level 4
    juce::String line;          // the reporting source's line, as text
    juce::String sourceFile;    // the reporting source's name
    int level = -1;             // -1: an empty record
    ErrorQueueBase* owner = nullptr;

    bool isEmpty() const noexcept { return level < 0; }

    bool operator== (const ErrorRecord& other) const noexcept;
    bool operator!= (const ErrorRecord& other) const noexcept   { return ! operator== (other); }
};

/** A short queue of records waiting to be shown, in arrival order.

    Holds at most maxRecords; later records are dropped. Safe from any thread: every
    operation takes the queue's lock once.
*/
class ErrorQueueBase
{
public:
    static constexpr int maxRecords = 5;

    ErrorQueueBase() = default;
    virtual ~ErrorQueueBase() = default;

    /** Appends a copy unless maxRecords are queued already. */
    void add (const ErrorRecord& record);

    /** Removes the first queued record equal to the given one, if any. */
    void remove (const ErrorRecord& record);

    /** A copy of the first queued record, or an empty record (level -1). */
    ErrorRecord first() const;

    int size() const;

private:
    juce::CriticalSection lock;
    juce::Array<ErrorRecord> records;

    JUCE_DECLARE_NON_COPYABLE (ErrorQueueBase)
};

/** "INFO" for 0, "ERROR" for 2, "SERIOUS" for 4, "INVALID" for anything else. */
juce::String logLevelName (int level);

/** Reports a fault that cannot be returned to a caller.

    Every "%s" in message is replaced by extra. Level 1 and above is queued for the
    user in SystemErrorBuffer::pending (at most 5 wait); every level is written to the
    error log when the user created it. Level 4 adds " ERROR" to the title and asks
    the user to report the problem. Callers pass fixed line and source texts, which the
    log and tests compare. Never fails; any thread.
*/
void reportError (int level, const juce::String& line, const juce::String& sourceFile,
                  const juce::String& message, const juce::String& extra);

/** The process-wide queue of records waiting for the user, and the error log
    "wembrik_plugin.log" in the home folder.

    The log is written only when the file exists as a regular file when this object is
    created, and at most 16 lines per 3,000 ms window, so a fault repeated on every
    timer tick cannot flood the disk. getInstance() returns null while the instance
    is being constructed, so callers check.
*/
class SystemErrorBuffer : private juce::DeletedAtShutdown
{
public:
    using Clock = std::function<juce::uint32()>;

    static constexpr juce::uint32 rateWindowMs = 3000;
    static constexpr int linesPerWindow = 16;

    SystemErrorBuffer();
    ~SystemErrorBuffer() override;

    /** The records waiting to be shown; the editors' error managers read it. */
    ErrorQueueBase pending;

    /** Appends the record to the error log, subject to the rate limit. Any thread. */
    void write (const ErrorRecord& record);

    /** The error log's full path, or empty when the log is off. */
    juce::String getLogPath() const;

    /** Replaces the millisecond counter the rate limit reads (tests). */
    void setClock (Clock newClock);

    JUCE_DECLARE_SINGLETON (SystemErrorBuffer, false)

private:
    bool admitLine();

    LogFile log;
    juce::CriticalSection rateLock;
    Clock clock;
    bool windowOpen = false;
    juce::uint32 windowStart = 0;
    int count = 0;

    JUCE_DECLARE_NON_COPYABLE (SystemErrorBuffer)
};

} // namespace wmk

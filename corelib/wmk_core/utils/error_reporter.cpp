/*
 * Builds an ErrorRecord for each reported fault, queues the ones of level 1 and above in the
 * process-wide SystemErrorBuffer's pending queue for the user, and passes every record to the
 * buffer's rate-limited log. ErrorQueueBase guards its array with one lock per call and caps it at
 * maxRecords. SystemErrorBuffer's admitLine counts lines in fixed windows on a replaceable
 * millisecond clock before LogFile appends them.
 */
#include "wmk_core/utils/error_reporter.h"

#include "wmk_core/system_functions/folders.h"

namespace wmk
{

namespace
{
    const char* const supportAddress = "support@kelvo.example";
}

//==============================================================================
bool ErrorRecord::operator== (const ErrorRecord& other) const noexcept
{
    // owner is left out, so a record equals its copy whichever queue it points to.
    return level == other.level
        && text == other.text
        && line == other.line
        && sourceFile == other.sourceFile
        && levelName == other.levelName;
}

//==============================================================================
void ErrorQueueBase::add (const ErrorRecord& record)
{
    // Count and append under one lock, so concurrent reporters cannot exceed the limit.
    const juce::ScopedLock sl (lock);

    // A sixth record arriving while five wait is dropped, not queued.
    if (records.size() < maxRecords)
        records.add (record);
}

void ErrorQueueBase::remove (const ErrorRecord& record)
{
    const juce::ScopedLock sl (lock);

    // Only the first match is removed; an identical duplicate stays queued.
    for (int i = 0; i < records.size(); ++i)
    {
        if (records.getReference (i) == record)
        {
            records.remove (i);
            records.minimiseStorageOverheads();
            return;
        }
    }
}

ErrorRecord ErrorQueueBase::first() const
{
    const juce::ScopedLock sl (lock);
    return records.isEmpty() ? ErrorRecord() : records.getReference (0);
}

int ErrorQueueBase::size() const
{
    const juce::ScopedLock sl (lock);
    return records.size();
}

//==============================================================================
juce::String logLevelName (int level)
{
    switch (level)
    {
        case 0:  return "INFO";
        case 2:  return "ERROR";
        case 4:  return "SERIOUS";
        default: return "INVALID";
    }
}

void reportError (int level, const juce::String& line, const juce::String& sourceFile,
                  const juce::String& message, const juce::String& extra)
{
    auto* buffer = SystemErrorBuffer::getInstance();

    ErrorRecord record;
    // Every occurrence is replaced: "Cannot open %s" with extra "a.wav" becomes "Cannot open
    // a.wav".
    record.text = message.replace ("%s", extra);
    record.levelName = logLevelName (level);
    record.line = line;
    record.sourceFile = sourceFile;
    record.level = level;
    record.owner = buffer != nullptr ? &buffer->pending : nullptr;

    if (level == 4)
    {
        // The title becomes "SERIOUS ERROR".
        record.levelName << " ERROR";
        record.text << " Please report this to " << supportAddress
                    << ". Include a screenshot of this message and a summary of what you were doing"
                       " when it appeared.  This shouldn't happen and we need to get it fixed.";
    }

    // While the buffer is being constructed getInstance() returns null, and the fault is then
    // neither queued nor logged.
    if (buffer == nullptr)
        return;

    if (level >= 1)
        buffer->pending.add (record);

    buffer->write (record);
}

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (SystemErrorBuffer)

SystemErrorBuffer::SystemErrorBuffer()
    : log (getUserHomeFolder().getChildFile ("wembrik_plugin.log")),
      clock ([] { return juce::Time::getMillisecondCounter(); })
{
}

SystemErrorBuffer::~SystemErrorBuffer()
{
    clearSingletonInstance();
}

juce::String SystemErrorBuffer::getLogPath() const
{
    return log.isEnabled() ? log.getFile().getFullPathName() : juce::String();
}

void SystemErrorBuffer::setClock (Clock newClock)
{
    const juce::ScopedLock sl (rateLock);
    clock = std::move (newClock);
}

bool SystemErrorBuffer::admitLine()
{
    const juce::ScopedLock sl (rateLock);
    const auto now = clock();

    // The unsigned subtraction keeps the elapsed time right across a wrap of the millisecond
    // counter; the first line of each window is admitted and resets count to 0.
    if (! windowOpen || now - windowStart >= rateWindowMs)
    {
        windowOpen = true;
        windowStart = now;
        count = 0;
        return true;
    }

    // Lines two to sixteen raise count to 1 through 15 and pass; the seventeenth brings it to 16
    // and is refused, as is every later line until 3,000 ms after the window began.
    return ++count < linesPerWindow;
}

void SystemErrorBuffer::write (const ErrorRecord& record)
{
    // Lines over the limit are dropped, not delayed.
    if (! admitLine() || ! log.isEnabled())
        return;

    // The level's name is looked up again here, so the log shows SERIOUS where the record's title
    // reads SERIOUS ERROR.
    log.append (LogFile::timestamp() + " - " + logLevelName (record.level) + " - "
                + record.sourceFile + " (" + record.line + ") " + record.text + "\n");
}

} // namespace wmk

/*
 * Fixes each log's on or off state from a stat at construction and serialises appends with a lock,
 * checking the file type again before every append so the log never creates or opens anything but
 * a regular file.
 */
#include "wmk_core/utils/log_file.h"

#include <sys/stat.h>

namespace wmk
{

LogFile::LogFile (const juce::File& f)
    : file (f), enabled (isRegularFile (f))
{
}

void LogFile::append (const juce::String& text)
{
    if (! enabled)
        return;

    const juce::ScopedLock sl (lock);

    if (isRegularFile (file))
        file.appendText (text, false, false, "\r\n");
}

bool LogFile::isRegularFile (const juce::File& f)
{
    if (f == juce::File())
        return false;

    struct stat info;
    return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

juce::String LogFile::timestamp()
{
    return juce::Time::getCurrentTime().toString (true, true, true, true);
}

} // namespace wmk

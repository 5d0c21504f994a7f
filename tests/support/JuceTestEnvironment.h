#pragma once

#include <juce_events/juce_events.h>
#include <functional>

namespace kelvotest
{

/** One slice of the message loop that alone runs this long is a stalled message thread,
    not a loaded machine: the whole suite's longest slices beside a full-load stress run
    take about a second, those of the sanitizer's tests under half a second.
*/
constexpr int messageThreadStallMs = 5000;

/** Called with the caller's file and line and a description when a wait saw the message
    thread stall; the test programs' environment makes it a failure of the running test.
    Without one the description goes to stderr.
*/
using StallReporter = void (*) (const char* file, int line, const char* description);
void setStallReporter (StallReporter reporter);

/** Runs the JUCE message loop in slices until condition() holds or timeoutMs of the
    loop's own running has passed: on a loaded machine, where its slices come back late,
    that takes up to four times as long on the clock. A single slice that runs for
    messageThreadStallMs or longer ends the wait at once: it is reported as a stall at
    the caller's line and the wait returns false. Otherwise returns whether the condition
    held. Must be called on the message thread.
*/
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs,
                const char* file = __builtin_FILE(), int line = __builtin_LINE());

/** Runs the JUCE message loop for about ms milliseconds; a stalled message thread ends
    it early and is reported as pumpUntil reports it.
*/
void pumpFor (int ms, const char* file = __builtin_FILE(), int line = __builtin_LINE());

} // namespace kelvotest

#pragma once

#include <juce_events/juce_events.h>
#include <functional>

namespace kelvotest
{

/** Runs the JUCE message loop in slices until condition() holds or timeoutMs of the
    loop's own running has passed: on a loaded machine, where its slices come back late,
    that takes up to four times as long on the clock. Returns whether the condition held.
    Must be called on the message thread.
*/
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

/** Runs the JUCE message loop for about ms milliseconds. */
void pumpFor (int ms);

} // namespace kelvotest

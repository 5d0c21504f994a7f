#pragma once

#include <juce_events/juce_events.h>
#include <functional>

namespace kelvotest
{

/** Runs the JUCE message loop in slices until condition() holds or timeoutMs passes.
    Returns whether the condition held. Must be called on the message thread.
*/
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

/** Runs the JUCE message loop for about ms milliseconds. */
void pumpFor (int ms);

} // namespace kelvotest

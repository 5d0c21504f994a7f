#pragma once

#include <juce_core/juce_core.h>

namespace wmk
{

/** A message between components: a router-local id and a payload.

    The payload is a String for notices, a number, or void. Handlers receive it by
    const reference; it is copied only when it crosses threads.
*/
struct Msg
{
    int id = 0;
    juce::var payload;
};

} // namespace wmk

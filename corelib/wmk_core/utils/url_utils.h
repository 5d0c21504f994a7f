#pragma once

#include <juce_core/juce_core.h>

namespace wmk
{

/** The address with any "user:password@" part removed from its authority (the text
    between "://" and the first "/", "?" or "#"). Everything else, including an "@" in
    the path or query, is kept as it was. Text without "://" is returned unchanged.

    Used wherever an address leaves the program or is stored where users can read it
    (anonymous notices, clip metadata). Any thread.
*/
juce::String urlWithoutUserInfo (const juce::String& address);

} // namespace wmk

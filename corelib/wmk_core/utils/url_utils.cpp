/*
 * Finds the authority after "://", ends it at the earliest "/", "?" or "#", and cuts out
 * everything up to its last "@".
 */
#include "wmk_core/utils/url_utils.h"

namespace wmk
{

juce::String urlWithoutUserInfo (const juce::String& address)
{
    const auto schemeEnd = address.indexOf ("://");
    if (schemeEnd < 0)
        return address;

    const auto authorityStart = schemeEnd + 3;
    auto authorityEnd = address.length();
    for (auto stop : { "/", "?", "#" })
        if (const auto at = address.indexOf (authorityStart, stop); at >= 0)
            authorityEnd = juce::jmin (authorityEnd, at);

    // A password may itself contain "@"; the host follows the last one.
    const auto at = address.substring (authorityStart, authorityEnd).lastIndexOfChar ('@');
    if (at < 0)
        return address;

    return address.substring (0, authorityStart) + address.substring (authorityStart + at + 1);
}

} // namespace wmk

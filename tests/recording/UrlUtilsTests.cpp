/*
 * Checks that the URL helper strips only the user-info part of a URL's authority and leaves
 * everything else unchanged.
 */
#include "wmk_core/utils/url_utils.h"

#include <gtest/gtest.h>

TEST (UrlWithoutUserInfo, RemovesOnlyTheAuthoritysUserInfo)
{
    // The last "@" before the host ends the user info; an "@" in a path, query or fragment is
    // kept, as is a string with no scheme or an empty one.
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "http://u:p@h/s",               "http://h/s" },
        { "http://u:p@w@h:8000/a",        "http://h:8000/a" },     // "@" inside the password
        { "https://user@h",               "https://h" },
        { "http://h/x?y=a@b#c@d",         "http://h/x?y=a@b#c@d" },
        { "http://u@h?q=1",               "http://h?q=1" },
        { "http://u@h#f",                 "http://h#f" },
        { "http://h/path@x",              "http://h/path@x" },
        { "icy://a:b@h:1/",               "icy://h:1/" },
        { "user@host/no/scheme",          "user@host/no/scheme" },
        { "",                             "" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (wmk::urlWithoutUserInfo (in), out) << in;
}

#pragma once

#include <juce_core/juce_core.h>

namespace wmk
{

/** The product's identity as the build defines it (name, version, maker), where the
    build came from (time of the commit it was built from, source-control description) and
    the maker's web pages. Any thread.
*/
struct ProductInfo
{
    static juce::String getName();
    static juce::String getVersion();
    static juce::String getCompany();

    /** "Mmm dd yyyy" (UTC), as the compiler's __DATE__ with a zero-padded day. */
    static juce::String getBuildDate();

    /** "hh:mm:ss" (UTC). */
    static juce::String getBuildTime();

    /** The checkout as `git describe --all --long` gives it, or "unknown". */
    static juce::String getBuildTag();

    static juce::String getManualAddress();
    static juce::String getSupportAddress();
};

} // namespace wmk

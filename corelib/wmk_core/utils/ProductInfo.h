#pragma once

#include <juce_core/juce_core.h>

namespace wmk
{

/** The product's identity as the build defines it (name, version, maker). */
struct ProductInfo
{
    static juce::String getName();
    static juce::String getVersion();
    static juce::String getCompany();
};

} // namespace wmk

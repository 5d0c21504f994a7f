#pragma once

#include <juce_core/juce_core.h>

/** One station of the directory's list. Equal when all four texts are equal;
    ordered by category, then name, with natural case-insensitive comparison. */
struct KelvoStation
{
    juce::String name, category, url, description;

    bool operator== (const KelvoStation& other) const noexcept
    {
        return name == other.name && category == other.category && url == other.url
            && description == other.description;
    }

    bool operator!= (const KelvoStation& other) const noexcept  { return ! operator== (other); }

    /** True when this station sorts before the other. */
    bool sortsBefore (const KelvoStation& other) const noexcept
    {
        if (const auto c = category.compareNatural (other.category, false); c != 0)
            return c < 0;
        return name.compareNatural (other.name, false) < 0;
    }
};

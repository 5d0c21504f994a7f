/*
 * Loads the station list from the directory client's XML: refresh() takes the client's list and
 * passes it to setFromXml(), which rebuilds a sorted vector and replaces the current one only if
 * it differs, returning whether it changed.
 */
#include "kelvo/KelvoStationList.h"

#include <algorithm>

bool KelvoStationList::refresh()
{
    const auto root = api->getStationList();
    // No list from the client leaves the stations as they are and reports no change.
    if (root == nullptr)
        return false;
    return setFromXml (*root);
}

bool KelvoStationList::setFromXml (const juce::XmlElement& root)
{
    std::vector<KelvoStation> fresh;

    for (auto* e : root.getChildIterator())
    {
        KelvoStation s { e->getStringAttribute ("name"), e->getStringAttribute ("category"),
                         e->getStringAttribute ("url"), e->getStringAttribute ("description") };

        if (! (s.url.startsWithIgnoreCase ("http://") || s.url.startsWithIgnoreCase ("https://")))
            continue;

        // After any equal station, so that duplicates keep their list order.
        const auto at = std::upper_bound (fresh.begin(), fresh.end(), s,
                                          [] (const KelvoStation& a, const KelvoStation& b) { return a.sortsBefore (b); });
        fresh.insert (at, std::move (s));
    }

    if (fresh == stations)
        return false;

    stations = std::move (fresh);
    return true;
}

KelvoStation KelvoStationList::getStation (int index) const
{
    if (index < 0 || index >= size())
        return {};
    return stations[(size_t) index];
}

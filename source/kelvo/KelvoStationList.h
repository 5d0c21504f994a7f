#pragma once

#include "api/KelvoApi.h"
#include "kelvo/KelvoStation.h"

#include <vector>

/** The directory's stations, sorted by category then name.

    Message thread only. The list is taken from the process-wide directory client;
    stations whose address is not http or https are left out, since they could
    never play.
*/
class KelvoStationList
{
public:
    KelvoStationList() = default;

    /** Takes the client's current list (which also asks for a newer one).
        Returns true when the stations changed. */
    bool refresh();

    /** Replaces the stations from a parsed list; true when they changed. */
    bool setFromXml (const juce::XmlElement& root);

    int size() const noexcept  { return (int) stations.size(); }

    /** The station at index, or an empty one out of range. */
    KelvoStation getStation (int index) const;
    juce::String getDescription (int index) const  { return getStation (index).description; }
    juce::String getCategory (int index) const     { return getStation (index).category; }

    const std::vector<KelvoStation>& getStations() const noexcept  { return stations; }

    KelvoApi& getApi() noexcept  { return *api; }

private:
    juce::SharedResourcePointer<KelvoApi> api;
    std::vector<KelvoStation> stations;
};

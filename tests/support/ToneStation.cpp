/*
 * Assembles a whole loopback station from an IcecastFixture and a StationDirectoryServer. start()
 * brings up the server and the tone's mount, publishes a seven-entry list on the directory, and
 * only then writes the settings that point new instances at it. stopTone() and restartTone() drop
 * and re-add the same mount through the fixture. writeListAsCache() fetches the list back over
 * HTTP, checks that it arrived whole and stores it. A failure keeps its reason in listFailure,
 * which getLog() puts ahead of the fixture's own log.
 */
#include "support/ToneStation.h"

#include "wmk_plugin/store/global_config.h"

namespace kelvotest
{

ToneStation::ToneStation (int maxLifetimeSeconds, bool loudTone) : loud (loudTone), icecast (maxLifetimeSeconds) {}
ToneStation::~ToneStation() = default;

bool ToneStation::start()
{
    // A server that crashed while the tone connected (see IcecastFixture) is started afresh.
    for (int attempt = 0;; ++attempt)
    {
        if (! icecast.start())
            return false;
        if (icecast.addSource (toneSource (loud)))
            break;
        // Attempts 0, 1 and 2 make at most three tries. A source that fails while the server still
        // runs would fail again, so only a server that died is started again.
        if (attempt == 2 || icecast.isServerRunning())
            return false;
    }

    // Closed ports only besides the tone: nothing else on the list can play.
    const auto closed = "http://127.0.0.1:" + juce::String (StationDirectoryServer::unusedPort());
    // The three lists run in parallel: the tone comes first under stationName in category "A", and
    // the six other entries share one unused port, so any request to them is refused.
    directory.setBody ("/kelvo/source/list",
                       StationDirectoryServer::makeStationList (
                           { stationName, "Closed Bells", "Closed Chimes", "Closed Drones", "Closed Echoes", "Closed Flutes", "Closed Gongs" },
                           { "A", "B", "B", "C", "C", "D", "D" },
                           { getToneUrl(), closed + "/bells", closed + "/chimes", closed + "/drones", closed + "/echoes",
                             closed + "/flutes", closed + "/gongs" }));

    // This runs last, so a start that fails leaves the settings untouched.
    pointSettingsAt (directory.getServerAddress());
    return true;
}

void ToneStation::stopTone()
{
    icecast.stopSource (mount);
}

bool ToneStation::restartTone()
{
    return icecast.addSource (toneSource (loud));
}

bool ToneStation::writeListAsCache (const juce::File& cacheFile)
{
    const auto reply = IcecastFixture::httpGet (directory.getPort(), "/kelvo/source/list");
    const auto bodyStart = reply.find ("\r\n\r\n");
    // The value is read from the headers alone (substr up to the blank line) and must match the
    // body's byte count. For example, a 300-byte reply whose headers end at 120 has a body of 300
    // - 120 - 4 = 176 bytes, so its header must say 176.
    const auto length = juce::String (reply.substr (0, bodyStart)).fromFirstOccurrenceOf ("Content-Length:", false, true).getLargeIntValue();
    if (bodyStart == std::string::npos || reply.compare (0, 12, "HTTP/1.1 200") != 0 || (size_t) length != reply.size() - bodyStart - 4)
    {
        listFailure = "the directory on port " + std::to_string (directory.getPort()) + " served no list for the cache, only \""
                    + reply + "\"";
        return false;
    }

    // Cleared on success, so getLog() reports only the latest failure.
    listFailure.clear();
    writeStationCache (cacheFile, juce::String (reply.substr (bodyStart + 4)));
    return true;
}

std::string ToneStation::getLog() const
{
    // The failure reason comes first, so it stands at the head of a long log.
    return (listFailure.empty() ? std::string() : "--- failure\n" + listFailure + "\n") + icecast.getLog();
}

juce::String ToneStation::getToneUrl() const
{
    return icecast.url (mount);
}

void ToneStation::pointSettingsAt (const juce::String& server)
{
    // The tree starts empty, and only these two properties are set on it before write().
    juce::ValueTree root ("store");
    wmk::GlobalConfig config (root);
    config.getPropertyAsValue ("server") = server;
    config.getPropertyAsValue ("send_connection_data") = true;
    config.write();
}

} // namespace kelvotest

#pragma once

#include "support/IcecastFixture.h"
#include "support/StationDirectoryServer.h"

#include <juce_core/juce_core.h>

namespace kelvotest
{

/** A complete loopback station for whole-product tests: icecast2 playing a 1 kHz
    sine on "/tone.mp3" (44.1 kHz stereo MP3, 128 kb/s, named "Tone FM", genre
    "Test", description "Loopback tone"), and a station directory whose list offers
    it as "Default Tone" (category "A") beside stations on closed ports. The
    directory answers every notice "Ok" and logs each request line.

    start() also points the settings' "server" at the directory, so an instance
    built afterwards talks to it. Message thread (the settings are written there).
*/
class ToneStation
{
public:
    static constexpr const char* mount = "/tone.mp3";
    static constexpr const char* stationName = "Default Tone";
    static constexpr int frequency = 1000;
    /** The peak of each channel as fed to the encoder: ffmpeg's sine (1/8) spread from
        mono to stereo at -3 dB. The MP3 coding itself takes about 5 % off a 1 kHz tone. */
    static constexpr double sourceAmplitude = 0.125 * 0.70710678118654752;
    /** How long a product on a fresh home (no station cache) waits before its first
        default station: its first list request finds no list and looks again after 15 s. */
    static constexpr int firstListWaitMs = 15000;

    /** icecast2 and the tone are killed after maxLifetimeSeconds at the latest. A loud
        station plays the tone at full scale in both channels. */
    explicit ToneStation (int maxLifetimeSeconds = 110, bool loud = false);
    ~ToneStation();

    /** Starts icecast2, the tone and the directory's list, then writes the settings; false on failure. */
    bool start();

    /** Stops the tone's encoder: listeners see the stream end. */
    void stopTone();

    /** Starts the tone again after stopTone(); false when its mount does not come back. */
    bool restartTone();

    juce::String getToneUrl() const;

    /** Another station on the same server (not on the directory's list); false when its
        mount does not appear. */
    bool addStation (const IcecastFixture::Source& source)   { return icecast.addSource (source); }
    juce::String getUrl (const std::string& path) const      { return icecast.url (path); }
    int getIcecastPort() const noexcept                  { return icecast.getPort(); }
    StationDirectoryServer& getDirectory() noexcept      { return directory; }
    juce::StringArray getRequestLines() const            { return directory.getRequestLines(); }

    /** Why the last start, added station or cache failed (empty if none did), then
        icecast2's and the encoders' logs, for failure messages. */
    std::string getLog() const;

    /** Writes "server" into the settings file that every new instance reads, with the
        notices switched on from the start, as a product that ran before leaves them. */
    static void pointSettingsAt (const juce::String& server);

    /** Writes the list the directory serves as the station cache, as a product that ran
        before leaves it; false (and the log says why) when the directory served no
        whole list. */
    bool writeListAsCache (const juce::File& cacheFile);

    /** The tone's encoder settings (also for programs that build their own directory). */
    static IcecastFixture::Source toneSource (bool loud = false)
    {
        IcecastFixture::Source s;
        s.mount = mount;
        s.frequency = frequency;
        s.sampleRate = 44100;
        s.channels = 2;
        s.bitrateKbps = 128;
        s.name = "Tone FM";
        s.genre = "Test";
        s.description = "Loopback tone";
        if (loud)
            s.audioFilter = "volume=7.9,pan=stereo|c0=c0|c1=c0";   // ffmpeg's sine is 1/8
        return s;
    }

private:

    bool loud;
    std::string listFailure;
    IcecastFixture icecast;
    StationDirectoryServer directory;

    JUCE_DECLARE_NON_COPYABLE (ToneStation)
};

} // namespace kelvotest

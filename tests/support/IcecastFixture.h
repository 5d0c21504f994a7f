#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvotest
{

/** A real icecast2 server on 127.0.0.1 (free port, own passwords, config and logs
    in a temporary folder), fed by ffmpeg sources playing generated sine tones.

    icecast2 cannot bind port 0 from its configuration, so its port is picked free and
    released before icecast binds it: another process may take it meanwhile. And
    icecast2 2.4 now and then crashes when a request reaches it while it still starts
    up. start() tries another port when either happened; any other failure ends it, and
    getFailure() (also the head of getLog()) says why. The test's thread.

    Children are killed by process id (SIGTERM, then SIGKILL after 2 s) when the
    fixture is destroyed, when their parent test process dies, and by a watchdog
    after maxLifetimeSeconds.
*/
class IcecastFixture
{
public:
    struct Source
    {
        std::string mount = "/m";
        int frequency = 440;
        int sampleRate = 44100;
        int channels = 2;
        std::string encoder = "libmp3lame";     // ffmpeg -c:a
        std::string muxer = "mp3";              // ffmpeg -f
        std::string contentType = "audio/mpeg";
        std::string name = "Kelvo Test Station";
        std::string genre, description;         // icy-genre / icy-description when set
        int bitrateKbps = 0;                    // 0: the encoder's default
        std::string artist, title;              // Ogg comments
        int durationSeconds = 0;                // 0: endless
        std::string audioFilter;                // ffmpeg -af when set (e.g. a pan)
    };

    explicit IcecastFixture (int maxLifetimeSeconds = 110);
    ~IcecastFixture();

    /** Starts icecast2 and waits until it has answered five times as our own server
        (with our admin password) or ends. When it ends because it could not bind its
        port, or crashes, it is started again on another one (up to 20 ports, 5 crashes).
        A server that neither answers nor ends fails after 60 s, far beyond a loaded
        machine's start.
    */
    bool start();

    /** Starts an ffmpeg source and waits until its mount appears or the encoder ends
        (a hung one fails after 60 s). A mount whose source was just stopped is first
        waited for to leave the server's listing. */
    bool addSource (const Source& source);

    /** Whether icecast2 still runs (it may have crashed, or the watchdog ended it). */
    bool isServerRunning();

    /** Why the last start() or addSource() failed; empty after a success. */
    std::string getFailure() const;

    /** The failure, icecast's output and error log and the sources' ffmpeg output, for
        failure messages. */
    std::string getLog() const;

    /** Stops the source of that mount (its listeners see the stream end). */
    void stopSource (const std::string& mount);

    /** Sets the mount's title through the admin interface (MP3/AAC mounts). */
    bool setTitle (const std::string& mount, const std::string& title);

    int getPort() const noexcept { return port; }
    std::string url (const std::string& mount) const;

    /** A blocking GET on 127.0.0.1 (used to poll the server); returns the whole reply,
        or what came before the server fell silent for silenceMs. */
    static std::string httpGet (int port, const std::string& pathAndQuery, const std::string& extraHeaders = {},
                                int silenceMs = 10000);

    static int findFreePort();

private:
    struct Child { int pid; std::string mount; };
    enum class Start { answered, portTaken, crashed, failed };
    Start startOn (int port);
    std::string readFile (const std::string& name) const;
    void fail (const std::string& why);
    bool answersAsOurs() const;
    bool isListed (const std::string& mount) const;
    int spawn (const std::vector<std::string>& args, const std::string& logFile);
    static void kill (int pid);

    std::string folder, sourcePassword, adminPassword;
    int port = 0;
    int icecastPid = -1;
    std::vector<Child> sources;
    std::string failure, serverEnd = "killed by the fixture";
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    std::thread watchdog;
    int maxLifetime;
};

} // namespace kelvotest

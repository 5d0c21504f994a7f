#include "IcecastFixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace kelvotest
{

namespace
{
    std::string randomToken()
    {
        std::random_device rd;
        std::string s;
        const char* chars = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int i = 0; i < 16; ++i)
            s += chars[rd() % 36];
        return s;
    }

    // Bits gather in val, and a character is emitted whenever six or more are pending. Example:
    // "ab" (0x61 0x62) gives 'Y' after the first byte and 'W' after the second, leaving two bits.
    std::string base64 (const std::string& in)
    {
        static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        int val = 0, bits = -6;
        for (const char ch : in)
        {
            val = (val << 8) + static_cast<unsigned char> (ch);
            bits += 8;
            while (bits >= 0)
            {
                out.push_back (table[(val >> bits) & 0x3F]);
                bits -= 6;
            }
        }
        // Leftover bits are shifted up to fill six with zeros. For "ab" that gives 'I', and the
        // padding makes "YWI=".
        if (bits > -6)
            out.push_back (table[((val << 8) >> (bits + 8)) & 0x3F]);
        while (out.size() % 4 != 0)
            out.push_back ('=');
        return out;
    }

    // 127 is the status the child's _exit uses when execvp fails in spawn(), so that status reads
    // as a program that could not be run.
    std::string describeExit (int status)
    {
        if (WIFEXITED (status))
            return WEXITSTATUS (status) == 127 ? std::string ("it could not be run, exit status 127")
                                                : "exit status " + std::to_string (WEXITSTATUS (status));
        if (WIFSIGNALED (status))
            return "killed by signal " + std::to_string (WTERMSIG (status));
        return "status " + std::to_string (status);
    }

    // Keeps only the RFC 3986 unreserved characters and percent-encodes every other byte: "/m"
    // becomes "%2Fm". buf holds the three characters and the terminator.
    std::string urlEncode (const std::string& s)
    {
        std::string out;
        char buf[4];
        for (const char ch : s)
        {
            const auto c = static_cast<unsigned char> (ch);
            if (isalnum (c) || c == '-' || c == '_' || c == '.' || c == '~')
                out.push_back ((char) c);
            else
            {
                std::snprintf (buf, sizeof (buf), "%%%02X", c);
                out += buf;
            }
        }
        return out;
    }
}

// mkdtemp creates the folder with mode 0700. 0755 lets a server that has dropped to nobody reach
// its config and log folder inside it.
IcecastFixture::IcecastFixture (int maxLifetimeSeconds) : maxLifetime (maxLifetimeSeconds)
{
    char pattern[] = "/tmp/kelvo-icecast-XXXXXX";
    folder = mkdtemp (pattern);
    ::chmod (folder.c_str(), 0755);
    sourcePassword = randomToken();
    adminPassword = randomToken();

    // A test that hangs or crashes must not leave servers behind.
    watchdog = std::thread ([this]
    {
        std::unique_lock<std::mutex> lock (mutex);
        // The wait returns false only when maxLifetime passes without finished being set. The
        // kills then run under the lock, so they cannot overlap the destructor's, and the cleared
        // list and pid leave the destructor nothing to kill.
        if (! wake.wait_for (lock, std::chrono::seconds (maxLifetime), [this] { return finished; }))
        {
            for (auto& s : sources)
                kill (s.pid);
            if (icecastPid > 0)
                kill (icecastPid);
            sources.clear();
            icecastPid = -1;
        }
    });
}

IcecastFixture::~IcecastFixture()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        // finished is set under the lock before the notify, so the watchdog's predicate sees it
        // whether it is already waiting or not.
        finished = true;
        for (auto& s : sources)
            kill (s.pid);
        sources.clear();
        if (icecastPid > 0)
            kill (icecastPid);
        icecastPid = -1;
    }
    wake.notify_all();
    // Joined before the files go, so no thread still touches the fixture.
    watchdog.join();

    // The log files come before "/log", so remove() meets that folder empty.
    const std::string logs[] = { "/icecast.xml", "/log/access.log", "/log/error.log", "/icecast.out", "/log" };
    for (auto& l : logs)
        ::remove ((folder + l).c_str());
    // Four names, because addSource() picks the log by sources.size() % 4.
    for (auto& s : std::vector<std::string> { "/ffmpeg-0.log", "/ffmpeg-1.log", "/ffmpeg-2.log", "/ffmpeg-3.log" })
        ::remove ((folder + s).c_str());
    ::rmdir ((folder + "/log").c_str());
    ::rmdir (folder.c_str());
}

// Binding port 0 lets the kernel pick a free loopback port. Closing the socket frees it again, and
// another process may bind it before icecast2 does, which start() allows for.
int IcecastFixture::findFreePort()
{
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ::bind (fd, (sockaddr*) &addr, sizeof (addr));
    socklen_t len = sizeof (addr);
    ::getsockname (fd, (sockaddr*) &addr, &len);
    ::close (fd);
    return ntohs (addr.sin_port);
}

// SIGTERM, then up to 40 polls 50 ms apart (2 s) before SIGKILL. The blocking waitpid at the end
// also reaps the child. A pid of 0 or -1 is ignored, so a cleared icecastPid can be passed.
void IcecastFixture::kill (int pid)
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGTERM);
    for (int i = 0; i < 40; ++i)
    {
        if (::waitpid (pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
}

// argv points into args, which outlives the exec. The log is opened before fork with O_CLOEXEC,
// and the child's dup2 copies onto stdout and stderr do not carry that flag, so they survive the
// exec.
int IcecastFixture::spawn (const std::vector<std::string>& args, const std::string& logFile)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    const int logFd = ::open (logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        // errno is saved across the close so that the caller, which reads errno after a -1, sees
        // the fork error.
        const int forkError = errno;
        if (logFd >= 0)
            ::close (logFd);
        errno = forkError;
        return -1;
    }
    if (pid == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        const int devNull = ::open ("/dev/null", O_RDONLY);
        ::dup2 (devNull, 0);
        if (logFd >= 0)
        {
            ::dup2 (logFd, 1);
            ::dup2 (logFd, 2);
        }
        ::execvp (argv[0], argv.data());
        ::_exit (127);
    }
    if (logFd >= 0)
        ::close (logFd);
    return pid;
}

// HTTP/1.0 makes the server close after its reply, and recv returning 0 then ends the loop.
// SO_RCVTIMEO makes recv fail after silenceMs without data: 2000 gives {2, 0}, 1500 gives {1,
// 500000}. A failed connect returns an empty string, which every caller reads as no match.
std::string IcecastFixture::httpGet (int port, const std::string& pathAndQuery, const std::string& extraHeaders, int silenceMs)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    addr.sin_port = htons ((uint16_t) port);
    // Ends when the server stops sending for a while, not on a total clock: a loaded
    // machine can leave the server's thread unscheduled for seconds.
    timeval tv { silenceMs / 1000, (silenceMs % 1000) * 1000 };
    ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof (tv));
    if (::connect (fd, (sockaddr*) &addr, sizeof (addr)) != 0)
    {
        ::close (fd);
        return {};
    }
    const std::string request = "GET " + pathAndQuery + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
    ::send (fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buf[4096];
    for (;;)
    {
        const auto n = ::recv (fd, buf, sizeof (buf), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append (buf, (size_t) n);
        // The reply is capped near 1 MiB so a streaming mount cannot grow it without end.
        if (reply.size() > 1 << 20)
            break;
    }
    ::close (fd);
    return reply;
}

bool IcecastFixture::start()
{
    // Another process may bind the picked port before icecast does, and icecast2 itself
    // may crash when a request reaches it while it still starts up: both are worth
    // another start on another port. Any other failure ends it.
    for (int attempt = 0, crashes = 0; attempt < 20 && crashes < 5; ++attempt)
    {
        // Each try uses a new port. A taken port costs only an attempt, while a crash costs both
        // an attempt and a crash, so five crashes end the loop whatever the attempt count.
        const auto result = startOn (findFreePort());
        if (result == Start::answered)
        {
            failure.clear();
            return true;
        }

        {
            std::lock_guard<std::mutex> lock (mutex);
            // A server that failed on this port is ended and reaped before the next port is tried.
            // The pid may already be -1, which kill() ignores.
            kill (icecastPid);
            icecastPid = -1;
        }

        if (result == Start::failed)
            return false;
        if (result == Start::crashed)
            ++crashes;
    }
    // startOn() does not call fail() for a taken port, so the message is set here only if no
    // earlier failure left one.
    if (failure.empty())
        fail ("icecast2 could not bind any of 20 free ports: another process took each first");
    return false;
}

// /admin/stats requires this fixture's random admin password, so a 200 shows the server on the
// port is ours and not another process's.
bool IcecastFixture::answersAsOurs() const
{
    // A poll, tried again until the server answers or ends: no use waiting long on a
    // port another process took.
    return httpGet (port, "/admin/stats", "Authorization: Basic " + base64 ("admin:" + adminPassword) + "\r\n", 2000)
               .find ("200 OK") != std::string::npos;
}

IcecastFixture::Start IcecastFixture::startOn (int portToUse)
{
    port = portToUse;
    const auto logDir = folder + "/log";
    ::mkdir (logDir.c_str(), 0755);
    std::string owner;
    // Only when running as root is a changeowner block added and the log folder given to nobody.
    if (::geteuid() == 0)
    {
        // Icecast refuses to run as root: it drops to nobody, who must own the logs.
        if (auto* pw = ::getpwnam ("nobody"))
            ::chown (logDir.c_str(), pw->pw_uid, (gid_t) -1);
        owner = "<security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group></changeowner></security>";
    }

    std::ofstream xml (folder + "/icecast.xml");
    xml << "<icecast>\n"
           "<location>loopback</location><admin>test@localhost</admin>\n"
           "<limits><clients>50</clients><sources>8</sources><queue-size>524288</queue-size>"
           "<client-timeout>30</client-timeout><header-timeout>15</header-timeout><source-timeout>10</source-timeout>"
           "<burst-on-connect>1</burst-on-connect><burst-size>65535</burst-size></limits>\n"
           "<authentication><source-password>" << sourcePassword << "</source-password>"
           "<relay-password>" << sourcePassword << "</relay-password>"
           "<admin-user>admin</admin-user><admin-password>" << adminPassword << "</admin-password></authentication>\n"
           "<hostname>127.0.0.1</hostname>\n"
           "<listen-socket><port>" << port << "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
           "<fileserve>1</fileserve>\n"
           "<paths><basedir>/usr/share/icecast2</basedir><logdir>" << logDir << "</logdir>"
           "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
           "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>\n"
        << owner << "\n</icecast>\n";
    xml.close();

    int pid = -1, spawnError = 0;
    {
        std::lock_guard<std::mutex> lock (mutex);
        // Spawned under the lock so the watchdog never sees a running server without its pid.
        // errno is read there before later calls can change it.
        pid = icecastPid = spawn ({ "icecast2", "-c", folder + "/icecast.xml" }, folder + "/icecast.out");
        spawnError = errno;
    }
    if (pid < 0)
    {
        fail ("icecast2 could not be started: " + std::string (std::strerror (spawnError)));
        return Start::failed;
    }

    // Ours answers (a few times: a request that meets it still starting up may crash it,
    // and sources must not be the first to find out) or ends; the bound only ends a server
    // that hangs, far beyond the seconds a loaded machine takes to start one.
    for (int i = 0, answers = 0; i < 1200; ++i)
    {
        // Five answers are needed before the server counts as started. A failed try costs up to
        // the 2 s silence of answersAsOurs() plus the 50 ms sleep.
        if (answersAsOurs() && ++answers == 5)
            return Start::answered;

        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            {
                std::lock_guard<std::mutex> lock (mutex);
                icecastPid = -1;
            }
            // This message in icecast2's output means the port was taken, which start() answers
            // with another port.
            if (readFile ("/icecast.out").find ("Could not create listener socket") != std::string::npos)
                return Start::portTaken;

            fail ("icecast2 ended " + std::string (answers > 0 ? "just after it first answered" : "before it answered")
                  + " on port " + std::to_string (port) + " (" + describeExit (status) + ")");
            // A signal death counts as a crash and is retried. Any other exit ends start().
            return WIFSIGNALED (status) ? Start::crashed : Start::failed;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    fail ("icecast2 did not answer on port " + std::to_string (port) + " within 60 s");
    return Start::failed;
}

bool IcecastFixture::addSource (const Source& s)
{
    // -re feeds the lavfi sine at real-time pace. Without durationSeconds the tone never ends, and
    // with it the encoder ends on its own after that many seconds.
    std::vector<std::string> args { "ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                    "sine=frequency=" + std::to_string (s.frequency) + ":sample_rate=" + std::to_string (s.sampleRate)
                                        + (s.durationSeconds > 0 ? ":duration=" + std::to_string (s.durationSeconds) : std::string()),
                                    "-ac", std::to_string (s.channels), "-c:a", s.encoder };
    if (! s.audioFilter.empty())
        args.insert (args.end(), { "-af", s.audioFilter });
    if (! s.title.empty())
        args.insert (args.end(), { "-metadata", "title=" + s.title });
    if (! s.artist.empty())
        args.insert (args.end(), { "-metadata", "artist=" + s.artist });
    if (s.bitrateKbps > 0)
        args.insert (args.end(), { "-b:a", std::to_string (s.bitrateKbps) + "k" });
    args.insert (args.end(), { "-content_type", s.contentType, "-ice_name", s.name });
    if (! s.genre.empty())
        args.insert (args.end(), { "-ice_genre", s.genre });
    if (! s.description.empty())
        args.insert (args.end(), { "-ice_description", s.description });
    args.insert (args.end(), { "-f", s.muxer,
                               "icecast://source:" + sourcePassword + "@127.0.0.1:" + std::to_string (port) + s.mount });

    // A mount whose source was just stopped stays listed a moment; until it has gone, the
    // listing cannot tell the new source from the old one, and a listener would meet no source.
    for (int i = 0; isListed (s.mount); ++i)
    {
        if (i == 1200)
        {
            fail ("the mount " + s.mount + " was still listed 60 s after its source stopped");
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    int pid = -1, spawnError = 0;
    {
        std::lock_guard<std::mutex> lock (mutex);
        // The log name repeats every four sources: with four sources listed, the next one
        // truncates ffmpeg-0.log. The Child entry is recorded only for a real pid.
        pid = spawn (args, folder + "/ffmpeg-" + std::to_string (sources.size() % 4) + ".log");
        spawnError = errno;
        if (pid > 0)
            sources.push_back ({ pid, s.mount });
    }
    if (pid < 0)
    {
        fail ("the encoder of " + s.mount + " could not be started: " + std::strerror (spawnError));
        return false;
    }

    // The source appears or its encoder ends; the bound only ends one that hangs, far
    // beyond the seconds a loaded machine takes to start an encoder.
    for (int i = 0; i < 1200; ++i)
    {
        if (isListed (s.mount))
        {
            failure.clear();
            return true;
        }
        int status = 0;
        // An encoder that ended is reaped here, so its entry is dropped to keep the destructor
        // from killing a pid that is no longer ours.
        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            {
                std::lock_guard<std::mutex> lock (mutex);
                for (auto it = sources.begin(); it != sources.end(); ++it)
                    if (it->pid == pid)
                    {
                        sources.erase (it);
                        break;
                    }
            }
            fail ("the encoder of " + s.mount + " ended before its mount appeared (" + describeExit (status) + ")"
                  + (isServerRunning() ? std::string() : ": icecast2 is gone (" + serverEnd + ")"));
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    fail ("the mount " + s.mount + " did not appear within 60 s");
    return false;
}

bool IcecastFixture::isListed (const std::string& mount) const
{
    return httpGet (port, "/status-json.xsl").find ("\"listenurl\":\"http://127.0.0.1:" + std::to_string (port) + mount + "\"")
           != std::string::npos;
}

// Only the first source on that mount is stopped, and an unknown mount does nothing. The kill may
// hold the lock for up to 2 s.
void IcecastFixture::stopSource (const std::string& mount)
{
    std::lock_guard<std::mutex> lock (mutex);
    for (auto it = sources.begin(); it != sources.end(); ++it)
        if (it->mount == mount)
        {
            kill (it->pid);
            sources.erase (it);
            return;
        }
}

bool IcecastFixture::setTitle (const std::string& mount, const std::string& title)
{
    // Mount and title are percent-encoded into the query, and success is judged by "200 OK" in the
    // reply.
    const auto reply = httpGet (port, "/admin/metadata?mount=" + urlEncode (mount) + "&mode=updinfo&song=" + urlEncode (title),
                                "Authorization: Basic " + base64 ("admin:" + adminPassword) + "\r\n");
    return reply.find ("200 OK") != std::string::npos;
}

std::string IcecastFixture::url (const std::string& mount) const
{
    return "http://127.0.0.1:" + std::to_string (port) + mount;
}

bool IcecastFixture::isServerRunning()
{
    std::lock_guard<std::mutex> lock (mutex);
    int status = 0;
    // Reaping here records how the server ended for addSource()'s message. Once the pid is -1 the
    // answer stays false. If the watchdog or fixture killed it, serverEnd keeps its initial text.
    if (icecastPid > 0 && ::waitpid (icecastPid, &status, WNOHANG) == icecastPid)
    {
        serverEnd = describeExit (status);
        icecastPid = -1;
    }
    return icecastPid > 0;
}

std::string IcecastFixture::getFailure() const
{
    return failure;
}

void IcecastFixture::fail (const std::string& why)
{
    failure = why;
}

std::string IcecastFixture::readFile (const std::string& name) const
{
    // name carries its leading slash and is relative to the folder. A missing file reads as an
    // empty string.
    std::ifstream in (folder + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string IcecastFixture::getLog() const
{
    // The failure, when there is one, comes first, followed by each output and log file under its
    // own header.
    std::string all = failure.empty() ? std::string() : "--- failure\n" + failure + "\n";
    for (auto* name : { "/icecast.out", "/log/error.log", "/ffmpeg-0.log", "/ffmpeg-1.log", "/ffmpeg-2.log", "/ffmpeg-3.log" })
        all += std::string ("--- ") + name + "\n" + readFile (name);
    return all;
}

} // namespace kelvotest

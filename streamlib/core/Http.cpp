/*
 * Parses and resolves http and https URLs and opens a streaming HTTP connection to them. Interrupt
 * combines an abort flag, an eventfd that wakes a waiting poll, and a monotonic deadline; the same
 * object also serves as FFmpeg's interrupt callback. HttpConnection connects plain URLs over its
 * own non-blocking socket and hands TLS URLs to FFmpeg's tls protocol. It sends an HTTP/1.0 GET
 * and reads and checks the reply headers, keeping any body bytes that arrived with them. readBody
 * then serves the body with ICY metadata blocks cut out and handed to onMetadata. Callers use open
 * first, then getHeader or getLineBlock, then peek and readBody.
 */
#include "Http.h"
#include "NameLookup.h"
#include "streamlib_api.h"

extern "C"
{
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/time.h>
}

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace streamlib
{

namespace
{
    constexpr size_t maxUrlLength = 8192;
    // Cap on the header block. Exceeding it makes readHeaders fail.
    constexpr size_t maxHeaderBytes = 16 * 1024;
    // Cap on header lines, the status line included.
    constexpr size_t maxHeaderLines = 100;
    // The largest icy-metaint accepted, which is 1 MiB.
    constexpr int maxMetaInterval = 1048576;

    // Lowers only ASCII letters and does not depend on the locale.
    std::string toLower (std::string s)
    {
        for (auto& c : s)
            if (c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');
        return s;
    }

    // Only s is lowered, so prefix must already be in lower case.
    bool startsWithIgnoringCase (const std::string& s, const char* prefix)
    {
        const size_t n = std::strlen (prefix);
        return s.size() >= n && toLower (s.substr (0, n)) == prefix;
    }

    // Strips only spaces and tabs.
    std::string trim (const std::string& s)
    {
        size_t a = 0, b = s.size();
        while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
        while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
        return s.substr (a, b - a);
    }

    // Removes "." and ".." segments of an absolute path.
    std::string normalisePath (const std::string& path)
    {
        // Splits off the query and fragment and appends them again unchanged. The loop starts at
        // index 1, so the path is taken to begin with '/'. For example, "/a/b/../c/./d" becomes
        // "/a/c/d".
        const auto q = path.find_first_of ("?#");
        const std::string p = path.substr (0, q);
        const std::string rest = q == std::string::npos ? std::string() : path.substr (q);

        std::vector<std::string> segments;
        size_t start = 1;
        while (start <= p.size())
        {
            auto slash = p.find ('/', start);
            if (slash == std::string::npos) slash = p.size();
            const auto seg = p.substr (start, slash - start);
            // A final ".." or "." pushes an empty segment so the result keeps its trailing slash:
            // "/a/b/.." becomes "/a/". A ".." at the root pops nothing.
            if (seg == "..")  { if (! segments.empty()) segments.pop_back(); if (slash == p.size()) segments.push_back (""); }
            else if (seg == ".") { if (slash == p.size()) segments.push_back (""); }
            else segments.push_back (seg);
            start = slash + 1;
        }

        std::string out;
        for (auto& s : segments)
            out += "/" + s;
        return (out.empty() ? "/" : out) + rest;
    }
}

//==============================================================================
bool Url::parse (const std::string& text, Url& out)
{
    // Rejects spaces, control characters and DEL anywhere in the text. Bytes of 0x80 and above
    // pass.
    if (text.empty() || text.size() > maxUrlLength)
        return false;

    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f)
            return false;

    const auto colon = text.find ("://");
    if (colon == std::string::npos)
        return false;

    const auto scheme = toLower (text.substr (0, colon));
    if (scheme != "http" && scheme != "https")
        return false;

    const auto authorityStart = colon + 3;
    auto authorityEnd = text.find_first_of ("/?#", authorityStart);
    if (authorityEnd == std::string::npos)
        authorityEnd = text.size();

    auto authority = text.substr (authorityStart, authorityEnd - authorityStart);
    // Drops any user information. rfind picks the last '@', so an '@' inside a password goes with
    // it.
    const auto at = authority.rfind ('@');
    if (at != std::string::npos)
        authority = authority.substr (at + 1);

    std::string host, port;
    // A bracketed IPv6 literal is stored without its brackets. After ']' only a ':' and a port may
    // follow.
    if (! authority.empty() && authority[0] == '[')
    {
        const auto close = authority.find (']');
        if (close == std::string::npos)
            return false;
        host = authority.substr (1, close - 1);
        if (close + 1 < authority.size())
        {
            if (authority[close + 1] != ':')
                return false;
            port = authority.substr (close + 2);
        }
    }
    else
    {
        // The first ':' splits host from port. "host:" leaves the port empty and so takes the
        // default, while "a:b:c" fails the digit check below.
        const auto c = authority.find (':');
        host = authority.substr (0, c);
        if (c != std::string::npos)
            port = authority.substr (c + 1);
    }

    if (host.empty() || host.find_first_of ("/\\[]") != std::string::npos)
        return false;

    int portNumber = scheme == "https" ? 443 : 80;
    if (! port.empty())
    {
        // Accepts at most five digits within 1 to 65535, so "0" and "70000" both fail.
        if (port.size() > 5 || port.find_first_not_of ("0123456789") != std::string::npos)
            return false;
        portNumber = std::atoi (port.c_str());
        if (portNumber < 1 || portNumber > 65535)
            return false;
    }

    // The path keeps its query but drops its fragment. A path that does not start with '/', such
    // as "?x", is prefixed with one, giving "/?x".
    auto path = text.substr (authorityEnd);
    const auto hash = path.find ('#');
    if (hash != std::string::npos)
        path = path.substr (0, hash);
    if (path.empty() || path[0] != '/')
        path = "/" + path;

    // out is written only once every check has passed.
    out.full = text;
    out.scheme = scheme;
    out.host = host;
    out.port = portNumber;
    out.path = path;
    out.tls = scheme == "https";
    return true;
}

// A reference with a scheme before any '/', '?' or '#' comes back unchanged. "//h/x" takes this
// URL's scheme without normalising, "/x" takes this origin with its dots normalised, and "?q"
// replaces the query. Any other reference is merged with the base path's directory. With base
// "/radio/list.m3u?id=1", "../live.mp3" becomes origin + "/live.mp3".
std::string Url::resolve (const std::string& ref) const
{
    const auto r = trim (ref);
    const auto colon = r.find (':');
    const auto firstSpecial = r.find_first_of ("/?#");

    if (colon != std::string::npos && colon > 0 && (firstSpecial == std::string::npos || colon < firstSpecial))
        return r;   // has its own scheme (checked by the caller)

    // A host containing ':' is an IPv6 literal and gets its brackets back. The default port for
    // the scheme is left out.
    const bool ipv6 = host.find (':') != std::string::npos;
    const std::string hostPart = (ipv6 ? "[" + host + "]" : host)
                                 + ((port == (tls ? 443 : 80)) ? std::string() : ":" + std::to_string (port));

    if (r.rfind ("//", 0) == 0)
        return scheme + ":" + r;

    const std::string origin = scheme + "://" + hostPart;

    if (! r.empty() && r[0] == '/')
        return origin + normalisePath (r);

    if (! r.empty() && r[0] == '?')
        return origin + path.substr (0, path.find ('?')) + r;

    auto basePath = path.substr (0, path.find ('?'));
    // Keeps everything up to and including the last '/'. With no '/', rfind gives npos, npos + 1
    // is 0, and the base is empty.
    basePath = basePath.substr (0, basePath.rfind ('/') + 1);
    return origin + normalisePath (basePath + r);
}

// Uses the same host and port rule as resolve: brackets around IPv6 literals and no port when it
// is the scheme's default.
std::string Url::hostHeader() const
{
    const bool ipv6 = host.find (':') != std::string::npos;
    std::string h = ipv6 ? "[" + host + "]" : host;
    if (port != (tls ? 443 : 80))
        h += ":" + std::to_string (port);
    return h;
}

// Only a dot after the last '/' counts, so "/a.b/c" gives "" and "/x.MP3?y" gives "mp3".
std::string Url::lowerExtension() const
{
    auto p = path.substr (0, path.find ('?'));
    const auto slash = p.rfind ('/');
    const auto dot = p.rfind ('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return toLower (p.substr (dot + 1));
}

//==============================================================================
Interrupt::Interrupt() noexcept
    : wakeFd (eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

Interrupt::~Interrupt()
{
    // eventfd may have failed in the constructor, leaving wakeFd at -1.
    if (wakeFd >= 0)
        close (wakeFd);
}

void Interrupt::trigger() noexcept
{
    // Set before the descriptor is written, so a poll woken by it always finds the abort already
    // visible.
    abort.store (true);
    // Never read again: the descriptor stays readable, as the abort stays set.
    if (wakeFd >= 0)
        (void) eventfd_write (wakeFd, 1);
}

void Interrupt::setTimeoutFromNow (int64_t microseconds) noexcept
{
    // The deadline is kept in av_gettime_relative microseconds, which is monotonic time.
    deadlineUs.store (av_gettime_relative() + microseconds);
}

bool Interrupt::expired() const noexcept
{
    return av_gettime_relative() > deadlineUs.load();
}

// FFmpeg's interrupt callback. A non-zero return makes a blocking FFmpeg call such as avio_open2
// or avio_read_partial give up, on abort or once the deadline has passed.
int Interrupt::callback (void* self)
{
    auto* i = static_cast<Interrupt*> (self);
    return (i->abort.load() || i->expired()) ? 1 : 0;
}

//==============================================================================
HttpConnection::~HttpConnection()
{
    if (io != nullptr)
        avio_closep (&io);
    if (fd >= 0)
        close (fd);
}

// Returns 1 once fd reports any of events or an error or hang-up. It returns AVERROR_EXIT on
// abort, a passed deadline or a readable wake descriptor, and AVERROR(errno) when poll fails.
int HttpConnection::waitForSocket (short events)
{
    for (;;)
    {
        if (interrupt.abort.load())
            return AVERROR_EXIT;

        const int64_t left = interrupt.deadlineUs.load() - av_gettime_relative();
        if (left <= 0)
            return AVERROR_EXIT;

        pollfd fds[2] = { { fd, events, 0 }, { interrupt.wakeFd, POLLIN, 0 } };
        // Waits in slices of at most 100 ms so abort and deadline are checked again. The +1 keeps
        // a remaining 0.5 ms from rounding to a zero wait that would spin. For example, 250000 µs
        // left gives 251, capped to 100.
        const int r = poll (fds, interrupt.wakeFd >= 0 ? 2 : 1, (int) std::min<int64_t> (left / 1000 + 1, 100));

        if (r < 0 && errno != EINTR)
            return AVERROR (errno);
        if (r > 0 && fds[1].revents != 0)
            return AVERROR_EXIT;
        if (r > 0 && fds[0].revents != 0)
            return 1;
    }
}

int HttpConnection::connectSocket (const Url& url)
{
    NameLookup lookup;
    // A failed name lookup returns its own code unchanged.
    if (const int rc = lookup.resolve (url.host, url.port, interrupt))
        return rc;

    // Kept when the lookup yields no address at all.
    int lastError = ECONNREFUSED;
    // Tries each address in turn until one connects. All addresses share the single deadline set
    // by open.
    for (auto* a = lookup.getAddresses(); a != nullptr && fd < 0; a = a->ai_next)
    {
        fd = socket (a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
        {
            lastError = errno;
            continue;
        }

        int error = 0;
        if (connect (fd, a->ai_addr, a->ai_addrlen) != 0)
        {
            error = errno;
            // A non-blocking connect reports EINPROGRESS. Its outcome is read from SO_ERROR once
            // the socket becomes writable.
            if (error == EINPROGRESS)
            {
                const int w = waitForSocket (POLLOUT);
                socklen_t length = sizeof (error);
                if (w < 0)
                    error = w == AVERROR_EXIT ? ETIMEDOUT : AVUNERROR (w);
                else if (getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            }
        }

        if (error != 0)
        {
            lastError = error;
            close (fd);
            fd = -1;
            // Once the wait has ended, the remaining addresses are not tried.
            if (interrupt.abort.load() || interrupt.expired())
                break;
        }
    }

    return fd >= 0 ? 0 : mapOpenError (AVERROR (lastError), false);
}

int HttpConnection::sendAll (const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        // MSG_NOSIGNAL makes a peer that has closed the connection yield EPIPE instead of raising
        // SIGPIPE.
        const auto n = send (fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0)
        {
            done += (size_t) n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return AVERROR (errno);
        // A full send buffer, or a send of 0, waits until the socket is writable again or the wait
        // ends.
        const int w = waitForSocket (POLLOUT);
        if (w < 0)
            return w;
    }
    return 0;
}

int HttpConnection::mapOpenError (int averror, bool tls) const
{
    // An abort counts as a time-out whatever the underlying error, so it is checked first.
    if (interrupt.abort.load())
        return BASS_ERROR_TIMEOUT;

    if (averror == AVERROR_EXIT || averror == AVERROR (ETIMEDOUT) || averror == AVERROR (EAGAIN))
        return BASS_ERROR_TIMEOUT;

    if (averror == AVERROR (ECONNREFUSED) || averror == AVERROR (ECONNRESET))
        return BASS_ERROR_FILEOPEN;

    if (averror == AVERROR (ENETUNREACH) || averror == AVERROR (EHOSTUNREACH) || averror == AVERROR (ENETDOWN))
        return BASS_ERROR_NONET;

    // Any other failure while opening TLS is reported as a TLS error.
    return tls ? BASS_ERROR_SSL : BASS_ERROR_FILEOPEN;
}

// timeout is in milliseconds. Each phase gets a fresh deadline: connection, name lookup, TLS open
// and request write, and readHeaders sets its own. HTTP/1.0 with Connection: close makes the body
// run until the peer closes. Icy-MetaData asks for the interleaved titles that readBody strips
// out.
int HttpConnection::open (const Url& url, int timeout)
{
    timeoutMs = timeout;

    const std::string request = "GET " + url.path + " HTTP/1.0\r\n"
                                "Host: " + url.hostHeader() + "\r\n"
                                "User-Agent: Kelvo/1.2.0\r\n"
                                "Icy-MetaData: 1\r\n"
                                "Connection: close\r\n\r\n";

    if (! url.tls)
    {
        interrupt.setTimeoutFromNow ((int64_t) timeoutMs * 1000);
        const int rc = connectSocket (url);
        if (rc != 0)
            return rc;

        const int sent = sendAll (request);
        if (sent < 0)
            return mapOpenError (sent, false);

        return readHeaders();
    }

    // FFmpeg reports a failed name lookup like any other I/O error; look it up first
    // so that an unknown host is told apart from a refused connection, and so that a
    // name server that never answers is given up on here, where an abort ends the wait.
    // FFmpeg then looks the name up once more: it is given the name, not the address
    // found, because FFmpeg 5.1 sends no server name (SNI) to a numeric host. Should that
    // second lookup hang, only this stream's thread waits in it: an abort still returns
    // the open to its caller at once, and nothing else waits for the thread.
    {
        interrupt.setTimeoutFromNow ((int64_t) timeoutMs * 1000);
        NameLookup lookup;
        if (const int rc = lookup.resolve (url.host, url.port, interrupt))
            return rc;
    }

    if (interrupt.abort.load())
        return BASS_ERROR_TIMEOUT;

    const bool ipv6 = url.host.find (':') != std::string::npos;
    // IPv6 literals are bracketed again so FFmpeg can split host from port.
    const std::string address = "tls://" + (ipv6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string (url.port);

    // FFmpeg checks no certificate unless asked to.
    AVDictionary* options = nullptr;
    av_dict_set (&options, "tls_verify", "1", 0);
    // Sets the name the certificate is checked against.
    av_dict_set (&options, "verifyhost", url.host.c_str(), 0);

    AVIOInterruptCB cb { &Interrupt::callback, &interrupt };
    interrupt.setTimeoutFromNow ((int64_t) timeoutMs * 1000);

    // Opened for reading and writing because the request and the reply go over the same context.
    const int rc = avio_open2 (&io, address.c_str(), AVIO_FLAG_READ_WRITE, &cb, &options);
    av_dict_free (&options);

    if (rc < 0)
    {
        // Cleared so the destructor does not close a context that was never opened.
        io = nullptr;
        return mapOpenError (rc, url.tls);
    }

    interrupt.setTimeoutFromNow ((int64_t) timeoutMs * 1000);
    // avio_write reports nothing itself, so a failure shows up only in io->error after the flush.
    avio_write (io, (const unsigned char*) request.data(), (int) request.size());
    avio_flush (io);

    if (io->error < 0)
        return mapOpenError (io->error, url.tls);

    return readHeaders();
}

// Serves the bytes that arrived after the header block first, then the plain socket, then the TLS
// context. It returns a positive count, AVERROR_EOF, AVERROR_EXIT, or another AVERROR code.
int HttpConnection::readRaw (uint8_t* buffer, int size)
{
    if (rawPendingPos < rawPending.size())
    {
        const int n = (int) std::min ((size_t) size, rawPending.size() - rawPendingPos);
        std::memcpy (buffer, rawPending.data() + rawPendingPos, (size_t) n);
        rawPendingPos += (size_t) n;
        return n;
    }

    if (fd >= 0)
    {
        for (;;)
        {
            if (interrupt.abort.load())
                return AVERROR_EXIT;
            const auto n = recv (fd, buffer, (size_t) size, 0);
            if (n > 0)
                return (int) n;
            if (n == 0)
                return AVERROR_EOF;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return AVERROR (errno);
            const int w = waitForSocket (POLLIN);
            if (w < 0)
                return w;
        }
    }

    if (io == nullptr)
        return AVERROR_EOF;

    for (;;)
    {
        // On a read-write context only the partial read goes straight to the socket.
        const int n = avio_read_partial (io, buffer, size);
        if (n > 0)
            return n;
        if (n == 0)
            return AVERROR_EOF;
        // EAGAIN is retried until abort or the deadline.
        if (n == AVERROR (EAGAIN) && ! (interrupt.abort.load() || interrupt.expired()))
            continue;
        if (interrupt.abort.load() || interrupt.expired())
            return AVERROR_EXIT;
        return n;
    }
}

// Returns size or a negative code. Bytes already read before an error are not reported.
int HttpConnection::readRawFully (uint8_t* buffer, int size)
{
    int done = 0;
    while (done < size)
    {
        const int n = readRaw (buffer + done, size - done);
        if (n < 0)
            return n;
        done += n;
    }
    return done;
}

// Reads until the first blank line, ending in CRLF CRLF or LF LF, whichever comes first. The bytes
// after it are kept in rawPending for the body. It then splits the block into lines, reads the
// status code and checks icy-metaint. It returns 0 or a BASS error code.
int HttpConnection::readHeaders()
{
    std::string raw;
    uint8_t chunk[2048];
    size_t headerEnd = std::string::npos;
    size_t endLength = 0;

    // The whole header block must arrive within one time-out.
    interrupt.setTimeoutFromNow ((int64_t) timeoutMs * 1000);

    while (headerEnd == std::string::npos)
    {
        // Checked before each read, so raw can grow by at most one chunk past the cap. That excess
        // is caught by the check after the loop.
        if (raw.size() > maxHeaderBytes)
            return BASS_ERROR_FILEOPEN;

        const int n = readRaw (chunk, (int) sizeof (chunk));

        if (n == AVERROR_EXIT || n == AVERROR (ETIMEDOUT))
            return BASS_ERROR_TIMEOUT;
        if (n < 0)
            return BASS_ERROR_FILEOPEN;

        raw.append ((const char*) chunk, (size_t) n);

        const auto crlf = raw.find ("\r\n\r\n");
        const auto lf = raw.find ("\n\n");
        if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf))   { headerEnd = crlf; endLength = 4; }
        else if (lf != std::string::npos)                                           { headerEnd = lf; endLength = 2; }

        // Checked on every pass once five bytes have arrived. Only the first bytes are compared.
        if (lines.empty() && raw.size() >= 5)
        {
            // Anything but an HTTP or ICY status line is not a reply worth waiting for.
            if (raw.compare (0, 5, "HTTP/") != 0 && raw.compare (0, 4, "ICY ") != 0)
                return BASS_ERROR_FILEOPEN;
        }
    }

    if (headerEnd > maxHeaderBytes)
        return BASS_ERROR_FILEOPEN;

    rawPending = raw.substr (headerEnd + endLength);
    rawPendingPos = 0;

    const auto block = raw.substr (0, headerEnd);
    size_t start = 0;
    // "<=" keeps a last line with no newline after it, so an empty block still yields one empty
    // line.
    while (start <= block.size())
    {
        auto nl = block.find ('\n', start);
        if (nl == std::string::npos) nl = block.size();
        auto line = block.substr (start, nl - start);
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back (line);
        if (lines.size() > maxHeaderLines)
        {
            lines.clear();
            return BASS_ERROR_FILEOPEN;
        }
        start = nl + 1;
    }

    const auto& statusLine = lines.front();
    icy = statusLine.compare (0, 4, "ICY ") == 0;
    const auto space = statusLine.find (' ');
    if (space == std::string::npos)
        return BASS_ERROR_FILEOPEN;
    // Parses the number after the first space: "HTTP/1.0 200 OK" gives 200, while "ICY abc" gives
    // 0 and is rejected.
    status = std::atoi (statusLine.c_str() + space + 1);
    if (status < 100 || status > 999)
        return BASS_ERROR_FILEOPEN;

    const auto metaint = getHeader ("icy-metaint");
    if (! metaint.empty())
    {
        // At most eight digits, then checked to lie within 1 to maxMetaInterval.
        if (metaint.size() > 8 || metaint.find_first_not_of ("0123456789") != std::string::npos)
            return BASS_ERROR_FILEOPEN;
        const long value = std::atol (metaint.c_str());
        if (value < 1 || value > maxMetaInterval)
            return BASS_ERROR_FILEOPEN;
        metaInterval = (int) value;
        // Counts the audio bytes left before the next metadata length byte.
        untilMeta = metaInterval;
    }

    return 0;
}

// Each line ends in a NUL, and one more NUL ends the list. For example, "HTTP/1.0 200 OK" and "a:
// b" become "HTTP/1.0 200 OK\0a: b\0\0".
std::string HttpConnection::getLineBlock() const
{
    std::string out;
    for (auto& l : lines)
    {
        out += l;
        out.push_back ('\0');
    }
    out.push_back ('\0');
    return out;
}

// Skips the status line and matches "name:" without regard to case. The first match wins and its
// value is trimmed. A missing header and an empty value both give "".
std::string HttpConnection::getHeader (const char* name) const
{
    const auto prefix = toLower (name) + ":";
    for (size_t i = 1; i < lines.size(); ++i)
        if (startsWithIgnoringCase (lines[i], prefix.c_str()))
            return trim (lines[i].substr (prefix.size()));
    return {};
}

// Serves peeked bytes first, then body bytes with the metadata cut out. A return of 0 means the
// body has ended and stays 0 from then on.
int HttpConnection::readBody (uint8_t* buffer, int size)
{
    if (peekedPos < peeked.size())
    {
        const int n = (int) std::min ((size_t) size, peeked.size() - peekedPos);
        std::memcpy (buffer, peeked.data() + peekedPos, (size_t) n);
        peekedPos += (size_t) n;
        return n;
    }

    if (endOfBody)
        return 0;

    // A body that sends nothing for one time-out has ended.
    interrupt.setTimeoutFromNow ((int64_t) timeoutMs * 1000);

    for (;;)
    {
        // With metaint 8192, after 8192 audio bytes comes one length byte. A byte of 2 means 32
        // bytes of metadata, which go to onMetadata. A zero length byte means no metadata this
        // time.
        if (metaInterval > 0 && untilMeta == 0)
        {
            uint8_t lengthByte = 0;
            int rc = readRawFully (&lengthByte, 1);
            if (rc < 0)
                return rc == AVERROR_EOF ? (endOfBody = true, 0) : rc;

            const int length = lengthByte * 16;
            if (length > 0)
            {
                // 255 × 16 = 4080 is the largest length a single byte can announce, so the block
                // always fits.
                uint8_t block[255 * 16];
                rc = readRawFully (block, length);
                if (rc < 0)
                    return rc == AVERROR_EOF ? (endOfBody = true, 0) : rc;
                if (onMetadata)
                    onMetadata ((const char*) block, (size_t) length);
            }
            untilMeta = metaInterval;
        }

        // Never asks for more than untilMeta, so one read never runs into a metadata block.
        const int wanted = metaInterval > 0 ? std::min (size, untilMeta) : size;
        const int n = readRaw (buffer, wanted);
        if (n == AVERROR_EOF)
        {
            endOfBody = true;
            return 0;
        }
        if (n < 0)
            return n;
        if (metaInterval > 0)
            untilMeta -= n;
        return n;
    }
}

// Collects the body up to maxBytes and returns 0 or a BASS error code. Going past maxBytes fails.
// A time-out fails. Any other read error counts as the end of the body once some bytes have
// arrived.
int HttpConnection::readWholeBody (std::string& out, size_t maxBytes)
{
    out.clear();
    uint8_t chunk[4096];
    for (;;)
    {
        const int n = readBody (chunk, (int) sizeof (chunk));
        if (n == 0)
            return 0;
        if (n == AVERROR_EXIT)
            return BASS_ERROR_TIMEOUT;
        if (n < 0)
            return out.empty() ? BASS_ERROR_FILEOPEN : 0;
        out.append ((const char*) chunk, (size_t) n);
        if (out.size() > maxBytes)
            return BASS_ERROR_FILEOPEN;
    }
}

// Reads up to numBytes through readBody and then pushes them back so the next reads return them
// again. Unread peeked bytes that readBody served are already past peekedPos, so the splice keeps
// them once. It fails only when nothing could be read.
int HttpConnection::peek (size_t numBytes, std::string& out)
{
    std::string got;
    uint8_t chunk[64];
    while (got.size() < numBytes)
    {
        const int n = readBody (chunk, (int) std::min (sizeof (chunk), numBytes - got.size()));
        if (n == 0)
            break;
        if (n < 0)
        {
            if (got.empty())
                return n;
            break;
        }
        got.append ((const char*) chunk, (size_t) n);
    }
    // The new bytes go in front of the unread remainder of any earlier peek.
    peeked = got + peeked.substr (peekedPos);
    peekedPos = 0;
    out = got;
    return 0;
}

} // namespace streamlib

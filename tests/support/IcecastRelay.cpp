#include "IcecastRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kelvotest
{

namespace
{
    /** Length of the MPEG-1 layer III frame whose header starts at p, or 0. */
    size_t layer3FrameLength (const std::string& b, size_t p)
    {
        // The header's third byte picks a bitrate from its top four bits, a sample rate from bits
        // 2 and 3 and a padding byte from bit 1; a zero entry means the index gives no length.
        static constexpr int kbps[16] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
        static constexpr int rates[4] = { 44100, 48000, 32000, 0 };
        if (p + 4 > b.size() || (uint8_t) b[p] != 0xFF || ((uint8_t) b[p + 1] & 0xFE) != 0xFA)
            return 0;
        const auto h = (uint8_t) b[p + 2];
        const int bitrate = kbps[h >> 4] * 1000, rate = rates[(h >> 2) & 3];
        // 144 × bitrate / rate, plus padding: a third byte of 0x90 gives 128 kbps at 44100 Hz, so
        // 18432000 / 44100 = 417 bytes.
        return bitrate == 0 || rate == 0 ? 0 : (size_t) (144 * bitrate / rate + ((h >> 1) & 1));
    }

    /** Where a body should start to begin 100 bytes inside a frame; npos until known. */
    size_t insideAFrame (const std::string& body)
    {
        for (size_t p = 0; p + 4 <= body.size(); ++p)
        {
            const size_t length = layer3FrameLength (body, p);
            if (length == 0)
                continue;
            // The next header has not fully arrived yet; npos makes the caller wait for more bytes
            // instead of trusting a lone sync-like pattern.
            if (p + length + 4 > body.size())
                return std::string::npos;
            // A candidate counts only when another header follows right at its end, so a stray
            // sync-like byte pair inside the audio is skipped.
            if (layer3FrameLength (body, p + length) != 0)
                return p + 100;
        }
        return std::string::npos;
    }
}

LoopbackHttpServer::Handler icecastRelay (int icecastPort, const std::string& mount, const std::string& typeHeader,
                                          bool startInsideAFrame)
{
    // Captures by value because the handler outlives this call and runs later on the server's
    // connection thread.
    return [=] (LoopbackHttpServer::Connection& c)
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        addr.sin_port = htons ((uint16_t) icecastPort);
        // A 100 ms receive time-out makes recv return EAGAIN regularly, so the loop sees
        // isStopping() even while the mount sends nothing.
        timeval tv { 0, 100000 };
        ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof (tv));
        if (::connect (fd, (sockaddr*) &addr, sizeof (addr)) == 0)
        {
            const std::string request = "GET " + mount + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
            ::send (fd, request.data(), request.size(), MSG_NOSIGNAL);
            std::string pending;
            bool headersSent = false, started = ! startInsideAFrame;
            char buffer[4096];
            while (! c.isStopping())
            {
                const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
                // The end of the upstream stream or a real error ends the relay; a time-out just
                // goes round again.
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                    break;
                if (n < 0)
                    continue;
                pending.append (buffer, (size_t) n);
                if (! headersSent)
                {
                    // Bytes collect in pending until the whole header block has arrived.
                    const auto end = pending.find ("\r\n\r\n");
                    if (end == std::string::npos)
                        continue;
                    // A refusal (a mount that is not there) goes on as it is: passed on as
                    // audio, its page would look like a broken station.
                    if (pending.compare (0, 13, "HTTP/1.0 200 ") != 0 && pending.compare (0, 13, "HTTP/1.1 200 ") != 0)
                    {
                        headersSent = started = true;
                        if (! c.send (pending))
                            break;
                        pending.clear();
                        continue;
                    }
                    // The upstream headers are dropped; an empty typeHeader leaves the reply with
                    // no Content-Type line at all.
                    if (! c.send ("HTTP/1.0 200 OK\r\n" + typeHeader + "\r\n"))
                        break;
                    // Whatever followed the blank line is the start of the body and stays in
                    // pending.
                    pending.erase (0, end + 4);
                    headersSent = true;
                }
                if (! started)
                {
                    // Until a frame pair is found nothing of the body is sent, and pending keeps
                    // growing.
                    const auto start = insideAFrame (pending);
                    if (start == std::string::npos)
                        continue;
                    pending.erase (0, start);
                    started = true;
                }
                // From here on each chunk is forwarded and dropped at once, so pending never holds
                // more than one read.
                if (! c.send (pending))
                    break;
                pending.clear();
            }
        }
        ::close (fd);
    };
}

} // namespace kelvotest

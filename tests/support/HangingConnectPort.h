#pragma once

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace kelvotest
{

/** A port on 127.0.0.1 whose connects hang, as behind a firewall that drops packets.

    It listens with a backlog of 0 and never accepts; a few connects of its own fill
    the accept queue, after which the kernel drops every further SYN and a client's
    connect waits for its own time-out. connectsHang() checks that it does.
*/
class HangingConnectPort
{
public:
    HangingConnectPort()
    {
        listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (a);

        if (listener < 0 || ::bind (listener, reinterpret_cast<sockaddr*> (&a), sizeof (a)) != 0
            || ::listen (listener, 0) != 0 || ::getsockname (listener, reinterpret_cast<sockaddr*> (&a), &length) != 0)
            return;

        port = ntohs (a.sin_port);

        for (int i = 0; i < 3; ++i)
            fillers.push_back (startConnect());
    }

    ~HangingConnectPort()
    {
        for (auto fd : fillers)
            if (fd >= 0)
                ::close (fd);
        if (listener >= 0)
            ::close (listener);
    }

    int getPort() const noexcept  { return port; }

    /** "http://<host>:<port>", the host 127.0.0.1 unless another name is given. */
    juce::String getAddress (const juce::String& host = "127.0.0.1") const
    {
        return "http://" + host + ":" + juce::String (port);
    }

    /** True when a new connect is still pending after waitMs. */
    bool connectsHang (int waitMs = 300) const
    {
        const auto fd = startConnect();
        if (fd < 0)
            return false;
        pollfd p { fd, POLLOUT, 0 };
        const auto ready = ::poll (&p, 1, waitMs);
        ::close (fd);
        return ready == 0;
    }

    /** Connects to the port now waiting for an answer, of this process and others
        (the kernel's list of TCP sockets in SYN_SENT): one more than before shows that
        a client has begun its connect. */
    static int pendingConnects (int toPort)
    {
        const auto remote = juce::String::toHexString (toPort).paddedLeft ('0', 4).toUpperCase();
        int n = 0;
        std::ifstream table ("/proc/net/tcp");   // a size of 0 to stat, so not through juce::File
        for (std::string line; std::getline (table, line);)
        {
            const auto fields = juce::StringArray::fromTokens (juce::String (line).trim(), " ", {});
            if (fields.size() > 3 && fields[2].endsWith (":" + remote) && fields[3] == "02")
                ++n;
        }
        return n;
    }

    int pendingConnects() const  { return pendingConnects (port); }

    HangingConnectPort (const HangingConnectPort&) = delete;
    HangingConnectPort& operator= (const HangingConnectPort&) = delete;

private:
    int startConnect() const
    {
        const auto fd = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        a.sin_port = htons ((uint16_t) port);
        ::connect (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a));
        return fd;
    }

    int listener = -1;
    int port = 0;
    std::vector<int> fillers;
};

} // namespace kelvotest

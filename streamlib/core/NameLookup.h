#pragma once

#include <string>

struct addrinfo;

namespace streamlib
{

struct Interrupt;

/** The addresses of a host, looked up so that the waiting thread can give up at once.

    A name lookup cannot be interrupted: getaddrinfo returns when the name server answers
    or gives up, which may take many seconds. So a name is looked up on a helper thread of
    its own while the stream thread waits for the answer, its interrupt's abort or its
    deadline, whichever comes first. A lookup given up on is left to finish by itself: the
    helper owns a share of the record they both use and frees it (and any answer) when it
    returns. Numeric addresses are converted on the calling thread.

    The helper runs code of this library until its lookup returns, which is why the
    library is linked never to be unloaded.

    Runs on the stream's own thread.
*/
class NameLookup
{
public:
    NameLookup() = default;
    ~NameLookup();

    /** Looks up the host's stream-socket addresses for the port. Returns 0 and keeps the
        list (see getAddresses), BASS_ERROR_NONET when the lookup failed,
        BASS_ERROR_TIMEOUT when it was aborted or its deadline passed first, or
        BASS_ERROR_MEM when no helper thread could be started. */
    int resolve (const std::string& host, int port, Interrupt& interrupt);

    /** The addresses found, in the order to try them; nullptr before a successful resolve. */
    const addrinfo* getAddresses() const noexcept  { return addresses; }

    NameLookup (const NameLookup&) = delete;
    NameLookup& operator= (const NameLookup&) = delete;

private:
    addrinfo* addresses = nullptr;
};

} // namespace streamlib

#pragma once

namespace kelvotest
{

/** A name server that never answers, for names ending in ".hang.test".

    The test program defines getaddrinfo itself (HangingNameLookup.cpp), so every lookup
    in the process, the plug-ins' libcurl and streaming library included, comes through
    it; other names go on to the C library's. A lookup of a hanging name blocks until
    the scope that armed it ends, then fails with EAI_AGAIN, as a lookup nobody answers
    eventually does. Lookups made while no scope is armed fail at once.

    The program must export the symbol for libraries it loads to reach it: link with
    -Wl,--export-dynamic-symbol=getaddrinfo.
*/
class HangingNameLookup
{
public:
    HangingNameLookup();
    /** Lets every held lookup fail, so that the threads waiting in them can end. */
    ~HangingNameLookup();

    /** A host name under the hanging domain. */
    static const char* host() noexcept  { return "station.hang.test"; }

    /** Lookups of hanging names that have begun since the scope was armed. */
    static int started();
    /** Lookups of hanging names being held now. */
    static int held();

    HangingNameLookup (const HangingNameLookup&) = delete;
    HangingNameLookup& operator= (const HangingNameLookup&) = delete;
};

} // namespace kelvotest

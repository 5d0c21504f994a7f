#pragma once

#include "support/LoopbackHttpServer.h"

#include <string>

namespace kelvotest
{

/** A handler for a LoopbackHttpServer that passes an icecast2 mount (on 127.0.0.1) on as
    it arrives, with the reply's type replaced by typeHeader ("Content-Type: ...\r\n", or
    empty for none): a relay that drops or garbles the station's type. Any answer
    but 200 (a mount that is not there) is passed on unchanged. With
    startInsideAFrame (MPEG-1 layer III mounts) the body starts 100 bytes into a frame.
    Runs on the server's connection thread; returns once the server stops or either
    side has gone.
*/
LoopbackHttpServer::Handler icecastRelay (int icecastPort, const std::string& mount, const std::string& typeHeader,
                                          bool startInsideAFrame = false);

} // namespace kelvotest

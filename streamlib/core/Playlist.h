#pragma once

#include <string>
#include <vector>

namespace streamlib
{

/** The entries of a station playlist, in the order they are to be tried: FileN=
    lines by N for a .pls body ("[playlist]"), otherwise every line that is not
    empty and not a comment (.m3u). Entries are returned as written. */
std::vector<std::string> parsePlaylistEntries (const std::string& body);

} // namespace streamlib

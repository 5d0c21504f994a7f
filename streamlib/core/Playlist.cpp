/*
 * Turns a station playlist body into its entries. The body is split into trimmed lines, with a
 * leading byte order mark dropped. The first non-empty line then chooses the rule: .pls FileN=
 * entries sorted by N, or every non-comment line as in .m3u.
 */
#include "Playlist.h"

#include <algorithm>
#include <cstdlib>

namespace streamlib
{

namespace
{
    // Spaces, tabs and carriage returns are trimmed, so CRLF bodies split cleanly on '\n'.
    std::string trim (const std::string& s)
    {
        size_t a = 0, b = s.size();
        while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
        while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
        return s.substr (a, b - a);
    }

    std::vector<std::string> splitLines (const std::string& body)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < body.size())
        {
            auto nl = body.find ('\n', start);
            if (nl == std::string::npos) nl = body.size();
            lines.push_back (trim (body.substr (start, nl - start)));
            start = nl + 1;
        }
        if (! lines.empty() && lines[0].compare (0, 3, "\xEF\xBB\xBF") == 0)
            lines[0] = lines[0].substr (3);
        return lines;
    }

    // Only the first non-empty line decides, and it must begin with "[playlist]" in one of exactly
    // these two casings.
    bool isPls (const std::vector<std::string>& lines)
    {
        for (auto& l : lines)
            if (! l.empty())
                return l.size() >= 10 && (l.compare (0, 10, "[playlist]") == 0 || l.compare (0, 10, "[Playlist]") == 0);
        return false;
    }
}

std::vector<std::string> parsePlaylistEntries (const std::string& body)
{
    const auto lines = splitLines (body);
    std::vector<std::string> entries;

    if (isPls (lines))
    {
        std::vector<std::pair<long, std::string>> numbered;
        for (auto& l : lines)
        {
            // The key must start with "file" in any letter case.
            if (l.size() < 6 || (l[0] != 'F' && l[0] != 'f') || (l[1] != 'i' && l[1] != 'I')
                || (l[2] != 'l' && l[2] != 'L') || (l[3] != 'e' && l[3] != 'E'))
                continue;
            const auto eq = l.find ('=');
            // An equals sign at position 4 means no number, as in "File=", so the line is skipped.
            if (eq == std::string::npos || eq == 4)
                continue;
            const auto digits = l.substr (4, eq - 4);
            // At most nine digits keeps the number below 10^9, which fits a 32-bit long for atol.
            if (digits.find_first_not_of ("0123456789") != std::string::npos || digits.size() > 9)
                continue;
            const auto value = trim (l.substr (eq + 1));
            if (! value.empty())
                numbered.emplace_back (std::atol (digits.c_str()), value);
        }
        // The sort is stable, so equal numbers keep their written order: File2=a, File1=b, File2=c
        // gives b, a, c.
        std::stable_sort (numbered.begin(), numbered.end(),
                          [] (auto& a, auto& b) { return a.first < b.first; });
        for (auto& n : numbered)
            entries.push_back (n.second);
        return entries;
    }

    // Every line starting with '#' is skipped, including #EXTM3U and #EXTINF.
    for (auto& l : lines)
        if (! l.empty() && l[0] != '#')
            entries.push_back (l);
    return entries;
}

} // namespace streamlib

/*
 * Decodes zero-terminated UTF-8 in one pass. Each step reads a lead byte, folds its continuation
 * bytes into a code point and pushes that code point, or U+FFFD, onto a UTF-32 buffer. The buffer
 * is then zero-terminated and turned into a juce::String.
 */
#include "wmk_core/utils/text_utils.h"

#include <vector>

namespace wmk
{

juce::String stringFromUtf8Bytes (const char* text)
{
    if (text == nullptr)
        return {};

    constexpr juce::juce_wchar replacement = 0xfffd;
    const auto* bytes = reinterpret_cast<const juce::uint8*> (text);
    std::vector<juce::juce_wchar> decoded;

    auto isContinuation = [] (juce::uint8 b) { return b >= 0x80 && b <= 0xbf; };

    for (size_t i = 0; bytes[i] != 0;)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            decoded.push_back ((juce::juce_wchar) lead);
            ++i;
            continue;
        }

        if (lead <= 0xbf)
        {
            decoded.push_back (replacement);
            ++i;
            continue;
        }

        // Leads 0xC0–0xDF announce one more byte, 0xE0–0xEF two, and 0xF0 and above three. The
        // mask keeps the payload bits, e.g. 0xE2 & 0x0F = 0x2.
        const int extra = lead <= 0xdf ? 1 : (lead <= 0xef ? 2 : 3);
        juce::uint32 codePoint = lead & (lead <= 0xdf ? 0x1fu : (lead <= 0xef ? 0x0fu : 0x07u));

        // Stops at the first byte that is not a continuation, the terminating zero included,
        // so nothing beyond the zero is read.
        int got = 0;
        while (got < extra && isContinuation (bytes[i + 1 + (size_t) got]))
        {
            codePoint = (codePoint << 6) | (bytes[i + 1 + (size_t) got] & 0x3fu);
            ++got;
        }

        if (got < extra)
        {
            decoded.push_back (replacement);

            if (bytes[i + 1 + (size_t) got] == 0)
                break;   // the text ends inside the sequence

            // Only the lead byte is skipped, so the non-continuation byte that stopped the loop is
            // decoded next as a sequence of its own.
            ++i;
            continue;
        }

        // The smallest code point each length may encode: e.g. C0 80 decodes to 0, which is below
        // 0x80, so it is overlong and replaced. Leads of 0xF8 and above are never valid.
        static constexpr juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };
        const bool valid = lead < 0xf8
                        && codePoint >= smallest[extra]
                        && ! (codePoint >= 0xd800 && codePoint <= 0xdfff)
                        && codePoint <= 0x10ffff;

        decoded.push_back (valid ? (juce::juce_wchar) codePoint : replacement);
        i += 1 + (size_t) extra;
    }

    decoded.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<juce::CharPointer_UTF32::CharType*> (decoded.data())));
}

} // namespace wmk

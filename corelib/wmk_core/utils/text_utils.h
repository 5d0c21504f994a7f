#pragma once

#include <juce_core/juce_core.h>

namespace wmk
{

/** Decodes zero-terminated bytes from the network (stream metadata) as UTF-8,
    never failing: every byte that does not form a valid sequence becomes U+FFFD.

    A stray continuation byte gives one U+FFFD; a lead byte whose announced bytes are
    not all continuation bytes gives one U+FFFD and decoding resumes after the lead
    byte; a complete sequence that is overlong, a surrogate or above U+10FFFF gives one
    U+FFFD for the whole sequence. The zero byte ends the text; a sequence it cuts
    short gives one U+FFFD. Nothing past the zero is read. A null pointer gives an
    empty string.
*/
juce::String stringFromUtf8Bytes (const char* bytes);

} // namespace wmk

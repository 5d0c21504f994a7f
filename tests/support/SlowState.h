#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

namespace kelvotest
{

/** The product state with `nodes` empty elements added below "current": as valid as before,
    but long to parse, as a state carrying a large impulse response is. What JUCE's wrappers
    append after the XML is kept as it was. With `broken` the text loses everything from
    "</current>" on, so its parse fails only at the end. Empty when the state is not one.
*/
inline juce::MemoryBlock slowToParse (const juce::MemoryBlock& state, int nodes, bool broken = false)
{
    const auto* bytes = static_cast<const char*> (state.getData());
    if (state.getSize() < 9 || juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return {};

    // The length counts the text without its terminating zero.
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0 || 9 + length > state.getSize())
        return {};

    auto text = juce::String::fromUTF8 (bytes + 8, (int) length);
    const auto close = text.lastIndexOf ("</current>");
    if (close < 0)
        return {};

    juce::MemoryOutputStream padding;
    padding << "<padding>";
    for (int i = 0; i < nodes; ++i)
        padding << "<p/>";
    padding << "</padding>";
    text = text.substring (0, close) + padding.toString() + (broken ? juce::String() : text.substring (close));

    juce::MemoryOutputStream out;
    const auto utf8 = text.toRawUTF8();
    const auto textBytes = std::strlen (utf8);
    out.writeInt (0x21324356);
    out.writeInt ((int) textBytes);
    out.write (utf8, textBytes + 1);
    out.write (bytes + 9 + length, state.getSize() - 9 - length);
    return out.getMemoryBlock();
}

} // namespace kelvotest

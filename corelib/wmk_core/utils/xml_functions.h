#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace wmk
{

/** Parses XML text that came from outside the program (settings, presets, host state).

    Text containing a document type declaration is refused before JUCE sees it: JUCE
    expands internal entities, so nested entity definitions would exhaust memory.
    Returns null for refused text, for text that does not parse and for text without a
    root element. Any thread.
*/
std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text);

/** Writes an XML document the way every file of the program is written: a UTF-8
    declaration, no DTD, attributes wrapped at 60 columns, CR LF line ends, through a
    temporary file that then replaces the target. Returns whether the file was written.
*/
bool writeXmlFile (const juce::XmlElement& xml, const juce::File& file);

} // namespace wmk

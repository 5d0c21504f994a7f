#include "wmk_core/utils/xml_functions.h"

namespace wmk
{

std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text)
{
    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return {};

    juce::XmlDocument doc (text);
    return doc.getDocumentElement();
}

bool writeXmlFile (const juce::XmlElement& xml, const juce::File& file)
{
    // JUCE 7's default format is exactly the program's file format.
    return xml.writeTo (file, juce::XmlElement::TextFormat());
}

} // namespace wmk

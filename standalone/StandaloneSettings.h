#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The standalone program's settings file: opening it without trusting it, and
    reading its values with bounds.

    JUCE would parse the file itself when the properties file is made, expanding any
    entities in it, and an unreadable file would become empty settings that the next
    save overwrites. open() looks at the file first: only a regular file of bounded
    size whose text parses safely with a "PROPERTIES" root is handed to JUCE. Any other
    regular file is moved aside under a name that is never overwritten, and something
    that is not a file at all is left alone and the settings are never written.

    Message thread only.
*/
class StandaloneSettings
{
public:
    /** The largest settings file that is read. */
    static constexpr juce::int64 maxFileBytes = (juce::int64) 128 * 1024 * 1024;
    /** The largest "audioSetup" text that is parsed. */
    static constexpr int maxAudioSetupChars = 64 * 1024;
    /** The largest "filterState" text that is decoded (a state can carry a 64 MiB
        impulse response). */
    static constexpr int maxFilterStateChars = 128 * 1024 * 1024;
    /** The window coordinate that means "none". */
    static constexpr int noPosition = -100;

    static constexpr const char* audioSetupKey = "audioSetup";
    static constexpr const char* filterStateKey = "filterState";
    static constexpr const char* windowXKey = "windowX";
    static constexpr const char* windowYKey = "windowY";

    /** The storage options: XML, saved 3,000 ms after a change, case-sensitive keys,
        no inter-process lock. */
    static juce::PropertiesFile::Options getOptions();

    /** Opens the settings kept in file, deciding first what happens to what is there.
        Never returns null and never blocks on a FIFO or device. Problems are reported
        at level 2 from "standalone/settings".
    */
    static std::unique_ptr<juce::PropertiesFile> open (const juce::File& file);

    /** The "audioSetup" element, or null when it is absent, too long, not XML, carries
        a document type or has another root (those are logged at level 0). */
    static std::unique_ptr<juce::XmlElement> readAudioSetup (const juce::PropertySet& settings);

    /** The decoded "filterState" bytes; empty when absent, too long or not Base64. */
    static juce::MemoryBlock readFilterState (const juce::PropertySet& settings);

    /** A stored window coordinate; noPosition unless the text is an integer. */
    static int readWindowCoordinate (const juce::PropertySet& settings, const char* key);

    /** The name the file is moved to: "<name>.bad", or its next free sibling. */
    static juce::File moveAside (const juce::File& file);

private:
    StandaloneSettings() = delete;
};

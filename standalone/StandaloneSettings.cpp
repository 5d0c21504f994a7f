/*
 * Decides what becomes of the settings file before JUCE parses it, and reads single values back
 * with length and format limits. open() classifies the path with lookAt, checks a regular file
 * with isReadableSettingsFile, renames a rejected one with moveAside, and falls back to
 * inMemoryOnly where nothing may be written. The readers return null, empty or noPosition, never a
 * partial value.
 */
#include "StandaloneSettings.h"

#include "wmk_core/utils/error_reporter.h"
#include "wmk_core/utils/xml_functions.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
    const char* const sourceName = "standalone/settings";

    enum class Found { nothing, regularFile, somethingElse };

    // Uses stat so that a missing path (ENOENT) is told apart from any other failure, which counts
    // as something else; size is written only when stat succeeds.
    Found lookAt (const juce::File& file, juce::int64& size)
    {
        struct stat info {};
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return errno == ENOENT ? Found::nothing : Found::somethingElse;

        size = (juce::int64) info.st_size;
        return S_ISREG (info.st_mode) ? Found::regularFile : Found::somethingElse;
    }

    // The size limit is checked before anything is loaded. A load whose length differs from the
    // stat size means the file changed in between, so it is rejected too.
    bool isReadableSettingsFile (const juce::File& file, juce::int64 size)
    {
        if (size > StandaloneSettings::maxFileBytes)
            return false;

        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() != size)
            return false;

        auto xml = wmk::parseXmlSafely (bytes.toString());
        return xml != nullptr && xml->hasTagName ("PROPERTIES");
    }

    std::unique_ptr<juce::PropertiesFile> inMemoryOnly()
    {
        auto options = StandaloneSettings::getOptions();
        options.doNotSave = true;
        // An empty file with doNotSave set gives settings that live only in memory.
        return std::make_unique<juce::PropertiesFile> (juce::File(), options);
    }
}

juce::PropertiesFile::Options StandaloneSettings::getOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Wembrik_Kelvo_Standalone";
    options.filenameSuffix = ".settings";
    options.folderName = {};
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File StandaloneSettings::moveAside (const juce::File& file)
{
    const auto from = file.getFullPathName();
    auto target = file.getSiblingFile (file.getFileName() + ".bad");

    // Tries "<name>.bad", then "<name> (2).bad" up to "<name> (9999).bad". Any error other than an
    // existing target, or running out of names, gives an empty File.
    for (int n = 2; n < 10000; ++n)
    {
        // RENAME_NOREPLACE: a kept file is never overwritten, even by another instance.
        if (::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, target.getFullPathName().toRawUTF8(), RENAME_NOREPLACE) == 0)
            return target;

        if (errno != EEXIST)
            return {};

        target = file.getSiblingFile (file.getFileName() + " (" + juce::String (n) + ").bad");
    }

    return {};
}

std::unique_ptr<juce::PropertiesFile> StandaloneSettings::open (const juce::File& file)
{
    juce::int64 size = 0;

    switch (lookAt (file, size))
    {
        case Found::nothing:
            break;

        case Found::regularFile:
        {
            if (isReadableSettingsFile (file, size))
                break;

            const auto kept = moveAside (file);
            // The message names the kept copy, or the original path when the rename failed.
            wmk::reportError (2, juce::String (__LINE__), sourceName,
                              "Could not read the settings file. It was kept as %s; the audio device and the window position start from their defaults.",
                              kept == juce::File() ? file.getFullPathName() : kept.getFullPathName());

            // When it cannot be moved it stays where it is, and nothing may overwrite it.
            if (kept == juce::File())
                return inMemoryOnly();
            break;
        }

        case Found::somethingElse:
            wmk::reportError (2, juce::String (__LINE__), sourceName,
                              "The settings file %s is not a file; settings will not be saved.", file.getFullPathName());
            return inMemoryOnly();
    }

    // Reached for a missing file, a readable one or one moved aside, so in the last case JUCE
    // starts from empty settings at this path.
    return std::make_unique<juce::PropertiesFile> (file, getOptions());
}

std::unique_ptr<juce::XmlElement> StandaloneSettings::readAudioSetup (const juce::PropertySet& settings)
{
    const auto text = settings.getValue (audioSetupKey);
    // An absent value is silent; only a present but unusable one is reported.
    if (text.isEmpty())
        return nullptr;

    if (text.length() <= maxAudioSetupChars)
        if (auto xml = wmk::parseXmlSafely (text))
            if (xml->hasTagName ("DEVICESETUP"))
                return xml;

    wmk::reportError (0, juce::String (__LINE__), sourceName, "The saved audio setup is not a device setup and was ignored.", {});
    return nullptr;
}

juce::MemoryBlock StandaloneSettings::readFilterState (const juce::PropertySet& settings)
{
    const auto text = settings.getValue (filterStateKey);
    juce::MemoryBlock bytes;

    if (text.isEmpty() || text.length() > maxFilterStateChars)
        return {};

    // JUCE's encoding starts with the byte count, which it allocates as read: it must be
    // a plain number that the characters after the dot can actually carry.
    const auto dot = text.indexOfChar ('.');
    const auto count = text.substring (0, dot);
    if (dot <= 0 || dot > 10 || ! count.containsOnly ("0123456789"))
        return {};

    const auto declared = count.getLargeIntValue();
    // Each Base64 character carries 6 bits, rounded up to whole bytes. For "5.AbCdEfG", 7
    // characters follow the dot, so (7 * 6 + 7) / 8 = 6 bytes can be carried and a declared 5
    // passes. The dot limit keeps the count to at most 10 digits.
    const auto carried = ((juce::int64) (text.length() - dot - 1) * 6 + 7) / 8;
    if (declared > carried || ! bytes.fromBase64Encoding (text))
        return {};

    return bytes;
}

int StandaloneSettings::readWindowCoordinate (const juce::PropertySet& settings, const char* key)
{
    const auto text = settings.getValue (key).trim();
    const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;

    // At most nine digits keep the value inside int. One leading minus is allowed, so "-12" gives
    // -12, while "+5", "1.5" or "--1" give noPosition.
    if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
        return noPosition;

    return text.getIntValue();
}

/*
 * Checks how StandaloneSettings opens the settings file and reads single values from it. A valid
 * properties file is used as it is. Any other regular file is moved aside to a .bad file with one
 * ERROR report, and the settings start empty. Something that is not a regular file gets one
 * report, and the settings then live only in memory. The value readers are tested on their own
 * against plain PropertySets: each of the window coordinates, the audio device setup and the
 * Base64 filter state either yields a usable value or the empty result.
 */
#include "StandaloneTestSupport.h"

#include "wmk_core/utils/xml_functions.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace standalonetest;

namespace
{
    // %s is replaced by a path before comparing, and the whole text must match exactly.
    const juce::String keptMessage ("Could not read the settings file. It was kept as %s; the audio device and the window position start from their defaults.");
    const juce::String notAFileMessage ("The settings file %s is not a file; settings will not be saved.");

    // Builds nested entity definitions in which each of b to k expands to ten copies of the one
    // before it. &k; would therefore stand for 10^10 copies of a's 40 characters, 4×10^11
    // characters in all. Opening must treat the file as unreadable.
    juce::String nestedEntities()
    {
        juce::String text ("<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n");
        for (char c = 'b'; c <= 'k'; ++c)
        {
            // previous is the letter before c, so the chain runs from b→a up to k→j.
            const juce::String previous = juce::String::charToString ((juce::juce_wchar) (c - 1));
            text << "<!ENTITY " << juce::String::charToString ((juce::juce_wchar) c) << " \""
                 << juce::String::repeatedString ("&" + previous + ";", 10) << "\">\n";
        }
        return text + "]>\n<PROPERTIES><VALUE name=\"windowX\" val=\"&k;\"/></PROPERTIES>\n";
    }

    juce::String validSettingsText()
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"windowX\" val=\"321\"/>\n"
               "  <VALUE name=\"windowY\" val=\"123\"/>\n</PROPERTIES>\n";
    }

    // The saved file counts as valid when it parses and its root is PROPERTIES.
    bool isValidSettingsFile (const juce::File& file)
    {
        auto xml = wmk::parseXmlSafely (file.loadFileAsString());
        return xml != nullptr && xml->hasTagName ("PROPERTIES");
    }
}

// Whatever regular file is found where the settings belong, it is either used as it is
// or moved aside with its bytes intact, and the settings then start fresh and are saved
// beside it.
TEST_F (StandaloneTest, AnUnreadableSettingsFileIsKeptAsideAndFreshSettingsAreSaved)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> write;
    };

    // Five unreadable regular files: plain text, an entity chain, well-formed XML with another
    // root, bytes including a zero and 0xff, and a file grown to 129 MiB.
    const Case cases[] = {
        { "not XML", [] (const juce::File& f) { f.replaceWithText ("<<<"); } },
        { "nested entities", [] (const juce::File& f) { f.replaceWithText (nestedEntities()); } },
        { "a preset file", [] (const juce::File& f) { f.replaceWithText ("<?xml version=\"1.0\"?>\n<preset name=\"Rock\"><current/></preset>\n"); } },
        { "binary", [] (const juce::File& f) { const char bytes[] = { 'P', 'R', 'O', 'P', 0, 1, 2, (char) 0xff }; f.replaceWithData (bytes, sizeof (bytes)); } },
        { "sparse 129 MiB", [] (const juce::File& f)
            {
                f.replaceWithText ("<PROPERTIES>");
                // truncate grows the 12-byte file to 129 × 1024 × 1024 = 135,266,304 bytes without
                // writing them; the rest reads as zero bytes.
                ASSERT_EQ (::truncate (f.getFullPathName().toRawUTF8(), (off_t) 129 * 1024 * 1024), 0);
            } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clean();
        pbtest::ReportProbe probe;

        c.write (settingsFile());
        // Size and the first 4096 bytes are taken before opening, so the kept copy can be compared
        // with what was there. Reading only the head keeps the 129 MiB case cheap.
        const auto size = settingsFile().getSize();
        juce::MemoryBlock head;
        {
            juce::FileInputStream in (settingsFile());
            in.readIntoMemoryBlock (head, 4096);
        }

        auto settings = StandaloneSettings::open (settingsFile());
        ASSERT_NE (settings, nullptr);
        // An unreadable file gives empty settings, not a partial read.
        EXPECT_EQ (settings->getAllProperties().size(), 0);

        const auto reported = probe.newReports();
        ASSERT_EQ (reported.size(), 1u);
        EXPECT_EQ (reported[0].levelName, "ERROR");
        EXPECT_EQ (reported[0].source, "standalone/settings");
        EXPECT_EQ (reported[0].text, keptMessage.replace ("%s", keptFile().getFullPathName()));

        ASSERT_TRUE (keptFile().existsAsFile());
        EXPECT_EQ (keptFile().getSize(), size);
        juce::MemoryBlock keptHead;
        {
            juce::FileInputStream in (keptFile());
            in.readIntoMemoryBlock (keptHead, 4096);
        }
        EXPECT_EQ (keptHead, head);

        settings->setValue ("windowX", 17);
        EXPECT_TRUE (settings->saveIfNeeded());
        EXPECT_TRUE (isValidSettingsFile (settingsFile()));
        // Saving writes a fresh, valid file at the settings path and leaves the .bad copy at its
        // old size.
        EXPECT_EQ (keptFile().getSize(), size) << "the kept file is never written";
    }
}

TEST_F (StandaloneTest, AKeptFileIsNeverOverwrittenByTheNextOne)
{
    // A .bad file is already present, so the next two unreadable files must each be kept under a
    // new name beside it.
    keptFile().replaceWithText ("first");
    settingsFile().replaceWithText ("second");
    auto first = StandaloneSettings::open (settingsFile());

    settingsFile().replaceWithText ("third");
    auto second = StandaloneSettings::open (settingsFile());

    EXPECT_EQ (keptFile().loadFileAsString(), "first");
    const auto siblings = settingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.bad");
    juce::StringArray contents;
    for (auto& f : siblings)
        contents.add (f.loadFileAsString());
    // Sorted by content (case-sensitive, ascending), so the join is first,second,third whatever
    // the file names are. Three distinct contents show that nothing was overwritten.
    contents.sort (false);
    EXPECT_EQ (contents.joinIntoString (","), "first,second,third");
}

// Something that is not a file is never read (a FIFO would block the start) and never
// replaced: the program runs on settings kept in memory.
TEST_F (StandaloneTest, SomethingThatIsNotAFileIsLeftAloneAndNothingIsSaved)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        std::function<bool (const juce::File&)> stillThere;
    };

    // The folder must stay empty. The FIFO is checked with lstat, which does not open it, since
    // opening it could block.
    const Case cases[] = {
        { "folder",
          [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory()); },
          [] (const juce::File& f) { return f.isDirectory() && f.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0; } },
        { "FIFO",
          [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); },
          [] (const juce::File& f) { struct stat s {}; return ::lstat (f.getFullPathName().toRawUTF8(), &s) == 0 && S_ISFIFO (s.st_mode); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clean();
        pbtest::ReportProbe probe;
        c.make (settingsFile());

        auto settings = StandaloneSettings::open (settingsFile());
        ASSERT_NE (settings, nullptr);

        const auto reported = probe.newReports();
        ASSERT_EQ (reported.size(), 1u);
        EXPECT_EQ (reported[0].levelName, "ERROR");
        EXPECT_EQ (reported[0].text, notAFileMessage.replace ("%s", settingsFile().getFullPathName()));

        settings->setValue ("windowX", 17);
        EXPECT_EQ (settings->getIntValue ("windowX"), 17) << "kept in memory";
        // Nothing is written while the object at the path is not a file.
        EXPECT_FALSE (settings->saveIfNeeded());
        // stillThere is checked after the reset, so anything written on destruction would also
        // show.
        settings.reset();

        EXPECT_TRUE (c.stillThere (settingsFile()));
        // No .bad copy is made: only regular files are moved aside.
        EXPECT_FALSE (keptFile().exists());
    }
}

TEST_F (StandaloneTest, AValidSettingsFileIsUsedWithoutAWord)
{
    settingsFile().replaceWithText (validSettingsText());

    auto settings = StandaloneSettings::open (settingsFile());

    EXPECT_EQ (StandaloneSettings::readWindowCoordinate (*settings, "windowX"), 321);
    EXPECT_EQ (StandaloneSettings::readWindowCoordinate (*settings, "windowY"), 123);
    // The fixture's probe has seen no report, and no .bad copy exists.
    EXPECT_TRUE (reports.newReports().empty());
    EXPECT_FALSE (keptFile().exists());

    settings->setValue ("audioSetup", "x");
    EXPECT_TRUE (settings->saveIfNeeded());
    auto reopened = StandaloneSettings::open (settingsFile());
    EXPECT_EQ (reopened->getValue ("audioSetup"), "x");
    EXPECT_EQ (reopened->getValue ("AUDIOSETUP"), "") << "keys are case-sensitive";
}

TEST (StandaloneSettingsValues, WindowCoordinatesAreIntegersOrNone)
{
    struct Case { const char* text; int expected; };
    // Only a whole decimal integer is accepted, with surrounding spaces allowed. Letters after
    // digits, an exponent, a fraction, a lone sign, empty text or a value past the int range all
    // give -100.
    const Case cases[] = {
        { "200", 200 }, { "-35", -35 }, { "99999", 99999 }, { " 7 ", 7 },
        { "abc", -100 }, { "", -100 }, { "12abc", -100 }, { "1e3", -100 }, { "-", -100 },
        { "99999999999999999999", -100 }, { "3.5", -100 },
    };

    for (const auto& c : cases)
    {
        juce::PropertySet settings;
        settings.setValue ("windowX", c.text);
        EXPECT_EQ (StandaloneSettings::readWindowCoordinate (settings, "windowX"), c.expected) << "'" << c.text << "'";
    }

    juce::PropertySet empty;
    // A missing key also gives -100.
    EXPECT_EQ (StandaloneSettings::readWindowCoordinate (empty, "windowX"), -100);
}

TEST (StandaloneSettingsValues, AudioSetupIsReadOnlyAsASafeDeviceSetup)
{
    struct Case { const char* name; juce::String text; bool used; };
    // Only a DEVICESETUP root with no document type and within maxAudioSetupChars is used. "too
    // long" already holds maxAudioSetupChars characters of y before its markup, so it exceeds the
    // bound.
    const Case cases[] = {
        { "device setup", "<DEVICESETUP deviceType=\"Fake\" audioOutputDeviceName=\"Fake Output\"/>", true },
        { "absent", {}, false },
        { "not XML", "not xml at all", false },
        { "document type", "<!DOCTYPE DEVICESETUP [<!ENTITY a \"b\">]><DEVICESETUP deviceType=\"&a;\"/>", false },
        { "other root", "<PROPERTIES/>", false },
        { "too long", "<DEVICESETUP x=\"" + juce::String::repeatedString ("y", StandaloneSettings::maxAudioSetupChars) + "\"/>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        pbtest::ReportProbe probe;
        juce::PropertySet settings;
        if (c.text.isNotEmpty())
            settings.setValue ("audioSetup", c.text);

        auto xml = StandaloneSettings::readAudioSetup (settings);
        EXPECT_EQ (xml != nullptr, c.used);

        // Anything but a usable setup or nothing leaves one line in the log, for the user only there.
        const auto reports = probe.newReports();
        // An absent value is silent. Each rejected value gives exactly one INFO report, and
        // nothing is queued in SystemErrorBuffer for the editor.
        EXPECT_EQ (reports.size(), c.used || c.text.isEmpty() ? 0u : 1u);
        for (auto& r : reports)
            EXPECT_EQ (r.levelName, "INFO");
        EXPECT_EQ (wmk::SystemErrorBuffer::getInstance()->pending.size(), 0);
    }
}

TEST (StandaloneSettingsValues, FilterStateIsDecodedOnlyWithinItsBound)
{
    juce::MemoryBlock state ("state bytes", 11);

    struct Case { const char* name; juce::String text; bool decoded; };
    // JUCE's Base64 form is a byte count, a dot, then the encoded bytes. A count beyond what the
    // text carries, a negative count or one past int range must all decode to nothing. The same
    // holds for text longer than maxFilterStateChars.
    const Case cases[] = {
        { "encoded state", state.toBase64Encoding(), true },
        { "not Base64", "!!!", false },
        { "empty", "", false },
        { "byte count beyond what the text carries", "2000000000.AAAA", false },
        { "negative byte count", "-5.AAAA", false },
        { "byte count too long", "99999999999.A", false },
        { "longer than the bound", juce::String::repeatedString ("A", StandaloneSettings::maxFilterStateChars + 1), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::PropertySet settings;
        settings.setValue ("filterState", c.text);

        const auto bytes = StandaloneSettings::readFilterState (settings);
        // A rejected value yields an empty block, never a partial one.
        if (c.decoded)
            EXPECT_EQ (bytes, state);
        else
            EXPECT_EQ (bytes.getSize(), 0u);
    }
}

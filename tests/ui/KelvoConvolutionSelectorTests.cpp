/*
 * Tests a selector that lists the entries of an impulse-response folder as a popup menu, shows the
 * chosen entry upper-cased as its button text and tells its listeners about each choice. The
 * fixture fills a folder in the test home folder with two wave files, a dot-file and a sub-folder
 * before each test, and deletes it afterwards. A menu is built with buildChoiceMenu and answered
 * with handleChoiceResult, which maps the result id onto the entries captured when that menu was
 * built. Listeners hear "switched" before "chosen", the newest listener first.
 */
#include "ProductUiTestSupport.h"

#include "ui/KelvoConvolutionSelector.h"

#include <string>
#include <vector>

using namespace uitest;

namespace
{
    // Appends "name.event argument" lines to one log shared by several listeners, so the order of
    // calls across listeners can be compared as a single sequence.
    struct RecordingListener : KelvoConvolutionSelector::Listener
    {
        RecordingListener (std::string n, std::vector<std::string>& l) : name (std::move (n)), log (l) {}

        void impulseResponseChosen (const juce::String& path) override   { log.push_back (name + ".chosen " + path.toStdString()); }
        void impulseResponseSwitched (bool on) override                  { log.push_back (name + ".switched " + (on ? "1" : "0")); }

        std::string name;
        // Refers to the test's own vector, so the log must outlive every listener that writes to
        // it.
        std::vector<std::string>& log;
    };

    struct SelectorTest : ProductUiTest
    {
        SelectorTest()
        {
            // The folder is created fresh for each test and removed recursively in the destructor,
            // so a test that deletes it early leaves nothing behind.
            folder.createDirectory();
            // Mixed-case names and a dot-file check that sorting ignores case and that hidden
            // entries are still listed.
            for (auto* name : { "Plate.WAV", "room.wav", ".hidden" })
                folder.getChildFile (name).replaceWithText ("x");
            folder.getChildFile ("sub").createDirectory();
        }

        ~SelectorTest() override   { folder.deleteRecursively(); }

        const juce::File folder { wmk::getUserHomeFolder().getChildFile ("Impulses") };
    };

    // Reads the ids in menu order, so a test can see which result number stands for which entry.
    std::vector<int> itemIds (const juce::PopupMenu& menu)
    {
        std::vector<int> ids;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            ids.push_back (it.getItem().itemID);
        return ids;
    }
}

TEST_F (SelectorTest, ListsEveryEntrySortedByNameIgnoringCase)
{
    KelvoConvolutionSelector selector (folder);
    EXPECT_EQ (selector.getButton().getButtonText(), "");
    EXPECT_EQ (selector.getBounds(), juce::Rectangle<int> (0, 0, 160, 32)) << "half the 320 x 64 picture";

    const auto menu = selector.buildChoiceMenu();
    EXPECT_EQ (itemTexts (menu), juce::StringArray ({ ".HIDDEN", "PLATE", "ROOM", "SUB" }));
    // Ids start at 3 for the first entry, so 4 is Plate.WAV and 6 is the sub-folder; 0, 1 and 2
    // never name an entry.
    EXPECT_EQ (itemIds (menu), (std::vector<int> { 3, 4, 5, 6 }));

    // With the folder gone the next menu is empty, and result 3 then matches no captured entry, so
    // the path stays empty.
    folder.deleteRecursively();
    EXPECT_TRUE (itemTexts (selector.buildChoiceMenu()).isEmpty()) << "a missing folder lists nothing";
    selector.handleChoiceResult (3);
    EXPECT_EQ (selector.getCurrentPath(), "");
}

TEST_F (SelectorTest, AChoiceTellsTheListenersLastAddedFirst)
{
    std::vector<std::string> log;
    RecordingListener a ("A", log), b ("B", log);
    KelvoConvolutionSelector selector (folder);
    selector.addListener (&a);
    // A null listener is accepted and produces no log line.
    selector.addListener (nullptr);
    selector.addListener (&b);

    const auto plate = folder.getChildFile ("Plate.WAV").getFullPathName().toStdString();

    selector.buildChoiceMenu();
    // Result 4 is the second sorted entry, Plate.WAV; both listeners hear "switched 1" first, B
    // before A, and then "chosen" with the full path.
    selector.handleChoiceResult (4);
    EXPECT_EQ (log, (std::vector<std::string> { "B.switched 1", "A.switched 1", "B.chosen " + plate, "A.chosen " + plate }));
    EXPECT_EQ (selector.getButton().getButtonText(), "PLATE");

    struct Case { const char* what; int result; size_t more; };
    // Choosing the current entry again repeats all four calls. Dismissing (0), passing the last id
    // (7 is past 6) or going below the first id (2) calls nobody and keeps the path.
    for (auto c : { Case { "the current entry again", 4, 4 }, Case { "dismissed", 0, 0 }, Case { "past the entries", 7, 0 },
                    Case { "below the first id", 2, 0 } })
    {
        SCOPED_TRACE (c.what);
        log.clear();
        selector.handleChoiceResult (c.result);
        EXPECT_EQ (log.size(), c.more);
        EXPECT_EQ (selector.getCurrentPath().toStdString(), plate);
    }

    // A sub-folder is reported like any file; the engine refuses it.
    log.clear();
    // Id 6 is the sub-folder, which is passed on with its full path.
    selector.handleChoiceResult (6);
    EXPECT_EQ (log.back(), "A.chosen " + folder.getChildFile ("sub").getFullPathName().toStdString());
}

TEST_F (SelectorTest, TheResultMeansTheEntryShownEvenIfTheFolderChanged)
{
    std::vector<std::string> log;
    RecordingListener a ("A", log);
    KelvoConvolutionSelector selector (folder);
    selector.addListener (&a);

    selector.buildChoiceMenu();
    // Aaa.wav would take id 3 in a new listing and push Plate.WAV to 5, but the result is matched
    // against the menu that was already built.
    folder.getChildFile ("Aaa.wav").replaceWithText ("x");   // would sort first now
    selector.handleChoiceResult (4);
    EXPECT_EQ (selector.getCurrentPath(), folder.getChildFile ("Plate.WAV").getFullPathName());
}

TEST_F (SelectorTest, SetCurrentFileTellsNobodyAndNeedsAFullPath)
{
    std::vector<std::string> log;
    RecordingListener a ("A", log);
    KelvoConvolutionSelector selector (folder);
    selector.addListener (&a);

    struct Case { juce::String path; const char* text; };
    // A full path shows its file name without the extension, upper-cased. A relative or empty path
    // clears the text. A dot-file shows its whole name.
    const Case cases[] = {
        { "/x/Plate Hall.WAV", "PLATE HALL" },
        { "relative/x.wav", "" },
        { "", "" },
        { folder.getChildFile (".hidden").getFullPathName(), ".HIDDEN" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        selector.setCurrentFile (c.path);
        EXPECT_EQ (selector.getButton().getButtonText(), c.text);
    }

    // setCurrentFile only updates the shown path; listeners hear only choices made through
    // handleChoiceResult.
    EXPECT_TRUE (log.empty());
    EXPECT_FALSE (selector.isInterestedInFileDrag ({ folder.getChildFile ("room.wav").getFullPathName() }));
}

TEST_F (SelectorTest, AFolderInsideTheUserLibraryIsKeptRelativeToIt)
{
    // A folder under the user library is kept with the "$USER_LIBRARY_DIR" prefix. Any other
    // folder is kept as its full path.
    const auto userLibrary = wmk::LibraryPath ("$USER_LIBRARY_DIR").getFile();
    KelvoConvolutionSelector inside (userLibrary.getChildFile ("Impulses"));
    KelvoConvolutionSelector outside (folder);

    EXPECT_EQ (inside.getFolderPath(), "$USER_LIBRARY_DIR/Impulses");
    EXPECT_EQ (outside.getFolderPath(), folder.getFullPathName());
}

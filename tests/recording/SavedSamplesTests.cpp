/*
 * Tests SavedSamplesComponent, the list of clips in the folder named by the store's save_folder
 * setting. Helpers write silent WAV files, build drag events and swap in a desktop service that
 * records reveal and trash requests. The cases cover rescanning with its ordering and highlight
 * fade, rename validation, audition messages exchanged through the router, the row menu, trashing
 * through the real desktop, drag URIs and panel layout. Every case works in a folder under the
 * fixture's root, which the fixture deletes afterwards.
 */
#include "RecordingTestSupport.h"

#include "ui/FilenameLabelComponent.h"

#include "support/JuceTestEnvironment.h"
#include "wmk_core/objects/audio_sample_file.h"
#include "wmk_core/system_functions/desktop_services.h"

#include <cstdlib>

using namespace rectest;

namespace
{
    // Writes frames of stereo 16-bit silence at 44100 Hz. The old file is deleted first because a
    // JUCE FileOutputStream on an existing file writes after its old contents. The writer owns the
    // stream and completes the file when it is destroyed at the end of the function.
    void writeWav (const juce::File& f, int frames = 100)
    {
        f.getParentDirectory().createDirectory();
        f.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (f), 44100, 2, 16, {}, 0));
        juce::AudioBuffer<float> b (2, frames);
        b.clear();
        w->writeFromAudioSampleBuffer (b, 0, frames);
    }

    // The current position lies distance pixels to the right of a mouse-down at (5, 5) on c, so
    // only the horizontal distance varies between calls.
    juce::MouseEvent dragEvent (juce::Component& c, float distance)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f + distance, 5.0f }, {},
                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(),
                                 { 5.0f, 5.0f }, juce::Time::getCurrentTime(), 1, true);
    }

    // Records every reveal and trash request, and trashing also deletes the file so a following
    // rescan finds it gone.
    struct FakeDesktop : wmk::DesktopServices
    {
        juce::Result moveToTrash (const juce::File& f) override   { trashed.add (f); f.deleteFile(); return juce::Result::ok(); }
        bool revealInFileManager (const juce::File& f) override   { revealed.add (f); return true; }
        juce::Array<juce::File> trashed, revealed;
    };
}

struct SavedSamples : ClipsFixture
{
    // The folder is created up front, so each list starts from an existing, empty directory.
    SavedSamples()   { folder.createDirectory(); }

    // File names of the list's entries, in entry order.
    juce::StringArray names (const SavedSamplesComponent& list) const
    {
        juce::StringArray result;
        for (int i = 0; i < list.getNumEntries(); ++i)
            result.add (list.getEntry (i)->file.getFileName());
        return result;
    }
};

//==============================================================================
TEST_F (SavedSamples, RescanTable)
{
    // Three WAVs sit beside a text file and a directory named like a WAV, and only the three files
    // should be listed.
    writeWav (folder.getChildFile ("b 10.wav"));
    writeWav (folder.getChildFile ("B 9.wav"));
    writeWav (folder.getChildFile ("a.wav"));
    folder.getChildFile ("notes.txt").replaceWithText ("x");
    folder.getChildFile ("sub.wav").createDirectory();

    SavedSamplesComponent list (store, router);
    list.setSize (130, 300);
    // Natural order compares numbers as numbers, so 9 precedes 10, and the first letters compare
    // without case, so B falls between a and b.
    EXPECT_EQ (names (list), juce::StringArray ({ "a.wav", "B 9.wav", "b 10.wav" })) << "first scan: natural order";
    for (int i = 0; i < list.getNumEntries(); ++i)
        EXPECT_EQ (list.getEntry (i)->highlight, 0.0f);

    // Added later: appended and lit, then faded over about 34 ticks.
    writeWav (folder.getChildFile ("x.WAV"));
    // The upper-case extension is accepted, and the newly found file starts with full highlight.
    list.rescan();
    ASSERT_EQ (list.getNumEntries(), 4);
    EXPECT_EQ (list.getEntry (3)->file.getFileName(), "x.WAV");
    EXPECT_EQ (list.getEntry (3)->highlight, 1.0f);
    // After 33 fade ticks some highlight remains and the 34th clears it, which pins the fade
    // length.
    for (int i = 0; i < 33; ++i)
        list.timerCallback (SavedSamplesComponent::fadeTimer);
    EXPECT_GT (list.getEntry (3)->highlight, 0.0f);
    list.timerCallback (SavedSamplesComponent::fadeTimer);
    EXPECT_EQ (list.getEntry (3)->highlight, 0.0f);

    // Names that differ only in case are two files on this platform.
    writeWav (folder.getChildFile ("Take.wav"));
    // Take and take count as two entries: 4 + 2 = 6.
    writeWav (folder.getChildFile ("take.wav"));
    list.rescan();
    EXPECT_EQ (list.getNumEntries(), 6);

    // Removed: its row goes.
    folder.getChildFile ("a.wav").deleteFile();
    list.rescan();
    EXPECT_FALSE (names (list).contains ("a.wav"));
    EXPECT_EQ (list.getNumEntries(), 5);

    // Renamed outside the program, same count: the row follows the file.
    folder.getChildFile ("B 9.wav").moveFileTo (folder.getChildFile ("renamed.wav"));
    // The count stays 5 while the listed name changes to the new one.
    list.rescan();
    EXPECT_EQ (list.getNumEntries(), 5);
    EXPECT_TRUE (names (list).contains ("renamed.wav"));
    EXPECT_FALSE (names (list).contains ("B 9.wav"));
}

TEST_F (SavedSamples, AFinishedClipAppearsThroughTheAsyncRescan)
{
    SavedSamplesComponent list (store, router);
    writeWav (folder.getChildFile ("old.wav"));
    list.rescan();

    const std::vector<float> one { 0.1f };
    // The writer named Kelvo gets the number 001. One frame is written, and resetting the pointer
    // finishes the clip.
    auto clip = list.createWriter ("Kelvo", {}, 44100);
    clip->write (one.data(), one.data(), 1);
    clip.reset();

    // The test never calls rescan, so the second entry must arrive on its own before pumpUntil's
    // limit of 2000.
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return list.getNumEntries() == 2; }, 2000));
    EXPECT_EQ (list.getEntry (1)->file.getFileName(), "Kelvo 001.wav");
}

//==============================================================================
TEST_F (SavedSamples, RenameTable)
{
    // The row shows the name without its extension, as every other row does.
    struct Case { const char* typed; const char* result; bool accepted; const char* shown; };
    // Slashes and colons are dropped and outer spaces trimmed. An empty stem, blank input or a
    // taken name is refused, and the label goes back to clip. "../escape" loses its slash, so it
    // stays in the folder as ..escape.wav.
    const std::vector<Case> cases {
        { "take",       "take.wav",     true,  "take" },
        { "Take.WAV",   "Take.WAV",     true,  "Take" },
        { " a/b:c ",    "abc.wav",      true,  "abc" },
        { ".wav",       nullptr,        false, "clip" },
        { "   ",        nullptr,        false, "clip" },
        { "existing",   nullptr,        false, "clip" },
        { "../escape",  "..escape.wav", true,  "..escape" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Each case starts again from the same two files, so one case's rename cannot collide with
        // the next.
        folder.deleteRecursively();
        writeWav (folder.getChildFile ("clip.wav"));
        writeWav (folder.getChildFile ("existing.wav"));

        SavedSamplesComponent list (store, router);
        list.setSize (130, 300);
        const int row = names (list).indexOf ("clip.wav");
        ASSERT_GE (row, 0);
        auto* rowComponent = list.getRowComponent (row);
        ASSERT_NE (rowComponent, nullptr);

        rowComponent->rename (c.typed);
        EXPECT_EQ (rowComponent->getLabel().getText(), c.shown);

        if (c.accepted)
        {
            // The entry is updated in place at once, and the rescan that follows agrees with it.
            EXPECT_EQ (list.getEntry (row)->file.getFileName(), c.result) << "the entry follows without a rescan";
            EXPECT_TRUE (folder.getChildFile (c.result).existsAsFile());
            EXPECT_FALSE (folder.getChildFile ("clip.wav").exists());
            list.rescan();
            EXPECT_TRUE (names (list).contains (c.result));
        }
        else
        {
            EXPECT_EQ (list.getEntry (row)->file.getFileName(), "clip.wav");
            EXPECT_TRUE (folder.getChildFile ("clip.wav").existsAsFile());
        }
        // Whether the rename was accepted or not, the folder still holds exactly two files.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 2);
    }
}

TEST_F (SavedSamples, LongNamesAreCutAndStayInTheFolder)
{
    writeWav (folder.getChildFile ("clip.wav"));
    SavedSamplesComponent list (store, router);
    list.setSize (130, 300);
    // Three hundred characters are cut so the name, including its .wav extension, is at most 128
    // characters long, and the file stays in the folder.
    list.getRowComponent (0)->rename (juce::String::repeatedString ("n", 300));

    const auto renamed = list.getEntry (0)->file;
    EXPECT_LE (renamed.getFileName().length(), 128);
    EXPECT_TRUE (renamed.getFileName().endsWith (".wav"));
    EXPECT_EQ (renamed.getParentDirectory(), folder);
    EXPECT_TRUE (renamed.existsAsFile());
}

//==============================================================================
TEST_F (SavedSamples, AuditionSwitchesStopsAndFollowsTheStoppedReport)
{
    writeWav (folder.getChildFile ("one.wav"));
    writeWav (folder.getChildFile ("two.wav"));
    // fake.wav has a WAV name but text contents, and is used below as a file that fails to load.
    folder.getChildFile ("fake.wav").replaceWithText ("not audio");

    // Logs both outgoing audition messages so the test can wait for them.
    MessageLog log (router, { "notify/audition_attached", "notify/audition_stop" });
    SavedSamplesComponent list (store, router);
    list.setSize (130, 300);

    const auto one = folder.getChildFile ("one.wav"), two = folder.getChildFile ("two.wav");
    auto button = [&] (const juce::File& f) -> PlaybackButton&
    {
        return list.getRowComponent (names (list).indexOf (f.getFileName()))->getButton();
    };

    EXPECT_EQ (button (one).getGlyph(), PlaybackButton::playGlyph);
    button (one).triggerClick();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return log.count ("notify/audition_attached") == 1; }, 2000));
    // The attached message carries the loaded AudioSampleFile, whose id is the 64-bit hash of its
    // full path.
    auto* sample = dynamic_cast<wmk::AudioSampleFile*> (log.received.back().second.getObject());
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->getId(), one.getFullPathName().hashCode64());
    EXPECT_EQ (list.getAuditionedId(), sample->getId());
    EXPECT_EQ (button (one).getGlyph(), PlaybackButton::stopGlyph);
    EXPECT_TRUE (button (one).isVisible()) << "the auditioned row shows its button";

    // Clicking another row switches the audition, and the first row's button goes back to the play
    // glyph.
    button (two).triggerClick();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return log.count ("notify/audition_attached") == 2; }, 2000));
    EXPECT_TRUE (list.isAuditioned (two));
    EXPECT_EQ (button (one).getGlyph(), PlaybackButton::playGlyph);

    // Clicking the playing row again stops it, sends audition_stop and resets the id to -1.
    button (two).triggerClick();
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return log.count ("notify/audition_stop") == 1; }, 2000));
    EXPECT_EQ (list.getAuditionedId(), -1);

    // A stopped report for another id, or without an integer, changes nothing.
    list.startAudition (one);
    const auto id = list.getAuditionedId();
    const auto stopped = router.getIdFor ("notify/audition_status_stopped");
    // Stopped reports carrying a different id, a string id or no value must all be ignored.
    router.send ({ stopped, juce::var ((juce::int64) id + 1) });
    router.send ({ stopped, juce::var (juce::String (id)) });
    router.send ({ stopped, juce::var() });
    EXPECT_TRUE (list.isAuditioned (one));

    // Renaming the playing clip keeps it playing under its new name.
    list.getRowComponent (names (list).indexOf ("one.wav"))->rename ("three");
    const auto three = folder.getChildFile ("three.wav");
    EXPECT_TRUE (list.isAuditioned (three));
    EXPECT_EQ (button (three).getGlyph(), PlaybackButton::stopGlyph);
    // The stop for the original id still matches after the rename, because the auditioned id is
    // kept when the file moves.
    router.send ({ stopped, juce::var ((juce::int64) id) });
    EXPECT_FALSE (list.isAuditioned (three));
    EXPECT_EQ (button (three).getGlyph(), PlaybackButton::playGlyph);
    // Puts one.wav back so that later steps use the original set of files.
    ASSERT_TRUE (three.moveFileTo (one));
    list.rescan();

    // Files that do not load as audio do nothing.
    const auto attached = log.count ("notify/audition_attached");
    list.startAudition (folder.getChildFile ("fake.wav"));
    list.startAudition (folder.getChildFile ("missing.wav"));
    // Neither an unreadable file nor a missing one sends an attach message, and the auditioned id
    // stays at -1 from the earlier stop.
    EXPECT_EQ (log.count ("notify/audition_attached"), attached);
    EXPECT_EQ (list.getAuditionedId(), -1);
}

//==============================================================================
TEST_F (SavedSamples, MenuActsOnTheFileItWasOpenedFor)
{
    FakeDesktop desktop;
    // Desktop requests go to the fake for as long as useFake lives.
    wmk::DesktopServices::ScopedOverride useFake (desktop);

    writeWav (folder.getChildFile ("a.wav"));
    writeWav (folder.getChildFile ("b.wav"));
    SavedSamplesComponent list (store, router);
    list.setSize (130, 300);

    const auto menu = SavedSamplesComponent::buildRowMenu();
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
    // The item IDs are the result codes that handleRowMenuResult receives.
    EXPECT_EQ (items, juce::StringArray ({ "1 Show in File Manager", "2 Move To Trash", "3 Refresh", "4 Rename" }));

    const auto a = folder.getChildFile ("a.wav"), b = folder.getChildFile ("b.wav");
    // Result 1 reveals the file passed with it.
    list.handleRowMenuResult (1, b);
    ASSERT_EQ (desktop.revealed.size(), 1);
    EXPECT_EQ (desktop.revealed[0], b);

    // Rows rebuilt while the menu was open: the result still names the right file.
    writeWav (folder.getChildFile ("0.wav"));
    list.rescan();
    list.getListBox().updateContent();
    // The result carries a file rather than a row, so trashing still hits b.wav after 0.wav has
    // shifted the rows.
    list.handleRowMenuResult (2, b);
    ASSERT_EQ (desktop.trashed.size(), 1);
    EXPECT_EQ (desktop.trashed[0], b);
    EXPECT_FALSE (names (list).contains ("b.wav")) << "trash rescans";
    EXPECT_TRUE (a.existsAsFile());

    writeWav (folder.getChildFile ("c.wav"));
    // Refresh ignores the file and rescans, which picks up c.wav.
    list.handleRowMenuResult (3, {});
    EXPECT_TRUE (names (list).contains ("c.wav"));

    // Result 4 does not rename by itself; it opens the row's label for editing.
    list.handleRowMenuResult (4, a);
    auto* row = list.getRowComponent (names (list).indexOf ("a.wav"));
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (row->getLabel().isBeingEdited());
}

TEST_F (SavedSamples, TrashWithRealGioLeavesARestorableEntry)
{
    writeWav (folder.getChildFile ("gone.wav"));
    SavedSamplesComponent list (store, router);
    // No desktop override is set here, so the real trash is used. Under the test HOME it must
    // leave the freedesktop pair: the file under files and a .trashinfo record under info.
    list.handleRowMenuResult (2, folder.getChildFile ("gone.wav"));

    const auto trash = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Trash");
    EXPECT_TRUE (trash.getChildFile ("files/gone.wav").existsAsFile());
    EXPECT_TRUE (trash.getChildFile ("info/gone.wav.trashinfo").existsAsFile());
    EXPECT_EQ (list.getNumEntries(), 0);
}

//==============================================================================
TEST_F (SavedSamples, DragStartsPastTenPixelsWithAnEncodedUri)
{
    writeWav (folder.getChildFile ("Kelvo 001.wav"));
    SavedSamplesComponent list (store, router);
    list.setSize (130, 300);

    juce::StringArray started;
    list.setDragStarter ([&] (const juce::StringArray& uris, bool canMove, juce::Component*)
    {
        EXPECT_TRUE (canMove);
        started.addArray (uris);
        return true;
    });

    auto* row = list.getRowComponent (0);
    ASSERT_NE (row, nullptr);
    // A 10-pixel drag does not start a drag but 11 pixels does, so the threshold is strictly more
    // than 10.
    row->mouseDrag (dragEvent (*row, 10.0f));
    EXPECT_TRUE (started.isEmpty());
    row->mouseDrag (dragEvent (*row, 11.0f));
    ASSERT_EQ (started.size(), 1);
    EXPECT_TRUE (started[0].startsWith ("file:///"));
    // Spaces in both the folder name and the file name are encoded as %20.
    EXPECT_TRUE (started[0].endsWith ("/Kelvo%20Clips/Kelvo%20001.wav")) << started[0];
}

TEST_F (SavedSamples, UriEncodingTable)
{
    // Unreserved characters and slashes pass through unchanged. Everything else becomes an
    // upper-case %XX escape, including each byte of a multi-byte UTF-8 character and the percent
    // sign itself.
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "/a b",            "file:///a%20b" },
        { juce::String::fromUTF8 ("/caf\xc3\xa9"), "file:///caf%C3%A9" },
        { "/100%",           "file:///100%25" },
        { "/x#y",            "file:///x%23y" },
        { "/A-z_0.9~/k",     "file:///A-z_0.9~/k" },
        { "/q?&+",           "file:///q%3F%26%2B" },
    };
    for (const auto& [path, uri] : cases)
        EXPECT_EQ (SavedSamplesComponent::fileUriFor (juce::File (path)), uri) << path;
}

TEST_F (SavedSamples, PanelLayoutAndIdentity)
{
    SavedSamplesComponent list (store, router);
    list.setSize (130, 300);
    EXPECT_EQ (list.getComponentID(), "saved_samples");
    // The list box sits below a 25-pixel strip and is one pixel narrower than the panel: 130 wide
    // gives 129, and 300 high gives 275.
    EXPECT_EQ (list.getListBox().getBounds(), juce::Rectangle<int> (0, 25, 129, 275));
    EXPECT_EQ (list.getListBox().getRowHeight(), 16);
}

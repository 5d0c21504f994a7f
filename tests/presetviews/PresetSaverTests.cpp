/*
 * Tests the preset saver window. SaverFixture builds one for "preset_saver" over the library
 * fixture, names the current state "Warm", records "notify/error" messages and counts library
 * changes. request() sends the save message for a tag, saveAs() answers the name dialog with a
 * given text, and savedTree() reads a written preset back as a ValueTree. The tests cover the name
 * dialog, one request at a time, refused names, sub-folders from slashes, the overwrite question,
 * missing targets or save locations, and how default names are cleaned.
 */
#include "PresetViewsTestSupport.h"

#include "wmk_plugin/xci/windows/preset_saver.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their sources in batches.
namespace preset_saver_tests
{

using viewtest::LibraryFixture;
using viewtest::MessageRecorder;
using wmk::GenericDialog;
using XciPresetSaver = wmk::wmk::XciPresetSaver;

namespace
{
    /** A saver in an editor over the library fixture, the state named "Warm". */
    struct SaverFixture
    {
        // The name is set before the saver exists, so the dialog's default text comes from "Warm".
        explicit SaverFixture (LibraryFixture::Roots roots = LibraryFixture::Roots::userThenFactory)
            : fx (roots), record (fx, "preset_saver"), errors (fx.router, "notify/error"), changes (*fx.target)
        {
            fx.target->getCurrentMetadata().setName ("Warm");
            saver = std::make_unique<XciPresetSaver> (record.config);
            saver->addToParent (&editor);
        }

        // The saver is destroyed before the counter, recorders, record, fixture and editor it was
        // built on.
        ~SaverFixture()  { saver.reset(); }

        void request (const juce::String& tag = "plugin_presets")
        {
            fx.router.send ({ wmk::savePresetMessageId, tag });
        }

        /** Opens the name dialog and answers it with the text. */
        void saveAs (const juce::String& name)
        {
            // Button 0 is the accepting one. A failed ASSERT_NE only returns from this helper, not
            // from the test.
            request();
            auto* dialog = saver->getNameDialog();
            ASSERT_NE (dialog, nullptr);
            dialog->getEntry()->setText (name, false);
            viewtest::click (*dialog, 0);
        }

        juce::ValueTree savedTree (const juce::String& relative) const
        {
            // A missing or unparsable file gives an invalid tree, so tests check isValid() before
            // reading it.
            auto xml = juce::parseXML (fx.lib.path (relative));
            return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
        }

        kelvotest::DummyEditor editor;
        LibraryFixture fx;
        viewtest::ComponentRecord record;
        MessageRecorder errors;
        viewtest::ChangeCounter changes;
        std::unique_ptr<XciPresetSaver> saver;
    };

    const juce::String invalidName = "Invalid characters in name, or name too short.";
}

// The request opens the dialog inside the editor, prefilled with "Warm", and the saver stays busy
// until it is answered. Accepting "Night Drive" writes Night Drive.preset at the user root and
// stores the name in __metadata and the type tag in __ident. It also renames the current metadata
// and reports one library change.
TEST (PresetSaver, AsksForANameAndSavesTheCurrentState)
{
    SaverFixture s;

    s.request();
    auto* dialog = s.saver->getNameDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getParentComponent(), &s.editor);
    EXPECT_TRUE (viewtest::dialogText (*dialog).startsWith ("Save Preset\n\nEnter preset name"));
    EXPECT_EQ (dialog->getEntryText(), "Warm");
    EXPECT_TRUE (s.saver->isBusy());

    dialog->getEntry()->setText ("Night Drive", false);
    viewtest::click (*dialog, 0);

    const auto saved = s.savedTree ("Night Drive.preset");
    ASSERT_TRUE (saved.isValid());
    EXPECT_EQ (saved.getChildWithName ("__metadata").getProperty ("name").toString(), "Night Drive");
    EXPECT_EQ (saved.getChildWithName ("__ident").getProperty ("type_tag").toString(), "T_plugin_presets");
    EXPECT_EQ (s.fx.target->getCurrentMetadata().getName(), "Night Drive");
    EXPECT_EQ (s.changes.count, 1);
    EXPECT_FALSE (s.saver->isBusy());
    EXPECT_TRUE (s.errors.texts.isEmpty());
}

// A second request while the dialog shows reuses that dialog, so the editor holds only the saver
// and one dialog. Cancelling with button 1 writes nothing and ends the busy state, and a later
// accept on the same dialog is ignored. A fresh request then opens a new dialog.
TEST (PresetSaver, OneRequestAtATimeAndCancelWritesNothing)
{
    SaverFixture s;
    const auto before = s.fx.lib.snapshot();

    s.request();
    auto* first = s.saver->getNameDialog();
    s.request();
    EXPECT_EQ (s.saver->getNameDialog(), first);
    EXPECT_EQ (s.editor.getNumChildComponents(), 2);      // the saver and one dialog

    viewtest::click (*first, 1);
    viewtest::click (*first, 0);                          // a late second answer is ignored
    EXPECT_FALSE (s.saver->isBusy());
    EXPECT_EQ (s.fx.lib.snapshot(), before);

    s.request();
    EXPECT_NE (s.saver->getNameDialog(), nullptr);
    EXPECT_TRUE (s.saver->isBusy());
}

// Each name goes straight to save() after a request. Every one gets exactly one invalid-name
// error, leaves the disk unchanged and leaves the saver idle. The list includes empty and
// slash-only names, '#', and dots in a single part or in the last part.
TEST (PresetSaver, RefusesBadNamesAndWritesNothing)
{
    for (auto name : { "", "/", "//", " / ", "a#b", "v1.2", "\xc3\x9cn\xc3\xaf", "Bank/a.b" })
    {
        SaverFixture s;
        const auto before = s.fx.lib.snapshot();
        s.request();
        s.saver->save (juce::String::fromUTF8 (name));

        EXPECT_EQ (s.errors.texts, juce::StringArray (invalidName)) << name;
        EXPECT_EQ (s.fx.lib.snapshot(), before) << name;
        EXPECT_FALSE (s.saver->isBusy());
    }
}

// Empty path parts and trailing spaces are dropped: "/Bank//Pad 2/ " writes Bank/Pad 2.preset and
// stores "Pad 2" as its name. Missing folders such as A/Deep are created.
TEST (PresetSaver, SlashesNameSubFoldersMadeOnlyWhenWriting)
{
    SaverFixture s;
    s.saveAs ("/Bank//Pad 2/ ");
    EXPECT_TRUE (s.fx.lib.path ("Bank/Pad 2.preset").existsAsFile());
    EXPECT_EQ (s.savedTree ("Bank/Pad 2.preset").getChildWithName ("__metadata").getProperty ("name").toString(), "Pad 2");

    s.saveAs ("A/Deep/New");
    EXPECT_TRUE (s.fx.lib.path ("A/Deep/New.preset").existsAsFile());
    EXPECT_TRUE (s.errors.texts.isEmpty());
}

// An existing file brings up a Yes/No question and keeps the saver busy. No leaves the old bytes,
// and Yes overwrites them with a valid preset. A folder named Y.preset is refused with an error
// and no question, and the folder stays.
TEST (PresetSaver, AsksBeforeOverwritingAndNeverReplacesAFolder)
{
    SaverFixture s;
    s.fx.lib.file ("Sub/X.preset", "old bytes");

    s.saveAs ("Sub/X");
    auto* question = s.saver->getConfirmDialog();
    ASSERT_NE (question, nullptr);
    EXPECT_TRUE (viewtest::dialogText (*question).startsWith ("SAVE\n\nOverwrite existing preset with this name?"));
    EXPECT_EQ (question->getButton (0)->getButtonText(), "Yes");
    EXPECT_EQ (question->getButton (1)->getButtonText(), "No");
    EXPECT_TRUE (s.saver->isBusy());

    viewtest::click (*question, 1);
    EXPECT_EQ (s.fx.lib.path ("Sub/X.preset").loadFileAsString(), "old bytes");
    EXPECT_FALSE (s.saver->isBusy());

    s.saveAs ("Sub/X");
    viewtest::click (*s.saver->getConfirmDialog(), 0);
    EXPECT_TRUE (s.savedTree ("Sub/X.preset").isValid());
    EXPECT_FALSE (s.saver->isBusy());

    s.fx.lib.folder ("Y.preset");
    auto* earlierQuestion = s.saver->getConfirmDialog();
    s.saveAs ("Y");
    // The pointer still matches the earlier question, so no new question was opened for the
    // folder.
    EXPECT_EQ (s.saver->getConfirmDialog(), earlierQuestion);
    EXPECT_EQ (s.errors.texts, juce::StringArray ("You cannot overwrite a folder with a file of the same name."));
    EXPECT_TRUE (s.fx.lib.path ("Y.preset").isDirectory());
    EXPECT_FALSE (s.saver->isBusy());
}

// An unknown tag logs one level-4 error and opens no dialog. With only the read-only Factory root,
// the save logs "no save location found" at level 2. With Factory first and User second, the save
// passes over Factory and writes into the user root.
TEST (PresetSaver, ReportsAMissingTargetOrSaveLocation)
{
    {
        SaverFixture s;
        presettest::ErrorCapture errors;
        s.request ("nope");
        const auto records = errors.records();
        ASSERT_EQ (records.size(), 1);
        EXPECT_EQ (records[0].level, 4);
        EXPECT_EQ (records[0].line, "61");
        EXPECT_EQ (records[0].source, "corelib/wmk_plugin/xci/windows/preset_saver");
        EXPECT_TRUE (records[0].text.contains ("Serious Error"));
        EXPECT_EQ (s.saver->getNameDialog(), nullptr);
        EXPECT_FALSE (s.saver->isBusy());
    }
    {
        SaverFixture s (LibraryFixture::Roots::factoryOnly);
        presettest::ErrorCapture errors;
        s.saveAs ("Anything");
        const auto records = errors.records();
        ASSERT_EQ (records.size(), 1);
        EXPECT_EQ (records[0].level, 2);
        EXPECT_EQ (records[0].line, "122");
        EXPECT_EQ (records[0].text, "no save location found");
        EXPECT_FALSE (s.saver->isBusy());
    }
    {
        SaverFixture s (LibraryFixture::Roots::factoryThenUser);
        s.saveAs ("Skipped Factory");
        EXPECT_TRUE (s.fx.lib.path ("Skipped Factory.preset").existsAsFile());
    }
}

// The entry filters typed text, so "Bank/P.ad" becomes "Bank/Pad". toDefaultName drops dots and
// brackets but keeps slashes. "Jazz FM 101.1 (Live)" becomes "Jazz FM 1011 Live", and a name left
// empty becomes "Untitled".
TEST (PresetSaver, TheEntryAndItsDefaultKeepOnlyNameCharacters)
{
    SaverFixture s;
    s.request();
    auto* entry = s.saver->getNameDialog()->getEntry();
    entry->selectAll();
    entry->insertTextAtCaret ("Bank/P.ad");
    EXPECT_EQ (entry->getText(), "Bank/Pad");

    const struct { const char* current; juce::String expected; } cases[] = {
        { "Jazz FM 101.1 (Live)", "Jazz FM 1011 Live" },
        { "", "Untitled" },
        { "().", "Untitled" },
        { "Rock/Night", "Rock/Night" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (XciPresetSaver::toDefaultName (c.current), c.expected) << c.current;

    // "ab" repeated 50 times is 100 characters, and the default name is cut to 64.
    EXPECT_EQ (XciPresetSaver::toDefaultName (juce::String::repeatedString ("ab", 50)).length(), 64);
}

}  // namespace preset_saver_tests

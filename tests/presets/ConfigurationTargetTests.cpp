/*
 * Exercises ConfigurationTarget through TargetFixture and LibraryFolder trees on disk. It saves a
 * preset file and reads it back, refuses malformed or foreign files, drops serialized objects it
 * cannot restore, steps next and previous across folders and roots, picks a default preset, and
 * releases its entries and its registry hook when destroyed. fx.target->received collects the
 * trees the target hands to the plug-in, and fx.currentState() reads the state the target holds
 * now. A final test checks that a state view keeps reporting changes after the whole state is
 * replaced.
 */
#include "wmk_plugin/presets/configuration_target.h"
#include "wmk_plugin/store/value_tree_fixation.h"
#include "wmk_core/objects/audio_sample_file.h"
#include "wmk_core/utils/ProductInfo.h"
#include "PresetTestSupport.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

using wmk::ConfigurationTarget;
using wmk::LibraryDiskFile;
using wmk::LibraryFile;
using wmk::LibraryRootLocation;
using presettest::LibraryFolder;

using presettest::FakeTarget;
using presettest::TargetFixture;
using presettest::presetText;
using presettest::writePreset;

//==============================================================================
TEST (ConfigurationTarget, SavesAPresetFileAndLoadsItBack)
{
    TargetFixture fx;
    LibraryFolder lib;
    // addDiskRoot registers the folder as a library root and returns its entry, so root->getChild
    // names a preset inside it and root can serve as the parent of a LibraryDiskFile.
    auto root = fx.addDiskRoot (lib.path ("User Presets"));

    // Counter logs its name on every presetsChanged, so the order of entries in calls records the
    // order in which listeners were notified.
    struct Counter : ConfigurationTarget::Listener
    {
        Counter (juce::StringArray& l, const char* n) : log (l), name (n) {}
        void presetsChanged() override { log.add (name); }
        juce::StringArray& log;
        const char* name;
    };

    // SelfRemover unregisters itself from inside its own callback, so the target's notification
    // loop must tolerate a listener leaving while it iterates.
    struct SelfRemover : ConfigurationTarget::Listener
    {
        SelfRemover (ConfigurationTarget& t, juce::StringArray& l) : target (t), log (l) { target.addListener (this); }
        void presetsChanged() override { log.add ("self-removing"); target.removeListener (this); }
        ConfigurationTarget& target;
        juce::StringArray& log;
    };

    juce::StringArray calls;
    Counter first (calls, "first");
    fx.target->addListener (&first);
    SelfRemover selfRemover (*fx.target, calls);
    ConfigurationTarget::RefreshTrigger last (*fx.target, [&] { calls.add ("last"); });

    // Saving to a child of the root writes the file, makes it the current preset and notifies each
    // listener once.
    ASSERT_TRUE (fx.target->savePreset (root->getChild ("My")).wasOk());

    const auto file = lib.path ("User Presets/My.preset");
    ASSERT_TRUE (file.existsAsFile());
    // The expected order is the reverse of registration: the RefreshTrigger added last fires
    // first, then SelfRemover, then first, so a listener removing itself mid-loop does not cause
    // the one registered before it to be skipped.
    EXPECT_EQ (calls, juce::StringArray ("last", "self-removing", "first"));
    EXPECT_EQ (fx.currentName(), "My.preset");
    EXPECT_EQ (fx.target->getCurrentMetadata().getName(), "My");
    // The saved name without its extension is also written into "__metadata" of the live state.
    EXPECT_EQ (fx.currentState().getChildWithName ("__metadata")["name"].toString(), "My");

    // The file as written: UTF-8 declaration, CR LF only, the preset's parts in order.
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    // Once every CR LF pair is removed, no lone CR or LF may remain, so every line break in the
    // file is CR LF.
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n"));

    auto saved = juce::ValueTree::fromXml (text);
    ASSERT_TRUE (saved.isValid());
    EXPECT_EQ (saved.getType().toString(), "current");
    EXPECT_EQ (saved.getChildWithName ("__metadata")["name"].toString(), "My");
    EXPECT_TRUE (saved.getChildWithName ("serialized_object").isValid());
    // "__ident" must be the last child of the saved root and carries the type tag, the instance
    // tag and the plug-in name.
    const auto ident = saved.getChild (saved.getNumChildren() - 1);
    EXPECT_EQ (ident.getType().toString(), "__ident");
    EXPECT_EQ (ident["type_tag"].toString(), "T_plugin_presets");
    EXPECT_EQ (ident["instance_tag"].toString(), "plugin_presets");
    EXPECT_EQ (ident["plugin_name"].toString(), "Kelvo");
    // The stored plug-in name must match ProductInfo's name as well as the literal checked just
    // above.
    EXPECT_EQ (ident["plugin_name"].toString(), wmk::ProductInfo::getName());

    // Loading it back hands the plug-in the state without "__ident", sample restored.
    fx.target->setCurrentPreset (nullptr);
    ASSERT_TRUE (fx.target->loadPreset (new LibraryDiskFile (file, root)).wasOk());
    ASSERT_EQ (fx.target->received.size(), 1);
    const auto loaded = fx.target->received[0];
    EXPECT_FALSE (loaded.getChildWithName ("__ident").isValid());
    // The serialized_object child has been turned back into an object held in the "ir" property,
    // so neither it nor "__ident" reaches the plug-in.
    EXPECT_FALSE (loaded.getChildWithName ("serialized_object").isValid());
    EXPECT_EQ (loaded.getChildWithName ("params").getChildWithName ("0")["value"], juce::var (0.25));

    auto* sample = dynamic_cast<wmk::AudioSampleFile*> (loaded["ir"].getObject());
    ASSERT_NE (sample, nullptr);
    ASSERT_NE (sample->getBuffer(), nullptr);
    EXPECT_EQ (sample->getBuffer()->getNumChannels(), 2);
    EXPECT_EQ (sample->getBuffer()->getNumSamples(), 64);
    // The tolerance of 1e-5 absorbs float rounding after the sample data has passed through the
    // saved text.
    EXPECT_NEAR (sample->getBuffer()->getSample (1, 10), 22.0f / 64.0f, 1.0e-5f);
    EXPECT_EQ (fx.currentName(), "My.preset");

    // first lives on the stack and is removed explicitly before it is destroyed; SelfRemover has
    // already removed itself during the save.
    fx.target->removeListener (&first);
}

TEST (ConfigurationTarget, RefusedPresetsChangeNothing)
{
    TargetFixture fx;
    LibraryFolder lib;
    auto root = fx.addDiskRoot (lib.path ("User Presets"));

    // A deep copy taken before any load attempt, compared against the state after every refused
    // case.
    const auto before = fx.currentState().createCopy();
    // A current preset is set up front so each case can check that a refusal leaves the selection
    // untouched.
    LibraryFile::Ptr previous = new LibraryDiskFile (lib.file ("User Presets/Prev.preset", "x"), root);
    fx.target->setCurrentPreset (previous);

    // A document whose DOCTYPE declares nested entities; like the lower-case doctype case below,
    // it is refused while decoding instead of being expanded.
    const juce::String bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\">"
                              "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]>\n<current a=\"&lol2;\"/>";

    struct Case { const char* what; juce::String text; const char* message; };
    // Every input that cannot become a value tree, including a lone serialized_object root, fails
    // with the decode message; only a well-formed tree whose root type is not "current" gets "Not
    // a valid preset file".
    const std::vector<Case> cases {
        { "not XML", "this is not a preset", "Could not decode data (deserializeValueTree)." },
        { "empty file", "", "Could not decode data (deserializeValueTree)." },
        { "truncated", presetText ("current", "T_plugin_presets").dropLastCharacters (20), "Could not decode data (deserializeValueTree)." },
        { "entity bomb", bomb, "Could not decode data (deserializeValueTree)." },
        { "doctype in lower case", "<!doctype x><current/>", "Could not decode data (deserializeValueTree)." },
        { "root object node", "<serialized_object object_type=\"audiosamplefile\" object_version=\"1\" object_property_name=\"ir\"/>",
          "Could not decode data (deserializeValueTree)." },
        { "foreign root type", presetText ("config", "T_plugin_presets"), "Not a valid preset file" },
    };

    for (auto& c : cases)
    {
        const auto f = lib.path ("User Presets/bad.preset");
        // Every case overwrites the same file, so only the text on disk changes from one round to
        // the next.
        ASSERT_TRUE (f.replaceWithText (c.text));

        const auto result = fx.target->loadPreset (new LibraryDiskFile (f, root));
        EXPECT_EQ (result.getErrorMessage(), juce::String (c.message)) << c.what;
        // A refusal must hand nothing to the plug-in, leave the state equivalent to before and
        // keep the previous preset current.
        EXPECT_TRUE (fx.target->received.isEmpty()) << c.what;
        EXPECT_TRUE (fx.currentState().isEquivalentTo (before)) << c.what;
        EXPECT_EQ (fx.target->getCurrentPreset(), previous) << c.what;
    }

    // A null preset and a path that does not exist each fail with their own message, before any
    // decoding takes place.
    EXPECT_EQ (fx.target->loadPreset (nullptr).getErrorMessage(), "No preset(s)");
    EXPECT_EQ (fx.target->loadPreset (new LibraryDiskFile (lib.path ("User Presets/none.preset"), root)).getErrorMessage(),
               "File not found");

    // The host's restore goes through the same check.
    fx.target->applyState (juce::ValueTree ("config"));
    // The host's restore path ignores a foreign root type and an invalid tree in the same way, so
    // neither reaches the plug-in.
    fx.target->applyState ({});
    EXPECT_TRUE (fx.target->received.isEmpty());
    EXPECT_TRUE (fx.currentState().isEquivalentTo (before));

    // A failing copy out of the plug-in writes nothing; so does a refused write.
    fx.target->failGet = true;
    // failGet makes the fake's copy out of the plug-in fail; savePreset passes that error message
    // on and creates no file.
    EXPECT_EQ (fx.target->savePreset (root->getChild ("Out")).getErrorMessage(), "getDataFromPlugin()");
    EXPECT_FALSE (lib.path ("User Presets/Out.preset").exists());
    fx.target->failGet = false;

    int notified = 0;
    ConfigurationTarget::RefreshTrigger trigger (*fx.target, [&] { ++notified; });
    // A folder sitting at Taken.preset makes the write fail; the current preset stays as it was
    // and the trigger is never called.
    lib.folder ("User Presets/Taken.preset");
    EXPECT_TRUE (fx.target->savePreset (root->getChild ("Taken")).failed());
    EXPECT_EQ (fx.target->getCurrentPreset(), previous);
    EXPECT_EQ (notified, 0);
}

TEST (ConfigurationTarget, LoadsTextWithByteOrderMarksAndDropsUnknownObjects)
{
    TargetFixture fx;
    LibraryFolder lib;
    auto root = fx.addDiskRoot (lib.path ("User Presets"));

    // A preset whose "/current" keeps a parameter and holds one serialized object, in "other"
    // or at its top.
    const auto presetWithObject = [] (const juce::String& type, const juce::String& propertyName,
                                      const juce::String& sampleData, bool belowOther)
    {
        juce::ValueTree current ("current");
        current.getOrCreateChildWithName ("params", nullptr).setProperty ("p", "kept", nullptr);
        juce::ValueTree object ("serialized_object");
        object.setProperty ("object_type", type, nullptr);
        object.setProperty ("object_version", 1, nullptr);
        object.setProperty ("object_property_name", propertyName, nullptr);
        // sample_data is only set when one is given, so the object of unknown type carries no
        // payload.
        if (sampleData.isNotEmpty())
            object.setProperty ("sample_data", sampleData, nullptr);
        (belowOther ? current.getOrCreateChildWithName ("other", nullptr) : current).appendChild (object, nullptr);
        current.getOrCreateChildWithName ("__ident", nullptr).setProperty ("type_tag", "T_plugin_presets", nullptr);
        return current;
    };
    // "nosuchtype" matches no registered object type, so loading must drop the object and must not
    // create the "ghost" property.
    const auto withUnknown = presetWithObject ("nosuchtype", "ghost", {}, true);
    // A registered sample type whose sample_data the loader must not turn into an "ir" property,
    // checked below.
    const auto hostileSample = presetWithObject ("audiosamplefile", "ir", "4000000000.AAAA", false);

    struct Case { const char* what; std::function<void (const juce::File&)> write; };
    // replaceWithText's last two flags select UTF-16 output and a byte-order mark, so the first
    // two cases write UTF-8 and UTF-16 files that each start with a BOM.
    const std::vector<Case> cases {
        { "UTF-8 byte-order mark", [] (const juce::File& f) { f.replaceWithText (presetText ("current", "T_plugin_presets", "kept"), false, true); } },
        { "UTF-16 byte-order mark", [] (const juce::File& f) { f.replaceWithText (presetText ("current", "T_plugin_presets", "kept"), true, true); } },
        { "unregistered object type", [&] (const juce::File& f) { f.replaceWithText (withUnknown.createXml()->toString()); } },
        { "sample with a crafted size", [&] (const juce::File& f) { f.replaceWithText (hostileSample.createXml()->toString()); } },
    };

    for (auto& c : cases)
    {
        // received is cleared so each case inspects only the tree from its own load.
        fx.target->received.clear();
        const auto f = lib.path ("User Presets/p.preset");
        c.write (f);

        EXPECT_TRUE (fx.target->loadPreset (new LibraryDiskFile (f, root)).wasOk()) << c.what;
        ASSERT_EQ (fx.target->received.size(), 1) << c.what;
        const auto state = fx.target->received[0];
        // In every case the parameter survives while any serialized object, and any property it
        // would have created, is absent.
        EXPECT_EQ (state.getChildWithName ("params")["p"].toString(), "kept") << c.what;
        EXPECT_FALSE (state.getChildWithName ("other").hasProperty ("ghost")) << c.what;
        EXPECT_FALSE (state.hasProperty ("ir")) << c.what;
        EXPECT_FALSE (state.getChildWithName ("serialized_object").isValid()) << c.what;
    }
}

TEST (ConfigurationTarget, WrongKindIsReportedAndStillLoaded)
{
    TargetFixture fx;
    LibraryFolder lib;
    auto root = fx.addDiskRoot (lib.path ("User Presets"));
    // ErrorCapture collects the log records written during the load so that the warning can be
    // checked.
    presettest::ErrorCapture errors;

    // The type tag "Other" differs from "T_plugin_presets", which triggers the wrong-kind warning.
    const auto f = lib.file ("User Presets/Other.preset", presetText ("current", "Other", "theirs"));
    ASSERT_TRUE (fx.target->loadPreset (new LibraryDiskFile (f, root)).wasOk());

    const auto records = errors.records();
    // Exactly one record is logged, at level 2, and the load still succeeds.
    ASSERT_EQ (records.size(), 1);
    EXPECT_EQ (records[0].level, 2);
    EXPECT_EQ (records[0].line, "488");
    EXPECT_EQ (records[0].source, "corelib/wmk_plugin/presets/configuration_target");
    EXPECT_EQ (records[0].text, "File does not appear to be the right kind of preset.  Will try and load anyway.");

    EXPECT_EQ (fx.currentState().getChildWithName ("params")["p"].toString(), "theirs");
    // The file's parameter is applied, and the metadata name is taken from the file name without
    // its extension.
    EXPECT_EQ (fx.currentState().getChildWithName ("__metadata")["name"].toString(), "Other");
}

//==============================================================================
namespace
{
    /** R/{A/{a1,a2}, B/{}, C/{c1}, r1, r2} */
    struct SteppingLibrary
    {
        // Builds R with folders A and C holding presets, an empty folder B and two presets at the
        // top; each preset's "p" parameter is its file name without extension, so loadedName
        // reveals which one was loaded.
        SteppingLibrary (TargetFixture& fx)
        {
            for (auto* p : { "R/A/a1.preset", "R/A/a2.preset", "R/C/c1.preset", "R/r1.preset", "R/r2.preset" })
                writePreset (lib.path (p), juce::File (p).getFileNameWithoutExtension());
            lib.folder ("R/B");
            root = fx.addDiskRoot (lib.path ("R"), "R", 0);
        }

        LibraryFolder lib;
        LibraryFile::Ptr root;
    };

    juce::String loadedName (TargetFixture& fx)
    {
        return fx.currentState().getChildWithName ("params")["p"].toString();
    }

    // Steps forward the given number of times and records the name after each step; a step that
    // loads nothing repeats the previous name.
    juce::StringArray stepNext (TargetFixture& fx, int times)
    {
        juce::StringArray names;
        for (int i = 0; i < times; ++i)
        {
            fx.target->loadNextPreset();
            names.add (loadedName (fx));
        }
        return names;
    }
}

TEST (ConfigurationTarget, NextVisitsEveryPresetAndWraps)
{
    TargetFixture fx;
    SteppingLibrary lib (fx);

    // Presets are visited depth-first in name order, the empty B adds nothing, and the step after
    // r2 wraps back to a1.
    EXPECT_EQ (stepNext (fx, 6), juce::StringArray ({ "a1", "a2", "c1", "r1", "r2", "a1" }));
}

TEST (ConfigurationTarget, PreviousStepsBackAndStopsAtTheFirst)
{
    TargetFixture fx;
    SteppingLibrary lib (fx);

    // With no current preset, stepping back starts from the last preset in the library, r2.
    fx.target->loadPreviousPreset();
    EXPECT_EQ (loadedName (fx), "r2");

    // c1 is loaded through an entry whose parent is the C folder entry, so stepping back knows
    // where it stands and skips the empty B to reach a2.
    fx.target->loadPreset (new LibraryDiskFile (lib.lib.path ("R/C/c1.preset"),
                                                new LibraryDiskFile (lib.lib.path ("R/C"), lib.root)));
    fx.target->loadPreviousPreset();
    EXPECT_EQ (loadedName (fx), "a2");

    fx.target->loadPreviousPreset();
    EXPECT_EQ (loadedName (fx), "a1");

    // At the first preset, stepping back does not wrap: nothing new is received and a1 stays
    // current.
    const auto received = fx.target->received.size();
    fx.target->loadPreviousPreset();
    EXPECT_EQ (fx.target->received.size(), received);
    EXPECT_EQ (loadedName (fx), "a1");
    EXPECT_EQ (fx.currentName(), "a1.preset");
}

TEST (ConfigurationTarget, SteppingSeesTheLibraryAsItIsNow)
{
    TargetFixture fx;
    SteppingLibrary lib (fx);

    EXPECT_EQ (stepNext (fx, 1), juce::StringArray ("a1"));

    // a2 deleted while a1 is current: "next" goes on to c1.
    ASSERT_TRUE (lib.lib.path ("R/A/a2.preset").deleteFile());
    // Stepping rereads the library on each call, so the deleted a2 is not visited.
    EXPECT_EQ (stepNext (fx, 1), juce::StringArray ("c1"));

    // Presets saved later are visited, and names differing in case are two presets.
    writePreset (lib.lib.path ("R/C/c2.preset"), "c2");
    writePreset (lib.lib.path ("R/C/C2.preset"), "C2");
    // C2 and c2 are visited as separate presets, with C2 first, before the walk continues to the
    // top-level presets.
    EXPECT_EQ (stepNext (fx, 4), juce::StringArray ({ "C2", "c2", "r1", "r2" }));
}

TEST (ConfigurationTarget, NextCrossesFromOneRootToTheNext)
{
    TargetFixture fx;
    LibraryFolder lib;
    writePreset (lib.path ("One/x.preset"), "x");
    writePreset (lib.path ("One/y.preset"), "y");
    writePreset (lib.path ("Two/Sub/z.preset"), "z");
    fx.addDiskRoot (lib.path ("One"), "One", 0);
    fx.addDiskRoot (lib.path ("Two"), "Two", 0);

    // After the last preset of the first root the walk continues into the second root's subfolder,
    // then wraps back to the first root.
    EXPECT_EQ (stepNext (fx, 4), juce::StringArray ({ "x", "y", "z", "x" }));
}

TEST (ConfigurationTarget, StepsThroughEntriesOfOtherKinds)
{
    TargetFixture fx;
    // A read-only entry that is not a disk file, given two presets as text.
    presettest::ReadOnlyEntry::Ptr directory = new presettest::ReadOnlyEntry ("Directory", true, fx.target->getLibrary());
    directory->files = { { "One.preset", presetText ("current", "T_plugin_presets", "one") },
                         { "Two.preset", presetText ("current", "T_plugin_presets", "two") } };
    fx.target->addRoot (LibraryRootLocation (directory.get(), 1));

    EXPECT_EQ (stepNext (fx, 2), juce::StringArray ({ "one", "two" }));
    fx.target->loadPreviousPreset();
    EXPECT_EQ (loadedName (fx), "one");
    // From "one", the next two steps reach "two" and then wrap back to "one".
    EXPECT_EQ (stepNext (fx, 2), juce::StringArray ({ "two", "one" }));
}

TEST (ConfigurationTarget, AnEmptyLibraryLoadsNothing)
{
    TargetFixture fx;
    // With no root at all, and then with a root that holds no presets, none of the calls loads
    // anything or sets a current preset.
    fx.target->loadNextPreset();
    fx.target->loadPreviousPreset();
    fx.target->loadDefaultPreset();

    LibraryFolder lib;
    fx.addDiskRoot (lib.path ("Empty"));
    fx.target->loadNextPreset();
    fx.target->loadPreviousPreset();
    fx.target->loadDefaultPreset();

    EXPECT_TRUE (fx.target->received.isEmpty());
    EXPECT_EQ (fx.target->getCurrentPreset(), nullptr);
}

//==============================================================================
TEST (ConfigurationTarget, DefaultPresetPrefersAWritableRoot)
{
    TargetFixture fx;
    LibraryFolder lib;

    presettest::ReadOnlyEntry::Ptr factory = new presettest::ReadOnlyEntry ("Factory", true, fx.target->getLibrary());
    factory->files = { { "Default.preset", presetText ("current", "T_plugin_presets", "factory") } };
    fx.target->addRoot (LibraryRootLocation (factory.get(), 0));

    // A read-only match on its own is the default.
    auto found = fx.target->getDefaultPreset();
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found->getName(), "Default.preset");
    EXPECT_TRUE (found->isReadOnly());

    writePreset (lib.path ("User/default.preset"), "user");
    // "default.preset" matches despite its lower case, while "Defaults.preset" does not.
    writePreset (lib.path ("User/Defaults.preset"), "not this");
    fx.addDiskRoot (lib.path ("User"), "User", 0);

    // The match in the writable root wins, even though that root was added after the read-only
    // one.
    found = fx.target->getDefaultPreset();
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found->getFullPath(), lib.path ("User/default.preset").getFullPathName());

    fx.target->loadDefaultPreset();
    EXPECT_EQ (loadedName (fx), "user");
    EXPECT_FALSE (fx.target->hasLibrary());
}

//==============================================================================
namespace
{
    // Counts the CountedEntry objects that are alive, so the test can see whether the target
    // releases the entries it held.
    int liveEntries = 0;

    struct CountedEntry : presettest::MemoryEntry
    {
        explicit CountedEntry (const juce::String& n, LibraryFile::Ptr p = nullptr) : MemoryEntry (n, std::move (p)) { ++liveEntries; }
        ~CountedEntry() override { --liveEntries; }
        // Only the entry named "Root" is a folder; every getChild call creates a new entry whose
        // parent is this one.
        bool isFolder() const override { return name == "Root"; }
        bool exists() const override   { return true; }
        LibraryFile::Ptr getChild (const juce::String& n) override { return new CountedEntry (n, this); }
    };
}

TEST (ConfigurationTarget, AnswersItsMessagesAndLeavesNothingBehind)
{
    {
        TargetFixture fx;
        // The router's refresh message reaches the target exactly once, and the target is found in
        // the registry under "plugin_presets".
        fx.router.sendMessage ("notify/refresh_presets");
        EXPECT_EQ (fx.target->refreshes, 1);
        EXPECT_EQ (fx.registry.find ("plugin_presets"), fx.target.get());

        fx.target->addRoot (LibraryRootLocation (new CountedEntry ("Root", fx.target->getLibrary()), 0));
        auto child = fx.target->getLibrary()->getChild ("Root")->getChild ("p");
        child->write (presetText ("current", "T_plugin_presets"));
        ASSERT_TRUE (fx.target->loadPreset (child).wasOk());
        // After the test drops its own pointer, two counted entries are still alive, held through
        // the target.
        child = nullptr;
        EXPECT_EQ (liveEntries, 2);

        // Destroying the target must remove it from the registry and release every entry it held.
        fx.target.reset();
        EXPECT_EQ (fx.registry.find ("plugin_presets"), nullptr);
        EXPECT_EQ (liveEntries, 0);

        // The router no longer reaches the destroyed target.
        fx.router.sendMessage ("notify/refresh_presets");
    }
}

TEST (PresetStateView, FollowsTheStateThroughAReplacement)
{
    TargetFixture fx;
    auto view = fx.target->createStateView();

    int calls = 0;
    view->setCallback ([&] { ++calls; });
    // setCallback calls the callback once straight away.
    EXPECT_EQ (calls, 1);

    fx.currentState().setProperty ("x", 1, nullptr);
    // A property change and a child added to a subtree each fire the callback exactly once.
    EXPECT_EQ (calls, 2);
    fx.currentState().getChildWithName ("params").appendChild (juce::ValueTree ("new"), nullptr);
    EXPECT_EQ (calls, 3);

    juce::ValueTree replacement ("current");
    replacement.getOrCreateChildWithName ("__metadata", nullptr).setProperty ("name", "Swapped", nullptr);
    // After setDataInPlugin replaces the whole state the callback may arrive later, so the message
    // loop is pumped for up to 2000 ms.
    ASSERT_TRUE (fx.target->setDataInPlugin (replacement).wasOk());
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return calls >= 4; }, 2000));
    EXPECT_EQ (view->getMetadata().getName(), "Swapped");

    const auto afterReplace = calls;
    fx.currentState().setProperty ("y", 2, nullptr);
    // After the replacement the view watches the new tree, so one change fires exactly once.
    EXPECT_EQ (calls, afterReplace + 1);
}

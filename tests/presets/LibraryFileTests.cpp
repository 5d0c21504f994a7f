/*
 * Exercises the preset library entries against a real scratch folder below the test HOME.
 * LibraryDiskFile is checked for reading, writing, listing, moving and trashing;
 * ReadOnlyLibraryFile for its refusals; LibrarySuperRoot as the parent of the roots;
 * LibraryRootLocation for creating its folder; and LibraryPath for expanding its variables from
 * the registered global settings. Most tests build a table of cases and check each failure's exact
 * message text. For refused operations, the folder snapshots taken before and after must match, so
 * a failure may not touch the disk. Tests that rely on file permissions skip or run unprivileged,
 * since root ignores them.
 */
#include "wmk_plugin/presets/config_library_file.h"
#include "PresetTestSupport.h"
#include "wmk_core/system_functions/folders.h"
#include "wmk_plugin/store/global_config.h"
#include "support/UnprivilegedRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using wmk::LibraryDiskFile;
using wmk::LibraryFile;
using wmk::LibraryRootLocation;
using wmk::LibrarySuperRoot;
using wmk::ReadOnlyLibraryFile;
using presettest::LibraryFolder;

namespace
{
    // Collects the entry names in list order, so a whole listing can be compared as one
    // StringArray.
    juce::StringArray namesOf (const LibraryFile::Array& entries)
    {
        juce::StringArray names;
        for (auto* e : entries)
            names.add (e->getName());
        return names;
    }

    // Wraps a path in a disk entry with no display name and no parent; tests pass flags only where
    // an operation's answer depends on them.
    LibraryFile::Ptr diskEntry (const juce::File& f, int flags = 0)
    {
        return new LibraryDiskFile (f, {}, nullptr, flags);
    }

    // Root bypasses permission bits, so cases built on read-only files cannot fail as expected
    // under it.
    bool runningAsRoot() { return ::geteuid() == 0; }
}

//==============================================================================
TEST (LibraryDiskFile, FailuresGiveTheirTextsAndLeaveTheDiskAlone)
{
    LibraryFolder lib;
    const auto preset = lib.file ("Pad.preset", "original");
    const auto lockedPreset = lib.file ("Locked.preset", "locked");
    const auto folder = lib.folder ("Bank");
    lib.file ("Bank/inner.preset", "inner");

    // The file is locked only where the permission can take effect; under root the cases that
    // depend on it are skipped below.
    if (! runningAsRoot())
    {
        ASSERT_TRUE (lockedPreset.setReadOnly (true));
    }

    struct Case
    {
        const char* what;
        std::function<juce::Result()> run;
        const char* message;
        // Set for cases whose refusal comes from file permissions, which are skipped when running
        // as root.
        bool needsNonRoot = false;
    };

    // Each lambda builds fresh entries when it runs, so no case reuses an entry left by another.
    // The two entries made with flags 1 are the ones whose move and trash are refused as a
    // top-level folder.
    const std::vector<Case> cases {
        { "write over a read-only file", [&] { return diskEntry (lockedPreset)->write ("new"); },
          "Trying to overwrite a read-only file.", true },
        { "write over a folder", [&] { return diskEntry (folder)->write ("new"); },
          "You cannot overwrite a folder with a file of the same name." },
        { "createFolder on an existing file", [&] { return diskEntry (preset)->createFolder(); },
          "A file or folder with this name already exists" },
        { "createFolder on an existing folder", [&] { return diskEntry (folder)->createFolder(); },
          "A file or folder with this name already exists" },
        { "read of a missing file", [&] { juce::String s; return diskEntry (lib.path ("none.preset"))->read (s); },
          "File not found" },
        { "read of a folder", [&] { juce::String s; return diskEntry (folder)->read (s); },
          "File not found" },
        { "move of a top-level folder", [&] { auto t = diskEntry (lib.path ("Moved")); return diskEntry (folder, 1)->moveInto (*t); },
          "You cannot move this top level folder." },
        { "trash of a top-level folder", [&] { return diskEntry (folder, 1)->moveToTrash(); },
          "You cannot delete this folder" },
        { "move of a read-only file", [&] { auto t = diskEntry (lib.path ("Moved.preset")); return diskEntry (lockedPreset)->moveInto (*t); },
          "You do not have permission to move this file.", true },
    };

    for (auto& c : cases)
    {
        if (c.needsNonRoot && runningAsRoot())
            continue;

        // The snapshot before the call is compared with the one after it, so a refused operation
        // that still wrote, created or removed anything is caught.
        const auto before = lib.snapshot();
        const auto result = c.run();
        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_EQ (result.getErrorMessage(), juce::String (c.message)) << c.what;
        EXPECT_EQ (lib.snapshot(), before) << c.what;
    }
}

TEST (LibraryDiskFile, WritesUtf8WithCrLfAndNoByteOrderMark)
{
    LibraryFolder lib;
    auto entry = diskEntry (lib.path ("My.preset"));

    // Each input is written over the same file. The expected bytes show every lone LF becoming
    // CRLF while an existing CRLF is kept: "a\r\nb\n" gives "a\r\nb\r\n".
    struct Case { juce::String text; std::string bytes; };
    const std::vector<Case> cases {
        { "a\nb", "a\r\nb" },
        { "a\r\nb\n", "a\r\nb\r\n" },
        { juce::String::fromUTF8 ("\xc3\xa9\n"), "\xc3\xa9\r\n" },
    };

    for (auto& c : cases)
    {
        ASSERT_TRUE (entry->write (c.text).wasOk());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (lib.path ("My.preset").loadFileAsData (bytes));
        EXPECT_EQ (bytes.toString().toStdString(), c.bytes);
        // Comparing the raw bytes with their exact size also proves there is no byte order mark in
        // front and nothing after the text.
        EXPECT_EQ (std::string ((const char*) bytes.getData(), bytes.getSize()), c.bytes);
    }

    // No temporary file is left beside it.
    EXPECT_EQ (lib.root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // The display name drops the extension; withDisplayName and withExtension hand back entries
    // carrying the new display name or extension.
    EXPECT_EQ (entry->getName(), "My.preset");
    EXPECT_EQ (entry->getDisplayName(), "My");
    EXPECT_EQ (entry->withDisplayName ("Shown")->getDisplayName(), "Shown");
    EXPECT_EQ (entry->withExtension ("bak")->getName(), "My.bak");
}

TEST (LibraryDiskFile, ReadsTextWithByteOrderMarksAndRefusesSpecialFiles)
{
    LibraryFolder lib;

    const auto utf8 = lib.path ("bom8.preset");
    // The third argument of replaceWithText writes a byte order mark, UTF-8 here and UTF-16 for
    // the second file; read must strip either and give the same text.
    utf8.replaceWithText ("<a/>", false, true);
    const auto utf16 = lib.path ("bom16.preset");
    utf16.replaceWithText ("<a/>", true, true);

    for (auto& f : { utf8, utf16 })
    {
        juce::String text;
        ASSERT_TRUE (diskEntry (f)->read (text).wasOk());
        EXPECT_EQ (text, "<a/>") << f.getFileName();
    }

    // A FIFO named like a preset must not block the message thread.
    const auto fifo = lib.path ("pipe.preset");
    // mkfifo creates a named pipe with owner read and write; read must answer it like a missing
    // file instead of opening it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    juce::String text;
    EXPECT_EQ (diskEntry (fifo)->read (text).getErrorMessage(), "File not found");
}

TEST (LibraryDiskFile, ReadOnlyAnswers)
{
    // The body runs as an unprivileged user below the test HOME. The call returns false when that
    // cannot be arranged, which turns into a skip below.
    const auto ran = kelvotest::runWithoutRootPrivileges (presettest::testHome(), []
    {
        LibraryFolder lib;
        const auto writableFile = lib.file ("w.preset", "x");
        const auto lockedFile = lib.file ("r.preset", "x");
        ASSERT_TRUE (lockedFile.setReadOnly (true));
        const auto lockedFolder = lib.folder ("locked");
        const auto fileInLockedFolder = lib.file ("locked/in.preset", "x");
        // Mode 0555 takes write permission off the folder, so entries cannot be created or removed
        // in it; it is given back at the end, and the LibraryFolder destructor also clears
        // read-only flags before deleting.
        ASSERT_EQ (::chmod (lockedFolder.getFullPathName().toRawUTF8(), 0555), 0);

        struct Case { juce::File f; bool readOnly; };
        // A missing file counts as read-only only when its folder refuses writes. missing.preset
        // in the root answers false, while the same name in the locked folder answers true. So
        // does the existing file inside that folder, although the file itself was never locked.
        const std::vector<Case> cases {
            { lib.root, false },
            { lockedFolder, false },                       // a folder never is
            { writableFile, false },
            { lockedFile, true },
            { lib.path ("missing.preset"), false },
            { lockedFolder.getChildFile ("missing.preset"), true },
            { fileInLockedFolder, true },
        };

        for (auto& c : cases)
            EXPECT_EQ (diskEntry (c.f)->isReadOnly(), c.readOnly) << c.f.getFullPathName();

        ::chmod (lockedFolder.getFullPathName().toRawUTF8(), 0755);
    });

    if (! ran)
        GTEST_SKIP() << "running as root, and no unprivileged user to run as";
}

TEST (LibraryDiskFile, ChildNamesStayInsideTheirFolder)
{
    LibraryFolder lib;
    LibraryFile::Ptr folder = diskEntry (lib.folder ("Bank"));

    struct Case { const char* name; const char* child; };
    // getChild turns each path separator into an underscore and replaces ".", ".." and the empty
    // name with a single underscore, so the child always lands directly in Bank; "..." is an
    // ordinary name and is kept.
    const std::vector<Case> cases {
        { "Pad", "Pad" },
        { "a/b", "a_b" },
        { "../../etc/passwd", ".._.._etc_passwd" },
        { "/abs", "_abs" },
        { "..", "_" },
        { ".", "_" },
        { "", "_" },
        { "...", "..." },
    };

    for (auto& c : cases)
    {
        auto child = folder->getChild (c.name);
        // The child must still be a disk entry, so its real file can be checked against the folder
        // path.
        auto* disk = dynamic_cast<LibraryDiskFile*> (child.get());
        ASSERT_NE (disk, nullptr);
        EXPECT_EQ (disk->getFile().getParentDirectory(), lib.path ("Bank")) << c.name;
        EXPECT_EQ (child->getName(), juce::String (c.child)) << c.name;
        EXPECT_TRUE (child->getParent()->isSameAs (*folder));
    }
}

TEST (LibraryDiskFile, ListsFoldersThenFilesInOneNaturalOrder)
{
    LibraryFolder lib;
    // The hidden folder is listed too. Of the files, only names ending in ".preset" in that exact
    // case count: x.PRESET and notes.txt are left out.
    lib.folder (".hidden");
    lib.folder ("sub");
    for (auto* name : { "Pad 10.preset", "pad 9.preset", "A.preset", "a.preset", "x.PRESET", "notes.txt" })
        lib.file (name, "x");

    LibraryFile::Ptr root = diskEntry (lib.root);
    LibraryFile::Array folders, files;
    root->getSubFolders (folders);
    root->getFiles (files, "preset");

    EXPECT_EQ (namesOf (folders), juce::StringArray (".hidden", "sub"));
    // Natural order ignores letter case and compares digits as numbers, so "pad 9" comes before
    // "Pad 10"; A and a tie, and the upper-case one comes first.
    EXPECT_EQ (namesOf (files), juce::StringArray ("A.preset", "a.preset", "pad 9.preset", "Pad 10.preset"));

    for (auto* e : files)
        EXPECT_TRUE (e->getParent()->isSameAs (*root));

    // Entries differing only in letter case are two entries on this system.
    EXPECT_FALSE (files[0]->isSameAs (*files[1]));
    // A fresh entry for the same path is the same entry; only the objects differ.
    EXPECT_TRUE (files[0]->isSameAs (*diskEntry (lib.path ("A.preset"))));
    EXPECT_TRUE (files[0]->isInside (*root));
    EXPECT_FALSE (root->isInside (*files[0]));

    // A missing folder lists nothing.
    LibraryFile::Array none;
    auto missing = diskEntry (lib.path ("nowhere"));
    missing->getSubFolders (none);
    missing->getFiles (none, "preset");
    EXPECT_TRUE (none.isEmpty());
}

TEST (LibraryDiskFile, NaturalSortOrdersLargeShuffledListings)
{
    juce::Array<juce::File> files;
    // Three prefixes differing only in case or word, numbers repeating every 500 and a copy suffix
    // on every seventh entry give many names that compare equal or nearly equal naturally. For
    // example, i = 0 gives "Pad 0 (copy).preset" and i = 1000 gives "pad 0.preset".
    for (int i = 0; i < 1500; ++i)
        files.add (juce::File ("/lib").getChildFile ((i % 3 == 0 ? "Pad " : i % 3 == 1 ? "pad " : "Bass_")
                                                     + juce::String (i % 500) + (i % 7 == 0 ? " (copy)" : "") + ".preset"));
    files.add (juce::File ("/lib/pad 2.preset"));     // an exact duplicate keeps both
    files.add (juce::File ("/lib/pad 2.preset"));

    // A Fisher–Yates shuffle with a fixed seed, so every run sorts the same scrambled input.
    juce::Random random (42);
    for (int i = files.size(); --i > 0;)
        files.swap (i, random.nextInt (i + 1));

    auto sorted = files;
    // sortNaturally sorts the array in place; the original keeps the shuffled order for the checks
    // below.
    LibraryDiskFile::sortNaturally (sorted);

    ASSERT_EQ (sorted.size(), files.size());
    // Together with the size check, every input file must still be present, so the sort neither
    // drops nor merges entries.
    for (auto& f : files)
        EXPECT_GE (sorted.indexOf (f), 0);

    for (int i = 1; i < sorted.size(); ++i)
    {
        const auto a = sorted[i - 1].getFileName(), b = sorted[i].getFileName();
        // Neighbours must be in natural order ignoring case, and where that ties, in plain
        // case-sensitive order; this is the full rule the sort keeps.
        const auto c = a.compareNatural (b, false);
        ASSERT_TRUE (c < 0 || (c == 0 && a.compare (b) <= 0)) << a << " / " << b;
    }

    const juce::StringArray expected { "a 2", "A 10", "b1", "B1", "b01" };
    juce::Array<juce::File> small;
    // The names are added in reverse. "a 2" precedes "A 10" because 2 < 10, "b01" comes first
    // among the b names, and B1 and b1 tie naturally, so the case-sensitive tie-break puts B1
    // first.
    for (int i = expected.size(); --i >= 0;)
        small.add (juce::File ("/lib").getChildFile (expected[i]));
    LibraryDiskFile::sortNaturally (small);
    juce::StringArray names;
    for (auto& f : small)
        names.add (f.getFileName());
    EXPECT_EQ (names.joinIntoString ("|"), "a 2|A 10|b01|B1|b1");
}

TEST (LibraryDiskFile, MoveNeverDestroysAnotherPreset)
{
    LibraryFolder lib;
    const auto a = lib.file ("A.preset", "bytes of A");
    const auto b = lib.file ("B.preset", "bytes of B");
    lib.folder ("Folder");
    lib.file ("Folder/inner.preset", "inner");

    // Onto an existing preset: refused, both keep their bytes.
    auto result = diskEntry (a)->moveInto (*diskEntry (b));
    // Without the replace flag an existing target is never overwritten, and both files keep their
    // own bytes.
    EXPECT_EQ (result.getErrorMessage(), "A file or folder with this name already exists");
    EXPECT_EQ (a.loadFileAsString(), "bytes of A");
    EXPECT_EQ (b.loadFileAsString(), "bytes of B");

    // A file never replaces a folder, not even when asked.
    result = diskEntry (a)->moveInto (*diskEntry (lib.path ("Folder")), true);
    // The second argument asks to replace an existing target; even with it, a folder is not
    // replaced by a file and its content stays.
    EXPECT_EQ (result.getErrorMessage(), "A file or folder with this name already exists");
    EXPECT_TRUE (lib.path ("Folder/inner.preset").existsAsFile());

    // Replace on request.
    ASSERT_TRUE (diskEntry (a)->moveInto (*diskEntry (b), true).wasOk());
    EXPECT_FALSE (a.exists());
    EXPECT_EQ (b.loadFileAsString(), "bytes of A");

    // A change of letter case is a rename.
    const auto lower = lib.file ("a.preset", "lower");
    ASSERT_TRUE (diskEntry (lower)->moveInto (*diskEntry (lib.path ("A.preset"))).wasOk());
    EXPECT_FALSE (lower.exists());
    EXPECT_EQ (lib.path ("A.preset").loadFileAsString(), "lower");

    // A folder moves with its content; into itself it cannot.
    ASSERT_TRUE (diskEntry (lib.path ("Folder"))->moveInto (*diskEntry (lib.path ("Renamed"))).wasOk());
    EXPECT_EQ (lib.path ("Renamed/inner.preset").loadFileAsString(), "inner");
    result = diskEntry (lib.path ("Renamed"))->moveInto (*diskEntry (lib.path ("Renamed/deeper")));
    EXPECT_EQ (result.getErrorMessage(), "Could not move. Source location read-only?");
    EXPECT_TRUE (lib.path ("Renamed/inner.preset").existsAsFile());
}

TEST (LibraryDiskFile, MoveIntoAnotherKindCopiesTheText)
{
    LibraryFolder lib;
    const auto a = lib.file ("A.preset", "text");

    // MemoryEntry is a writable entry that is not a disk file, so the move has to go through its
    // write.
    presettest::MemoryEntry::Ptr target = new presettest::MemoryEntry ("T");
    // Moving into another kind of entry copies the text into it and leaves the disk file where it
    // is.
    ASSERT_TRUE (diskEntry (a)->moveInto (*target).wasOk());
    EXPECT_EQ (target->text, "text");
    EXPECT_TRUE (a.existsAsFile());

    // An existing target of another kind is kept unless replacing.
    target->text = "kept";
    // MemoryEntry counts as existing once it holds text, so this target now blocks a move without
    // the replace flag.
    EXPECT_EQ (diskEntry (a)->moveInto (*target).getErrorMessage(),
               "A file or folder with this name already exists");
    EXPECT_EQ (target->text, "kept");

    // A missing source fails with its read error even when replacing is allowed.
    EXPECT_EQ (diskEntry (lib.path ("none.preset"))->moveInto (*target, true).getErrorMessage(), "File not found");
}

TEST (LibraryDiskFile, TrashSendsEntriesToTheDesktopTrash)
{
    LibraryFolder lib;
    const auto preset = lib.file ("Pad 1.preset", "pad");
    const auto bank = lib.folder ("Bank #2");
    lib.file ("Bank #2/inner.preset", "inner");

    // The test HOME's trash, laid out with the deleted entries under files and one .trashinfo per
    // entry under info.
    const auto trash = presettest::trashFolder();

    ASSERT_TRUE (diskEntry (preset)->moveToTrash().wasOk());
    ASSERT_TRUE (diskEntry (bank)->moveToTrash().wasOk());

    EXPECT_FALSE (preset.exists());
    EXPECT_FALSE (bank.exists());
    // Names with spaces and '#' keep their plain form, and a folder goes to the trash with its
    // content.
    EXPECT_TRUE (trash.getChildFile ("files/Pad 1.preset").existsAsFile());
    EXPECT_TRUE (trash.getChildFile ("files/Bank #2/inner.preset").existsAsFile());
    EXPECT_TRUE (trash.getChildFile ("info/Pad 1.preset.trashinfo").existsAsFile());
    EXPECT_TRUE (trash.getChildFile ("info/Bank #2.trashinfo").existsAsFile());

    // An entry that does not exist cannot be trashed and gives the generic failure text.
    EXPECT_EQ (diskEntry (lib.path ("gone.preset"))->moveToTrash().getErrorMessage(), "Move failed.");
}

//==============================================================================
TEST (ReadOnlyLibraryFile, RefusesEveryChange)
{
    // A read-only folder entry; the ReadOnlyLibraryFile base gives every refusal tested here.
    presettest::ReadOnlyEntry::Ptr entry = new presettest::ReadOnlyEntry ("Station", true);
    // Every call fails before anything is written, so this path is never created.
    auto target = diskEntry (juce::File ("/tmp/never-written.preset"));

    EXPECT_TRUE (entry->isReadOnly());

    struct Case { juce::Result result; const char* message; };
    // The vector's initializers run each call once, in order, before the loop checks the results.
    const std::vector<Case> cases {
        { entry->write ("x"), "Read-only location cannot have things written to it" },
        { entry->moveInto (*target), "Read-only location cannot be moved" },
        { entry->moveToTrash(), "Read-only location cannot be erased" },
        { entry->createFolderStructure (0x16), "Read-only location cannot have folder structure created" },
        // JUCE gives a failure without a message the text "Unknown Error".
        { entry->createFolder(), "Unknown Error" },
    };

    for (auto& c : cases)
    {
        EXPECT_TRUE (c.result.failed()) << c.message;
        EXPECT_EQ (c.result.getErrorMessage(), juce::String (c.message));
    }
}

TEST (LibrarySuperRoot, IsTheInvisibleTopOfTheLibrary)
{
    // The capture starts from an empty error buffer, so only records made by this test are seen.
    presettest::ErrorCapture errors;
    LibraryFolder lib;

    juce::ReferenceCountedObjectPtr<LibrarySuperRoot> top = new LibrarySuperRoot ("root");
    EXPECT_EQ (top->getFirstRoot(), nullptr);

    // Each root is given the super root as its parent; getName on the disk root still gives the
    // folder's own name, User.
    top->addRoot (new LibraryDiskFile (lib.folder ("User"), "User Presets", top.get(), 1));
    top->addRoot (new presettest::ReadOnlyEntry ("Directory", true, top.get()));

    juce::String text;
    // The super root holds no text of its own. Read fails, it is neither a folder nor read-only
    // nor existing, it has no parent, and any two super roots count as the same whatever their
    // names.
    EXPECT_EQ (top->read (text).getErrorMessage(), "Unexpected");
    EXPECT_EQ (top->getFullPath(), "SuperRoot - internal location");
    EXPECT_EQ (top->getName(), "root");
    EXPECT_FALSE (top->isFolder() || top->isReadOnly() || top->exists());
    EXPECT_EQ (top->getParent(), nullptr);
    EXPECT_TRUE (top->isSameAs (LibrarySuperRoot ("other")));

    LibraryFile::Array folders;
    folders.add (diskEntry (lib.root));
    // getSubFolders replaces the array's content: the entry added before is gone, and only the two
    // roots remain, in the order they were added.
    top->getSubFolders (folders);
    EXPECT_EQ (namesOf (folders), juce::StringArray ("User", "Directory"));
    // getChild finds a root by its exact name and returns the same object that was listed; a name
    // differing in case finds nothing.
    EXPECT_EQ (top->getChild ("Directory"), folders[1]);
    EXPECT_EQ (top->getChild ("directory"), nullptr);
    EXPECT_TRUE (folders[0]->isInside (*top));

    auto renamed = top->withDisplayName ("Shown");
    EXPECT_EQ (renamed->getDisplayName(), "Shown");

    // Nothing is reported up to here. withExtension on the super root is the one call that queues
    // an error record, yet it still returns a copy with the old name.
    EXPECT_TRUE (errors.records().isEmpty());
    auto copy = top->withExtension ("preset");
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->getDisplayName(), "root");

    const auto records = errors.records();
    ASSERT_EQ (records.size(), 1);
    EXPECT_EQ (records[0].level, 2);
    EXPECT_EQ (records[0].line, "528");
    EXPECT_TRUE (records[0].text.endsWith ("please report this error. ")) << records[0].text;

    // Clearing the roots detaches them, so a root held elsewhere has no parent afterwards.
    top->clearRoots();
    EXPECT_EQ (folders[0]->getParent(), nullptr);
}

//==============================================================================
TEST (LibraryRootLocation, CreatesItsFolderOrReportsItOnce)
{
    LibraryFolder lib;

    {
        presettest::ErrorCapture errors;
        const auto nested = lib.path ("deep/er/User Presets");
        // Constructing the location creates the missing folder with all its parents at once and
        // reports nothing; getFlags gives the location's own flags, not the entry's.
        LibraryRootLocation::Ptr location = new LibraryRootLocation (diskEntry (nested, 1), 0x16);
        EXPECT_TRUE (nested.isDirectory());
        EXPECT_TRUE (errors.records().isEmpty());
        EXPECT_EQ (location->getFlags(), 0x16);
    }

    {
        presettest::ErrorCapture errors;
        // The path lies below a plain file, so no folder can be created there.
        const auto below = lib.file ("plain.txt", "x").getChildFile ("Presets");
        LibraryRootLocation::Ptr location = new LibraryRootLocation (diskEntry (below), 0x16);

        // The failure is queued exactly once, with the full path at the end of the text.
        const auto records = errors.records();
        ASSERT_EQ (records.size(), 1);
        EXPECT_EQ (records[0].level, 2);
        EXPECT_EQ (records[0].line, "402");
        EXPECT_EQ (records[0].text,
                   "A storage location could not be found/created. Consider re-running the installer or checking disk permissions: "
                       + below.getFullPathName());

        // The location stays usable; its entry just lists nothing.
        LibraryFile::Array listed;
        location->getEntry()->getSubFolders (listed);
        location->getEntry()->getFiles (listed, "preset");
        EXPECT_TRUE (listed.isEmpty());
    }
}

//==============================================================================
TEST (LibraryPath, ExpandsItsFoldersAnewOnEveryCall)
{
    // Both app data folders must lie below the test HOME, so the expectations never point at a
    // real user folder.
    const auto config = wmk::getAppDataFolder();
    const auto factory = wmk::getSharedAppDataFolder();
    ASSERT_TRUE (config.isAChildOf (presettest::testHome()));
    ASSERT_TRUE (factory.isAChildOf (presettest::testHome()));
    LibraryFolder lib;

    // The path keeps its text with the variable and expands it on every getFile call, so later
    // setting changes are picked up.
    wmk::LibraryPath userPresets ("$USER_LIBRARY_DIR/Presets/main");
    const auto defaultLocation = config.getChildFile ("Library/Presets/main");

    // No settings registered at all.
    EXPECT_EQ (userPresets.getFile(), defaultLocation);

    juce::ValueTree storeRoot ("store");
    wmk::GlobalConfig settings (storeRoot);
    // Registering the settings in the shared list makes their library_directory value visible to
    // LibraryPath; the settings are removed again at the end.
    juce::SharedResourcePointer<wmk::GlobalConfigList> list;
    list->add (&settings);
    auto node = settings.getConfigNode();

    struct Case { const char* what; juce::var setting; juce::File expected; };
    // Only an absolute library_directory replaces the default. Missing, empty and relative values
    // fall back to Library below the config folder, and a trailing separator is dropped before
    // Presets/main is appended.
    const std::vector<Case> cases {
        { "missing", {}, defaultLocation },
        { "empty", "", defaultLocation },
        { "relative", "rel/dir", defaultLocation },
        { "absolute", lib.root.getFullPathName(), lib.path ("Presets/main") },
        { "absolute with a trailing separator", lib.root.getFullPathName() + "/", lib.path ("Presets/main") },
        { "changed later", lib.path ("other").getFullPathName(), lib.path ("other/Presets/main") },
    };

    for (auto& c : cases)
    {
        // A void var means the property is removed instead of set.
        if (c.setting.isVoid())
            node.removeProperty ("library_directory", nullptr);
        else
            node.setProperty ("library_directory", c.setting, nullptr);

        EXPECT_EQ (userPresets.getFile(), c.expected) << c.what;
        // Whatever the setting, the expanded text has neither a trailing separator nor a doubled
        // one.
        EXPECT_FALSE (userPresets.expandVariables().endsWithChar ('/')) << c.what;
        EXPECT_FALSE (userPresets.expandVariables().contains ("//")) << c.what;
    }

    struct Variable { const char* text; juce::File expected; };
    // $FACTORY_LIBRARY_DIR is Library below the shared folder, $FACTORY_DIR is the shared folder
    // itself and $CONFIG_DIR is the config folder. Every occurrence is expanded, and text without
    // a variable is left as it is.
    const std::vector<Variable> variables {
        { "$FACTORY_LIBRARY_DIR/Impulses", factory.getChildFile ("Library/Impulses") },
        { "$FACTORY_DIR", factory },
        { "$CONFIG_DIR/x", config.getChildFile ("x") },
        { "$CONFIG_DIR/a/$CONFIG_DIR", juce::File (config.getFullPathName() + "/a" + config.getFullPathName()) },
        { "/fixed/path", juce::File ("/fixed/path") },
    };

    for (auto& v : variables)
    {
        wmk::LibraryPath p (v.text);
        EXPECT_EQ (p.getFile(), v.expected) << v.text;
        EXPECT_FALSE (p.expandVariables().endsWithChar ('/')) << v.text;
    }

    // Assignment takes only the text.
    wmk::LibraryPath copy ("$CONFIG_DIR");
    // The copy gets the source's text and expands it with the current setting, which is still the
    // "changed later" value from the cases above.
    copy = userPresets;
    EXPECT_EQ (copy.getPath(), "$USER_LIBRARY_DIR/Presets/main");
    EXPECT_EQ (copy.getFile(), lib.path ("other/Presets/main"));

    list->remove (&settings);
}

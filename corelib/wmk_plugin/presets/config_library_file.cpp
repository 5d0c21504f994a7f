/*
 * Models a browsable library of preset files as a tree of reference-counted entries, each holding
 * a pointer to its parent. Disk entries wrap a juce::File. They list sub-folders and files in
 * natural order, read only regular files, write through a hidden temporary file, and move by
 * renaming without replacing where the system allows, copying across devices. Read-only entries
 * refuse every change, and a super root shows several roots as its sub-folders. A root location
 * creates its folders when built and reports one that is missing. Library paths expand placeholder
 * variables into the configured folders. Entries must be created and destroyed on the message
 * thread.
 */
#include "wmk_plugin/presets/config_library_file.h"

#include "wmk_core/messages/MessageThreadAccess.h"
#include "wmk_core/system_functions/desktop_services.h"
#include "wmk_core/system_functions/folders.h"
#include "wmk_core/utils/error_reporter.h"
#include "wmk_plugin/store/global_config.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace wmk
{

namespace
{
    const char* const libraryFileSource = "corelib/wmk_plugin/presets/config_library_file";

    void assertMessageThread()
    {
        // Counted references are not atomic: every entry lives on the message thread.
        WMK_ASSERT_MESSAGE_THREAD_ACCESS();
    }

    bool statPath (const juce::File& f, struct stat& info)
    {
        // A default-constructed File has an empty path, so it fails here without calling stat.
        return f != juce::File() && ::stat (f.getFullPathName().toRawUTF8(), &info) == 0;
    }

    bool isSameFileOnDisk (const juce::File& a, const juce::File& b)
    {
        struct stat sa, sb;
        // Equal device and inode numbers mean one entry on disk, for example "a" and "A" on a file
        // system that ignores case.
        return statPath (a, sa) && statPath (b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }

    /** Renames without ever replacing an existing entry where the file system allows it. */
    int renameNoReplace (const juce::File& from, const juce::File& to)
    {
        const auto src = from.getFullPathName();
        const auto dst = to.getFullPathName();

       #ifdef RENAME_NOREPLACE
        // With RENAME_NOREPLACE the call fails with EEXIST when the destination exists, instead of
        // replacing it.
        if (::renameat2 (AT_FDCWD, src.toRawUTF8(), AT_FDCWD, dst.toRawUTF8(), RENAME_NOREPLACE) == 0)
            return 0;

        // These error codes mean the kernel or file system lacks the flag, so the fallback check
        // runs. Any other error, such as EEXIST, is returned at once.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return errno;
       #endif

        // The file system cannot refuse atomically; check just before renaming.
        if (to.exists())
            return EEXIST;

        // Plain rename replaces an existing destination, which is why the existence check comes
        // first.
        return ::rename (src.toRawUTF8(), dst.toRawUTF8()) == 0 ? 0 : errno;
    }

    const juce::String existingNameMessage ("A file or folder with this name already exists");
}

//==============================================================================
LibraryFile::LibraryFile (Ptr parentEntry)
    : parent (std::move (parentEntry))
{
    assertMessageThread();
}

LibraryFile::~LibraryFile()
{
    assertMessageThread();
}

juce::String LibraryFile::getDisplayName() const
{
    return getName();
}

bool LibraryFile::isInside (const LibraryFile& other) const
{
    // An entry counts as inside itself.
    if (isSameAs (other))
        return true;

    // Bounded, so a library that refers to itself cannot hang the walk.
    auto p = getParent();
    // Only 4096 ancestors are checked, so a deeper or circular chain ends with false.
    for (int depth = 0; p != nullptr && depth < 4096; ++depth, p = p->getParent())
        if (p->isSameAs (other))
            return true;

    return false;
}

LibraryFile::Ptr LibraryFile::getParent() const
{
    return parent;
}

//==============================================================================
LibraryDiskFile::LibraryDiskFile (const juce::File& p, const juce::String& name, Ptr parentEntry, int f)
    : LibraryFile (std::move (parentEntry)), path (p), displayName (name), flags (f)
{
}

// Empty display name and flags 0.
LibraryDiskFile::LibraryDiskFile (const juce::File& p, Ptr parentEntry)
    : LibraryDiskFile (p, {}, std::move (parentEntry), 0)
{
}

bool LibraryDiskFile::isFolder() const
{
    return path.isDirectory();
}

// Folders are never read-only. An existing file without write access is read-only. Otherwise the
// result follows the parent folder, so a writable file in a write-protected folder also counts as
// read-only.
bool LibraryDiskFile::isReadOnly() const
{
    if (path.isDirectory())
        return false;

    if (path.existsAsFile() && ! path.hasWriteAccess())
        return true;

    return ! path.getParentDirectory().hasWriteAccess();
}

juce::String LibraryDiskFile::getName() const
{
    return path.getFileName();
}

juce::String LibraryDiskFile::getDisplayName() const
{
    // "Bass.preset" with no display name shows as "Bass".
    return displayName.isNotEmpty() ? displayName : path.getFileNameWithoutExtension();
}

LibraryFile::Ptr LibraryDiskFile::withDisplayName (const juce::String& name) const
{
    // The copy keeps path and parent, but its flags are 0.
    return new LibraryDiskFile (path, name, parent, 0);
}

juce::Result LibraryDiskFile::createFolder()
{
    // Any existing entry, file or folder, fails with the shared message. createDirectory alone
    // would accept a folder that already exists.
    if (path.exists())
        return juce::Result::fail (existingNameMessage);

    return path.createDirectory();
}

juce::Result LibraryDiskFile::createFolderStructure (int)
{
    // The flags argument is ignored; only this folder is created.
    return createFolder();
}

bool LibraryDiskFile::exists() const
{
    return path != juce::File() && path.exists();
}

void LibraryDiskFile::sortNaturally (juce::Array<juce::File>& files)
{
    const int count = files.size();
    // Zero or one file is already sorted.
    if (count < 2)
        return;

    // Each name is taken once: getFileName() per comparison dominated large listings.
    std::vector<juce::String> names;
    names.reserve ((size_t) count);
    for (auto& f : files)
        names.push_back (f.getFileName());

    // Names compare naturally without regard to case. Ties fall back to exact comparison, so "a"
    // and "A" still get a fixed order.
    auto before = [&names] (int a, int b)
    {
        const auto& an = names[(size_t) a];
        const auto& bn = names[(size_t) b];
        if (auto c = an.compareNatural (bn, false))
            return c < 0;
        return an.compare (bn) < 0;
    };

    // A bottom-up merge sort: stable, O(n log n), and its indices stay in bounds even
    // if the natural comparison is not a strict order for some odd names, which
    // std::sort would not tolerate.
    std::vector<int> order ((size_t) count), merged ((size_t) count);
    for (int i = 0; i < count; ++i)
        order[(size_t) i] = i;

    // For 5 files the widths are 1, 2 and 4. In the last pass the run [0,4) merges with [4,5).
    for (int width = 1; width < count; width *= 2)
    {
        for (int low = 0; low < count; low += 2 * width)
        {
            // Both bounds are clamped to count, so the final run may be short or empty. An empty
            // right run just copies the left one.
            const int middle = juce::jmin (low + width, count);
            const int high = juce::jmin (low + 2 * width, count);
            int i = low, j = middle, k = low;

            // The right element is taken only when strictly before the left one, so equal names
            // keep their input order.
            while (i < middle && j < high)
                merged[(size_t) k++] = before (order[(size_t) j], order[(size_t) i]) ? order[(size_t) j++] : order[(size_t) i++];
            while (i < middle)
                merged[(size_t) k++] = order[(size_t) i++];
            while (j < high)
                merged[(size_t) k++] = order[(size_t) j++];
        }

        // After the swap, order holds this pass's result and is the input to the next pass.
        std::swap (order, merged);
    }

    juce::Array<juce::File> sorted;
    sorted.ensureStorageAllocated (count);
    // The files are rebuilt from the final index order and then swapped in, leaving the caller's
    // array sorted.
    for (auto index : order)
        sorted.add (files.getReference (index));

    files.swapWith (sorted);
}

void LibraryDiskFile::getSubFolders (Array& result)
{
    if (! isFolder())
        return;

    auto folders = path.findChildFiles (juce::File::findDirectories, false, "*");
    sortNaturally (folders);

    for (auto& f : folders)
        result.add (new LibraryDiskFile (f, this));
}

void LibraryDiskFile::getFiles (Array& result, const juce::String& extension)
{
    if (! isFolder())
        return;

    // The extension is given without its dot, and the match is case-sensitive: "preset" matches
    // "a.preset" but not "a.PRESET".
    const auto suffix = "." + extension;
    juce::Array<juce::File> matching;

    for (auto& f : path.findChildFiles (juce::File::findFiles, false, "*"))
        if (f.getFileName().endsWith (suffix))
            matching.add (f);

    sortNaturally (matching);

    for (auto& f : matching)
        result.add (new LibraryDiskFile (f, this));
}

juce::String LibraryDiskFile::toChildName (const juce::String& name)
{
    // "a/b" becomes "a_b", so a name cannot reach into another folder. Empty, "." and ".." all
    // become "_".
    auto safe = name.replaceCharacter ('/', '_');
    if (safe.isEmpty() || safe == "." || safe == "..")
        return "_";
    return safe;
}

LibraryFile::Ptr LibraryDiskFile::getChild (const juce::String& name)
{
    return new LibraryDiskFile (path.getChildFile (toChildName (name)), this);
}

juce::Result LibraryDiskFile::read (juce::String& text) const
{
    // Only regular files: a FIFO named like a preset would block the message thread.
    struct stat info;
    // stat follows symbolic links, so a link to a regular file is readable. Folders, missing paths
    // and other special files fail.
    if (! statPath (path, info) || ! S_ISREG (info.st_mode))
        return juce::Result::fail ("File not found");

    text = path.loadFileAsString();
    return juce::Result::ok();
}

juce::Result LibraryDiskFile::write (const juce::String& text)
{
    if (path.isDirectory())
        return juce::Result::fail ("You cannot overwrite a folder with a file of the same name.");

    if (path.existsAsFile() && ! path.hasWriteAccess())
        return juce::Result::fail ("Trying to overwrite a read-only file.");

    const auto failed = juce::Result::fail ("Could not save.  Disk space?");

    // The temporary file sits hidden beside the target. If it is never moved over the target, its
    // destructor removes it.
    juce::TemporaryFile temp (path, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        // The text is written as UTF-8 with no byte-order mark, and each line ending becomes
        // "\r\n".
        if (! out.openedOk()
            || ! out.writeText (text, false, false, "\r\n"))
            return failed;

        // Flushing and checking the status inside this block catches a failed write. The stream is
        // closed before the temporary file replaces the target.
        out.flush();
        if (out.getStatus().failed())
            return failed;
    }

    return temp.overwriteTargetFileWithTemporary() ? juce::Result::ok() : failed;
}

juce::Result LibraryDiskFile::moveOnDisk (const juce::File& destination, bool replaceExisting)
{
    const auto couldNotMove = juce::Result::fail ("Could not move. Source location read-only?");

    // Replacement uses plain rename, which overwrites. Otherwise the destination must stay
    // untouched.
    const int error = replaceExisting
                          ? (::rename (path.getFullPathName().toRawUTF8(),
                                       destination.getFullPathName().toRawUTF8()) == 0 ? 0 : errno)
                          : renameNoReplace (path, destination);
    if (error == 0)
        return juce::Result::ok();

    if (error == EEXIST)
        return juce::Result::fail (existingNameMessage);

    // Across file systems a file is copied and then removed; folders are not moved.
    if (error == EXDEV && path.existsAsFile())
    {
        // Checked again because the copy below overwrites and has no atomic refusal.
        if (! replaceExisting && destination.exists())
            return juce::Result::fail (existingNameMessage);

        if (! path.copyFileTo (destination))
            return couldNotMove;

        // If deletion fails, the copy stays at the destination and the move still reports failure.
        if (! path.deleteFile())
            return couldNotMove;

        return juce::Result::ok();
    }

    return couldNotMove;
}

juce::Result LibraryDiskFile::moveInto (LibraryFile& target, bool replaceExisting)
{
    // An entry with nonzero flags cannot be moved.
    if (flags != 0)
        return juce::Result::fail ("You cannot move this top level folder.");

    if (isReadOnly())
        return juce::Result::fail ("You do not have permission to move this file.");

    // Disk-to-disk moves rename the file. Any other target receives the text through read and
    // write.
    if (auto* disk = dynamic_cast<LibraryDiskFile*> (&target))
    {
        const auto& destination = disk->path;

        // Moving onto its own path succeeds without touching the disk.
        if (destination == path)
            return juce::Result::ok();

        // On a file system that ignores case, "a" and "A" are one entry: a rename.
        const bool sameEntry = isSameFileOnDisk (path, destination);

        if (destination.exists() && ! sameEntry)
        {
            // A different existing entry is replaced only when allowed and when both sides are
            // files.
            if (! replaceExisting || destination.isDirectory() || path.isDirectory())
                return juce::Result::fail (existingNameMessage);

            return moveOnDisk (destination, true);
        }

        // For a case-only rename, sameEntry is true and plain rename is used, since the no-replace
        // rename would report the name as taken.
        return moveOnDisk (destination, sameEntry);
    }

    // Self-comparison is done by the target, so a target equal to this entry may be overwritten
    // without replaceExisting.
    if (target.exists() && ! target.isSameAs (*this) && ! replaceExisting)
        return juce::Result::fail (existingNameMessage);

    juce::String text;
    auto result = read (text);
    if (result.failed())
        return result;

    return target.write (text);
}

juce::Result LibraryDiskFile::moveToTrash()
{
    if (flags != 0)
        return juce::Result::fail ("You cannot delete this folder");

    if (DesktopServices::get().moveToTrash (path).failed())
        return juce::Result::fail ("Move failed.");

    return juce::Result::ok();
}

juce::String LibraryDiskFile::getFullPath() const
{
    return path.getFullPathName();
}

LibraryFile::Ptr LibraryDiskFile::withExtension (const juce::String& extension)
{
    // The new entry keeps the parent but has an empty display name and flags 0.
    return new LibraryDiskFile (path.withFileExtension (extension), parent);
}

bool LibraryDiskFile::isSameAs (const LibraryFile& other) const
{
    auto* disk = dynamic_cast<const LibraryDiskFile*> (&other);
    // Only disk entries with equal File paths match. Case variants of one name count as different
    // here, unlike in moveInto.
    return disk != nullptr && disk->path == path;
}

//==============================================================================
juce::Result ReadOnlyLibraryFile::createFolder()
{
    // Fails with an empty message.
    return juce::Result::fail ({});
}

juce::Result ReadOnlyLibraryFile::write (const juce::String&)
{
    return juce::Result::fail ("Read-only location cannot have things written to it");
}

juce::Result ReadOnlyLibraryFile::moveInto (LibraryFile&, bool)
{
    return juce::Result::fail ("Read-only location cannot be moved");
}

juce::Result ReadOnlyLibraryFile::moveToTrash()
{
    return juce::Result::fail ("Read-only location cannot be erased");
}

juce::Result ReadOnlyLibraryFile::createFolderStructure (int)
{
    return juce::Result::fail ("Read-only location cannot have folder structure created");
}

//==============================================================================
LibrarySuperRoot::LibrarySuperRoot (const juce::String& name)
    : displayName (name)
{
}

LibrarySuperRoot::LibrarySuperRoot (const Array& r, const juce::String& name)
    : roots (r), displayName (name)
{
}

void LibrarySuperRoot::addRoot (Ptr root)
{
    // Null roots are ignored.
    if (root != nullptr)
        roots.add (std::move (root));
}

void LibrarySuperRoot::clearRoots()
{
    // The copy keeps each root alive while detaching it. Only roots whose parent is this super
    // root lose their parent.
    auto old = roots;
    roots.clear();

    for (auto* r : old)
        if (r->getParent().get() == this)
            r->setParent (nullptr);
}

LibraryFile::Ptr LibrarySuperRoot::getFirstRoot() const
{
    // Returns null when there are no roots.
    return roots.getFirst();
}

LibraryFile::Ptr LibrarySuperRoot::withDisplayName (const juce::String& name) const
{
    return new LibrarySuperRoot (roots, name);
}

void LibrarySuperRoot::getSubFolders (Array& result)
{
    // The caller's array is replaced, not appended to as disk entries do.
    result = roots;
}

LibraryFile::Ptr LibrarySuperRoot::getChild (const juce::String& name)
{
    // The first root whose name matches exactly wins; no match returns null.
    for (auto* r : roots)
        if (r->getName() == name)
            return r;

    return nullptr;
}

juce::Result LibrarySuperRoot::read (juce::String&) const
{
    return juce::Result::fail ("Unexpected");
}

LibraryFile::Ptr LibrarySuperRoot::withExtension (const juce::String&)
{
    reportError (2, "528", libraryFileSource,
                 "A function (withExtension) was called unexpectedly.  This isn't a problem but please report this error. ",
                 {});
    // After reporting, it returns a new super root over the same roots, named "root".
    return new LibrarySuperRoot (roots, "root");
}

bool LibrarySuperRoot::isSameAs (const LibraryFile& other) const
{
    // Any two super roots are the same, whatever roots they hold.
    return dynamic_cast<const LibrarySuperRoot*> (&other) != nullptr;
}

//==============================================================================
LibraryRootLocation::LibraryRootLocation (LibraryFile::Ptr e, int f)
    : entry (std::move (e)), flags (f)
{
    assertMessageThread();

    // A null entry is kept without creating or checking anything.
    if (entry == nullptr)
        return;

    // The whole flags value is passed on. The result is not checked here, because existence is
    // checked just below instead.
    if ((flags & createFolderFlag) != 0)
        entry->createFolderStructure (flags);

    if (! entry->exists())
        reportError (2, "402", libraryFileSource,
                     "A storage location could not be found/created. Consider re-running the installer or checking disk permissions: "
                         + entry->getFullPath(),
                     {});
}

//==============================================================================
LibraryPath::LibraryPath (const juce::String& p)
    : path (p),
      settings (std::make_unique<juce::SharedResourcePointer<GlobalConfigList>>())
{
}

// Only the path is copied. Each instance holds its own reference to the shared settings.
LibraryPath::LibraryPath (const LibraryPath& other)
    : LibraryPath (other.path)
{
}

LibraryPath& LibraryPath::operator= (const LibraryPath& other)
{
    // Assignment keeps this object's own settings reference.
    path = other.path;
    return *this;
}

LibraryPath::~LibraryPath() = default;

juce::File LibraryPath::getFile() const
{
    return juce::File (expandVariables());
}

juce::String LibraryPath::expandVariables() const
{
    auto asInserted = [] (const juce::File& folder)
    {
        // Inserted without a trailing separator, so "$VAR/sub" names "sub" inside it.
        auto text = folder.getFullPathName();
        // "/home/u/Library/" becomes "/home/u/Library", so "$USER_LIBRARY_DIR/x" gets a single
        // separator.
        while (text.endsWithChar ('/'))
            text = text.dropLastCharacters (1);
        return text;
    };

    const auto configFolder = getAppDataFolder();
    const auto factoryFolder = getSharedAppDataFolder();

    auto userLibrary = configFolder.getChildFile ("Library");
    // Only an absolute "library_directory" setting is used. An empty or relative one leaves the
    // Library folder inside the config folder.
    const auto setting = (*settings)->getSetting ("library_directory").toString();
    if (juce::File::isAbsolutePath (setting))
        userLibrary = juce::File (setting);

    // Every occurrence of each placeholder is replaced, and a path with no placeholders is
    // returned unchanged.
    return path.replace ("$USER_LIBRARY_DIR", asInserted (userLibrary))
               .replace ("$CONFIG_DIR", asInserted (configFolder))
               .replace ("$FACTORY_DIR", asInserted (factoryFolder))
               .replace ("$FACTORY_LIBRARY_DIR", asInserted (factoryFolder.getChildFile ("Library")));
}

} // namespace wmk

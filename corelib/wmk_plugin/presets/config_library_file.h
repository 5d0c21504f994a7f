#pragma once

#include <juce_core/juce_core.h>

namespace wmk
{

class GlobalConfigList;

//==============================================================================
/** One entry of a preset library: a file or folder on disk, a read-only location,
    the invisible top of a library, or a product-specific entry.

    Entries are made on demand (every listing makes new ones), compared with
    isSameAs() and never by identity, and live as long as their last counted
    reference. A child holds a counted reference to its parent.

    Every operation answers in a juce::Result whose message can be shown to the
    user. Message thread only: the reference counts are not thread-safe.
*/
class LibraryFile : public juce::SingleThreadedReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LibraryFile>;
    using Array = juce::ReferenceCountedArray<LibraryFile>;

    explicit LibraryFile (Ptr parentEntry = nullptr);
    ~LibraryFile() override;

    virtual bool isFolder() const = 0;
    virtual bool isReadOnly() const = 0;

    /** Non-zero marks a top-level location that may not be moved or deleted. */
    virtual int getFlags() const = 0;

    virtual juce::String getName() const = 0;

    /** The name shown to the user; by default getName(). */
    virtual juce::String getDisplayName() const;

    virtual Ptr withDisplayName (const juce::String& displayName) const = 0;
    virtual juce::Result createFolder() = 0;
    virtual bool exists() const = 0;

    /** True when this entry or any of its parents is the same as the other. */
    virtual bool isInside (const LibraryFile& other) const;

    /** Appends the folders directly inside this one. */
    virtual void getSubFolders (Array& result) = 0;

    /** Appends the files directly inside this folder whose names end in "." + extension. */
    virtual void getFiles (Array& result, const juce::String& extension) = 0;

    virtual Ptr getChild (const juce::String& name) = 0;
    virtual juce::Result read (juce::String& text) const = 0;
    virtual juce::Result write (const juce::String& text) = 0;
    virtual Ptr getParent() const;

    /** Moves this entry to the target's location. An existing target that is not this
        entry is never overwritten unless replaceExisting is true, and then only a file.
    */
    virtual juce::Result moveInto (LibraryFile& target, bool replaceExisting = false) = 0;

    virtual juce::Result moveToTrash() = 0;
    virtual juce::Result createFolderStructure (int flags) = 0;
    virtual juce::String getFullPath() const = 0;
    virtual Ptr withExtension (const juce::String& extension) = 0;
    virtual bool isSameAs (const LibraryFile& other) const = 0;

    /** Replaces the parent: a library root's parent is its library's top entry, which
        drops it again to break that cycle.
    */
    void setParent (Ptr newParent)                   { parent = std::move (newParent); }

protected:
    Ptr parent;

private:
    JUCE_DECLARE_NON_COPYABLE (LibraryFile)
};

//==============================================================================
/** A file or folder on disk.

    Listings are sorted (see sortNaturally) so every view shows one order; a name
    given to getChild() always stays a direct child of this folder; writes go
    through a temporary file; a move never replaces another entry unless asked to;
    deleting sends the entry to the desktop trash.
*/
class LibraryDiskFile : public LibraryFile
{
public:
    LibraryDiskFile (const juce::File& path, const juce::String& displayName, Ptr parent, int flags);
    LibraryDiskFile (const juce::File& path, Ptr parent);

    const juce::File& getFile() const noexcept       { return path; }

    bool isFolder() const override;
    bool isReadOnly() const override;
    int getFlags() const override                    { return flags; }
    juce::String getName() const override;
    juce::String getDisplayName() const override;
    Ptr withDisplayName (const juce::String& displayName) const override;
    juce::Result createFolder() override;
    bool exists() const override;
    void getSubFolders (Array& result) override;
    void getFiles (Array& result, const juce::String& extension) override;
    Ptr getChild (const juce::String& name) override;
    juce::Result read (juce::String& text) const override;
    juce::Result write (const juce::String& text) override;
    juce::Result moveInto (LibraryFile& target, bool replaceExisting = false) override;
    juce::Result moveToTrash() override;
    juce::Result createFolderStructure (int flags) override;
    juce::String getFullPath() const override;
    Ptr withExtension (const juce::String& extension) override;
    bool isSameAs (const LibraryFile& other) const override;

    /** The name getChild() uses: "/" becomes "_", and "", "." and ".." become "_". */
    static juce::String toChildName (const juce::String& name);

    /** Sorts file names naturally ignoring case, ties broken case-sensitively. */
    static void sortNaturally (juce::Array<juce::File>& files);

private:
    juce::Result moveOnDisk (const juce::File& destination, bool replaceExisting);

    juce::File path;
    juce::String displayName;
    int flags = 0;
};

//==============================================================================
/** An entry that can never be changed: writing, moving, trashing and creating
    folders fail with fixed texts.
*/
class ReadOnlyLibraryFile : public LibraryFile
{
public:
    using LibraryFile::LibraryFile;

    bool isReadOnly() const override                 { return true; }
    juce::Result createFolder() override;
    juce::Result write (const juce::String& text) override;
    juce::Result moveInto (LibraryFile& target, bool replaceExisting = false) override;
    juce::Result moveToTrash() override;
    juce::Result createFolderStructure (int flags) override;
};

//==============================================================================
/** The invisible top of one configuration target's library; its sub-folders are the
    library roots in the order they were added.
*/
class LibrarySuperRoot : public ReadOnlyLibraryFile
{
public:
    explicit LibrarySuperRoot (const juce::String& displayName = "root");
    LibrarySuperRoot (const Array& roots, const juce::String& displayName);

    void addRoot (Ptr root);

    /** Empties the roots and detaches them (their parent is this entry). */
    void clearRoots();

    const Array& getRoots() const noexcept           { return roots; }

    /** The first root, or null when there is none. */
    Ptr getFirstRoot() const;

    bool isFolder() const override                   { return false; }
    bool isReadOnly() const override                 { return false; }
    int getFlags() const override                    { return 0; }
    juce::String getName() const override            { return "root"; }
    juce::String getDisplayName() const override     { return displayName; }
    Ptr withDisplayName (const juce::String& displayName) const override;
    bool exists() const override                     { return false; }
    void getSubFolders (Array& result) override;
    void getFiles (Array&, const juce::String&) override {}
    Ptr getChild (const juce::String& name) override;
    juce::Result read (juce::String& text) const override;
    Ptr getParent() const override                   { return nullptr; }
    juce::String getFullPath() const override        { return "SuperRoot - internal location"; }
    Ptr withExtension (const juce::String& extension) override;
    bool isSameAs (const LibraryFile& other) const override;

private:
    Array roots;
    juce::String displayName;
};

//==============================================================================
/** A library root: an entry and its flags. Flag 0x10 creates the folder; a location
    that still does not exist is reported once and lists nothing.
*/
class LibraryRootLocation : public juce::SingleThreadedReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LibraryRootLocation>;

    static constexpr int createFolderFlag = 0x10;

    LibraryRootLocation (LibraryFile::Ptr entry, int flags);

    LibraryFile::Ptr getEntry() const noexcept       { return entry; }
    int getFlags() const noexcept                    { return flags; }

private:
    LibraryFile::Ptr entry;
    int flags;

    JUCE_DECLARE_NON_COPYABLE (LibraryRootLocation)
};

//==============================================================================
/** A library folder given as text with variables, expanded anew on every getFile():

    - "$USER_LIBRARY_DIR": the "library_directory" setting when it is an absolute
      path, else the configuration folder's "Library";
    - "$CONFIG_DIR": the configuration folder;
    - "$FACTORY_DIR": the factory folder;
    - "$FACTORY_LIBRARY_DIR": the factory folder's "Library".

    Each path holds a reference to the process-wide settings list; assigning one path
    to another copies only the text.
*/
class LibraryPath
{
public:
    explicit LibraryPath (const juce::String& pathWithVariables = {});
    LibraryPath (const LibraryPath& other);
    LibraryPath& operator= (const LibraryPath& other);
    ~LibraryPath();

    const juce::String& getPath() const noexcept     { return path; }

    juce::File getFile() const;
    juce::String expandVariables() const;

private:
    juce::String path;
    std::unique_ptr<juce::SharedResourcePointer<GlobalConfigList>> settings;
};

} // namespace wmk

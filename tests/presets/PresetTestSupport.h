#pragma once

#include "wmk_plugin/presets/config_library_file.h"
#include "wmk_core/utils/error_reporter.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <map>

namespace presettest
{

inline juce::File testHome()
{
    return juce::File (juce::String::fromUTF8 (std::getenv ("HOME")));
}

inline juce::File trashFolder()
{
    return testHome().getChildFile (".local/share/Trash");
}

/** A fresh folder below the test HOME, removed afterwards. */
struct LibraryFolder
{
    LibraryFolder()
        : root (testHome().getNonexistentChildFile ("lib", {}, false))
    {
        root.createDirectory();
    }

    ~LibraryFolder()
    {
        // Give back permissions a test took away, so the folder can go.
        for (auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true))
            f.setReadOnly (false);
        root.setReadOnly (false, true);
        root.deleteRecursively();
    }

    juce::File path (const juce::String& relative) const    { return root.getChildFile (relative); }

    juce::File folder (const juce::String& relative) const
    {
        auto f = path (relative);
        f.createDirectory();
        return f;
    }

    juce::File file (const juce::String& relative, const juce::String& text) const
    {
        auto f = path (relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text, false, false, nullptr);
        return f;
    }

    /** Every entry below the folder with its bytes (folders map to "/"). */
    std::map<juce::String, juce::String> snapshot() const
    {
        std::map<juce::String, juce::String> result;
        for (auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true))
            result[f.getRelativePathFrom (root)] = f.isDirectory() ? juce::String ("/") : f.loadFileAsString();
        return result;
    }

    juce::File root;
};

/** Collects the error records queued for the user while it lives. */
struct ErrorCapture
{
    struct Record { int level; juce::String line, source, text; };

    ErrorCapture()                 { wmk::SystemErrorBuffer::deleteInstance(); }
    ~ErrorCapture()                { wmk::SystemErrorBuffer::deleteInstance(); }

    /** Every record queued since construction, in order (the queue keeps at most five). */
    juce::Array<Record> records() const
    {
        if (auto* buffer = wmk::SystemErrorBuffer::getInstance())
        {
            for (auto r = buffer->pending.first(); ! r.isEmpty(); r = buffer->pending.first())
            {
                seen.add ({ r.level, r.line, r.sourceFile, r.text });
                buffer->pending.remove (r);
            }
        }
        return seen;
    }

    mutable juce::Array<Record> seen;
};

/** A writable entry of another kind than a disk file, held in memory. */
class MemoryEntry : public wmk::LibraryFile
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MemoryEntry>;

    explicit MemoryEntry (const juce::String& n, wmk::LibraryFile::Ptr p = nullptr)
        : LibraryFile (std::move (p)), name (n) {}

    bool isFolder() const override                                  { return false; }
    bool isReadOnly() const override                                { return false; }
    int getFlags() const override                                   { return 0; }
    juce::String getName() const override                           { return name; }
    wmk::LibraryFile::Ptr withDisplayName (const juce::String&) const override { return new MemoryEntry (name, parent); }
    juce::Result createFolder() override                            { return juce::Result::fail ("no"); }
    bool exists() const override                                    { return text.isNotEmpty(); }
    void getSubFolders (Array&) override                            {}
    void getFiles (Array&, const juce::String&) override            {}
    wmk::LibraryFile::Ptr getChild (const juce::String& n) override  { return new MemoryEntry (n, this); }
    juce::Result read (juce::String& out) const override            { out = text; return juce::Result::ok(); }
    juce::Result write (const juce::String& t) override             { text = t; return juce::Result::ok(); }
    juce::Result moveInto (wmk::LibraryFile&, bool) override        { return juce::Result::fail ("no"); }
    juce::Result moveToTrash() override                             { return juce::Result::fail ("no"); }
    juce::Result createFolderStructure (int) override               { return juce::Result::fail ("no"); }
    juce::String getFullPath() const override                       { return "memory:" + name; }
    wmk::LibraryFile::Ptr withExtension (const juce::String& e) override { return new MemoryEntry (name + "." + e, parent); }
    bool isSameAs (const wmk::LibraryFile& o) const override
    {
        auto* m = dynamic_cast<const MemoryEntry*> (&o);
        return m != nullptr && m->name == name;
    }

    juce::String name, text;
};

/** A small read-only entry: a folder of read-only files, or one such file. */
class ReadOnlyEntry : public wmk::ReadOnlyLibraryFile
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ReadOnlyEntry>;

    ReadOnlyEntry (const juce::String& n, bool folder, wmk::LibraryFile::Ptr p = nullptr)
        : ReadOnlyLibraryFile (std::move (p)), name (n), isAFolder (folder) {}

    bool isFolder() const override                                  { return isAFolder; }
    int getFlags() const override                                   { return 0; }
    juce::String getName() const override                           { return name; }
    juce::String getDisplayName() const override                    { return name.upToLastOccurrenceOf (".", false, false); }
    wmk::LibraryFile::Ptr withDisplayName (const juce::String&) const override { return new ReadOnlyEntry (name, isAFolder, parent); }
    bool exists() const override                                    { return true; }
    void getSubFolders (Array&) override                            {}
    void getFiles (Array& out, const juce::String& extension) override
    {
        for (auto& [fileName, content] : files)
            if (fileName.endsWith ("." + extension))
            {
                auto* f = new ReadOnlyEntry (fileName, false, this);
                f->content = content;
                out.add (f);
            }
    }
    wmk::LibraryFile::Ptr getChild (const juce::String& n) override  { return new ReadOnlyEntry (n, false, this); }
    juce::Result read (juce::String& out) const override
    {
        if (isAFolder)
            return juce::Result::fail ("Not a valid preset file");
        out = content;
        return juce::Result::ok();
    }
    juce::String getFullPath() const override                       { return "readonly:" + name; }
    wmk::LibraryFile::Ptr withExtension (const juce::String&) override { return new ReadOnlyEntry (name, isAFolder, parent); }
    bool isSameAs (const wmk::LibraryFile& o) const override
    {
        auto* r = dynamic_cast<const ReadOnlyEntry*> (&o);
        return r != nullptr && r->name == name && r->getFullPath() == getFullPath();
    }

    juce::String name, content;
    bool isAFolder;
    std::vector<std::pair<juce::String, juce::String>> files;
};

} // namespace presettest

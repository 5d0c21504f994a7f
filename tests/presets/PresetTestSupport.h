/*
 * Shared helpers for the preset tests: scratch library folders below the test HOME with
 * before-and-after snapshots, and capture of the error records queued for the user. There are also
 * two minimal LibraryFile kinds held in memory, and a fake configuration target on a ValueTree
 * store with a fixture around it. LibraryFolder and ErrorCapture clean up in their destructors, so
 * each test starts from an empty folder and an empty error buffer. TargetFixture builds the
 * store's "/current" state, sample included, before the FakeTarget is made on it, and the last
 * helpers write preset XML tagged for that target.
 */
#pragma once

#include "wmk_plugin/presets/config_library_file.h"
#include "wmk_core/utils/error_reporter.h"
#include "wmk_core/objects/audio_sample_file.h"
#include "wmk_core/objects/serializable.h"
#include "wmk_plugin/presets/configuration_target.h"
#include "wmk_plugin/store/value_tree_fixation.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <map>

namespace presettest
{

inline juce::File testHome()
{
    // The test HOME comes from the environment, so every helper below stays inside the folder it
    // names.
    return juce::File (juce::String::fromUTF8 (std::getenv ("HOME")));
}

inline juce::File trashFolder()
{
    return testHome().getChildFile (".local/share/Trash");
}

/** A fresh folder below the test HOME, removed afterwards. */
struct LibraryFolder
{
    // getNonexistentChildFile picks a name beginning with lib that is not yet taken, with any
    // number appended directly, so several folders can live side by side.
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
        // The root's own flag is cleared recursively as well before the whole tree is removed.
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
        // A null line-ending argument writes the text as given, without turning line feeds into
        // CRLF.
        f.replaceWithText (text, false, false, nullptr);
        return f;
    }

    /** Every entry below the folder with its bytes (folders map to "/"). */
    std::map<juce::String, juce::String> snapshot() const
    {
        std::map<juce::String, juce::String> result;
        // Keys are paths relative to the root, so two snapshots compare equal only when the same
        // entries exist with the same content.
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

    // Deleting the singleton at both ends drops records left by earlier code and leaves none for
    // later tests.
    ErrorCapture()                 { wmk::SystemErrorBuffer::deleteInstance(); }
    ~ErrorCapture()                { wmk::SystemErrorBuffer::deleteInstance(); }

    /** Every record queued since construction, in order (the queue keeps at most five). */
    juce::Array<Record> records() const
    {
        // Each call moves the pending records into seen, so a later call returns the earlier
        // records followed by the new ones.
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

    // Mutable so the const records() can keep what it has drained.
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
    // The new display name is ignored; the copy keeps the name and parent.
    wmk::LibraryFile::Ptr withDisplayName (const juce::String&) const override { return new MemoryEntry (name, parent); }
    juce::Result createFolder() override                            { return juce::Result::fail ("no"); }
    // An entry only exists once text has been written to it, so a move without replacing is
    // refused for a target that holds text.
    bool exists() const override                                    { return text.isNotEmpty(); }
    void getSubFolders (Array&) override                            {}
    void getFiles (Array&, const juce::String&) override            {}
    // Children are new empty entries whose parent is this one.
    wmk::LibraryFile::Ptr getChild (const juce::String& n) override  { return new MemoryEntry (n, this); }
    juce::Result read (juce::String& out) const override            { out = text; return juce::Result::ok(); }
    juce::Result write (const juce::String& t) override             { text = t; return juce::Result::ok(); }
    // Every change other than write fails with the text "no".
    juce::Result moveInto (wmk::LibraryFile&, bool) override        { return juce::Result::fail ("no"); }
    juce::Result moveToTrash() override                             { return juce::Result::fail ("no"); }
    juce::Result createFolderStructure (int) override               { return juce::Result::fail ("no"); }
    juce::String getFullPath() const override                       { return "memory:" + name; }
    wmk::LibraryFile::Ptr withExtension (const juce::String& e) override { return new MemoryEntry (name + "." + e, parent); }
    // Entries are the same when both are MemoryEntry objects with equal names; parents are not
    // compared.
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
    // Drops the last extension, so "Pad.preset" shows as "Pad"; a name without a dot stays whole.
    juce::String getDisplayName() const override                    { return name.upToLastOccurrenceOf (".", false, false); }
    wmk::LibraryFile::Ptr withDisplayName (const juce::String&) const override { return new ReadOnlyEntry (name, isAFolder, parent); }
    bool exists() const override                                    { return true; }
    void getSubFolders (Array&) override                            {}
    void getFiles (Array& out, const juce::String& extension) override
    {
        // Only names in files that end with "." plus the extension, in that exact case, are
        // listed; each becomes a read-only file carrying its content, with this entry as parent.
        for (auto& [fileName, fileContent] : files)
            if (fileName.endsWith ("." + extension))
            {
                auto* f = new ReadOnlyEntry (fileName, false, this);
                f->content = fileContent;
                out.add (f);
            }
    }
    wmk::LibraryFile::Ptr getChild (const juce::String& n) override  { return new ReadOnlyEntry (n, false, this); }
    juce::Result read (juce::String& out) const override
    {
        // A folder has no text of its own to give.
        if (isAFolder)
            return juce::Result::fail ("Not a valid preset file");
        out = content;
        return juce::Result::ok();
    }
    juce::String getFullPath() const override                       { return "readonly:" + name; }
    // The extension is ignored and the name kept.
    wmk::LibraryFile::Ptr withExtension (const juce::String&) override { return new ReadOnlyEntry (name, isAFolder, parent); }
    bool isSameAs (const wmk::LibraryFile& o) const override
    {
        auto* r = dynamic_cast<const ReadOnlyEntry*> (&o);
        // The full path is built from the name alone, so in practice the names decide.
        return r != nullptr && r->name == name && r->getFullPath() == getFullPath();
    }

    juce::String name, content;
    bool isAFolder;
    std::vector<std::pair<juce::String, juce::String>> files;
};

/** A two-channel sample made through a real WAV file, as the product loads one. */
inline wmk::AudioSampleFile::Ptr makeSample()
{
    // Two channels of 64 samples: on the left, a ramp from -0.5 at i = 0 to 31/64 at i = 63; on
    // the right, the same ramp negated.
    juce::AudioBuffer<float> audio (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            audio.setSample (ch, i, (float) (i - 32) / 64.0f * (ch == 0 ? 1.0f : -1.0f));

    const auto file = presettest::testHome().getChildFile ("sample.wav");
    // Written as a 24-bit, 48 kHz WAV below the test HOME and then loaded from it, so the sample
    // goes through the real file path.
    EXPECT_TRUE (kelvotest::writeWav (file, audio, 48000.0, 24));

    wmk::AudioSampleFile::Ptr sample = new wmk::AudioSampleFile();
    sample->loadFromFile (file);
    return sample;
}

/** The fake "plugin_presets" target: copies "/current" out, and replaces "/current"
    with whatever it is given, as the product does.
*/
class FakeTarget : public wmk::ConfigurationTarget
{
public:
    FakeTarget (wmk::MessageRouter& router, wmk::ConfigurationTargetRegistry& registryToUse, juce::ValueTree storeRoot)
        : ConfigurationTarget (router, nullptr, "Plugin Presets", "T_plugin_presets", "plugin_presets", "preset", registryToUse),
          store (storeRoot),
          current ("/current", storeRoot)
    {
    }

    // Only counts calls, so tests can check how often a refresh was asked for.
    void refresh() override      { ++refreshes; }

    juce::Result getDataFromPlugin (juce::ValueTree& state) override
    {
        // When failGet is set the fetch fails with this fixed text; otherwise it hands out a copy
        // of "/current".
        if (failGet)
            return juce::Result::fail ("the subclass's own text");
        state = current.getNodeCopy();
        return juce::Result::ok();
    }

    juce::Result setDataInPlugin (const juce::ValueTree& state) override
    {
        // Each state given is kept as a copy in received, and a second copy replaces "/current",
        // so later changes to either do not reach the other.
        received.add (state.createCopy());
        current.replaceNode (state.createCopy(), {});
        return juce::Result::ok();
    }

    wmk::ValueTreePath getStatePath() const override   { return { "/current", store }; }

    // Reads the node straight from the store, unlike getStatePath, which names it by path.
    juce::ValueTree currentState() const                { return store.getChildWithName ("current"); }

    juce::ValueTree store;
    wmk::ValueTreeFixation current;
    juce::Array<juce::ValueTree> received;
    int refreshes = 0;
    bool failGet = false;
};

/** A store whose "/current" holds parameters and a sample, and a target on it. */
struct TargetFixture
{
    TargetFixture()
    {
        // The serializable types are registered before the sample is put into the store as a var
        // property.
        wmk::registerSerializableTypes();
        auto current = store.getOrCreateChildWithName ("current", nullptr);
        current.getOrCreateChildWithName ("params", nullptr)
               .getOrCreateChildWithName ("0", nullptr)
               .setProperty ("value", 0.25, nullptr);
        // The sample is stored as a var holding the object, next to parameter 0 with value 0.25.
        current.setProperty ("ir", juce::var (makeSample().get()), nullptr);
        // The target is made last, once "/current" already exists in the store.
        target = std::make_unique<FakeTarget> (router, registry, store);
    }

    ~TargetFixture()
    {
        // Resetting here makes the target go before the store, router and registry it was built
        // on.
        target.reset();
    }

    /** A disk root; flags 0x16 create it. */
    wmk::LibraryFile::Ptr addDiskRoot (const juce::File& folder, const juce::String& name = "User Presets", int flags = 0x16)
    {
        // The location wraps a new disk entry whose parent is the target's library, with the same
        // flags for both; after addRoot, only its entry is handed back.
        wmk::LibraryRootLocation location (new wmk::LibraryDiskFile (folder, name, target->getLibrary(), flags), flags);
        target->addRoot (location);
        return location.getEntry();
    }

    juce::ValueTree currentState() const   { return store.getChildWithName ("current"); }

    juce::String currentName() const
    {
        auto c = target->getCurrentPreset();
        return c == nullptr ? juce::String ("<none>") : c->getName();
    }

    juce::ValueTree store { "store" };
    wmk::MessageRouter router;
    wmk::ConfigurationTargetRegistry registry;
    std::unique_ptr<FakeTarget> target;
};

inline juce::String presetText (const juce::String& rootType, const juce::String& typeTag, const juce::String& name = "x")
{
    // Builds preset XML whose root element has the given type, with the name under params/p and
    // the type tag under __ident.
    juce::ValueTree tree (rootType);
    tree.getOrCreateChildWithName ("params", nullptr).setProperty ("p", name, nullptr);
    tree.getOrCreateChildWithName ("__ident", nullptr).setProperty ("type_tag", typeTag, nullptr);
    return tree.createXml()->toString();
}

inline void writePreset (const juce::File& f, const juce::String& name)
{
    f.getParentDirectory().createDirectory();
    // Uses the fake target's type tag and a "current" root, so the file reads as one of its
    // presets; the default arguments of replaceWithText write CRLF line endings.
    f.replaceWithText (presetText ("current", "T_plugin_presets", name));
}

} // namespace presettest

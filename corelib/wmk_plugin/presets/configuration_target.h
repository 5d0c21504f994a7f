#pragma once

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_core/messages/MessageRouter.h"
#include "wmk_plugin/presets/config_library_file.h"
#include "wmk_plugin/store/global_config.h"
#include "wmk_plugin/store/value_tree_path.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace wmk
{

class ConfigurationTarget;
class ValueWatchers;
class WembrikProcessor;

/** The configuration targets of one processor, in construction order. Targets add
    themselves when constructed and remove themselves when destroyed; the registry
    does not own them. Message thread.
*/
class ConfigurationTargetRegistry
{
public:
    ConfigurationTargetRegistry() = default;

    void add (ConfigurationTarget* target);
    void remove (ConfigurationTarget* target);

    /** The first target whose instance tag equals the text exactly, or null. */
    ConfigurationTarget* find (const juce::String& instanceTag) const;

    int size() const noexcept   { return targets.size(); }

private:
    juce::Array<ConfigurationTarget*> targets;

    JUCE_DECLARE_NON_COPYABLE (ConfigurationTargetRegistry)
};

//==============================================================================
/** Watches a target's whole preset state: every property, every child added or
    removed, and the replacement of the state node when a preset is loaded. Owned by
    whoever asked for it. Message thread.
*/
class PresetStateView
{
public:
    explicit PresetStateView (const ValueTreePath& statePath);
    ~PresetStateView();

    /** Stores the callback and calls it once at once. */
    void setCallback (std::function<void()> callback);

    /** The metadata of the watched state. */
    PresetMetadata getMetadata() const;

private:
    ValueTreePath path;
    std::unique_ptr<ValueWatchers> watchers;
    std::function<void()> callback;

    JUCE_DECLARE_NON_COPYABLE (PresetStateView)
};

//==============================================================================
/** One kind of preset: a named part of the plug-in's state that is saved to and loaded
    from files in a library of folders.

    A target knows its tags and file extension, owns its library's invisible top entry
    and carries the operations to save, load, step to the previous or next preset and
    load the default one. A product derives from it and supplies how the state is
    copied out of and into the plug-in.

    A preset file holds the state as JUCE's value-tree XML, with the child "__metadata"
    naming the preset and the child "__ident" naming the kind of preset; live objects
    are written as "serialized_object" nodes. Text that is not XML, holds a document
    type declaration, or has a root the target cannot apply is refused and the state is
    left as it was.

    Message thread only.
*/
class ConfigurationTarget
{
public:
    /** Told when the library's content changed (a preset was saved, a list refreshed). */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void presetsChanged() = 0;
    };

    /** A listener that calls a function; registered while it lives. */
    class RefreshTrigger : public Listener
    {
    public:
        RefreshTrigger (ConfigurationTarget& target, std::function<void()> function);
        ~RefreshTrigger() override;

        void presetsChanged() override;

    private:
        ConfigurationTarget& target;
        std::function<void()> function;

        JUCE_DECLARE_NON_COPYABLE (RefreshTrigger)
    };

    ConfigurationTarget (MessageRouter& router,
                         WembrikProcessor* owner,
                         const juce::String& displayName,
                         const juce::String& typeTag,
                         const juce::String& instanceTag,
                         const juce::String& extension,
                         ConfigurationTargetRegistry& registry);
    virtual ~ConfigurationTarget();

    /** True when every library root is read-only (also when there is none). */
    virtual bool hasLibrary() const;

    /** Re-scans the library's content. */
    virtual void refresh() = 0;

    /** The first file named "Default" (any letter case) in a writable root, else the
        last such file found in a read-only root, else null.
    */
    virtual LibraryFile::Ptr getDefaultPreset();

    /** Copies the preset state out of the plug-in. */
    virtual juce::Result getDataFromPlugin (juce::ValueTree& state) = 0;

    /** Applies a preset state to the plug-in. Implementations leave the state untouched
        and fail with "Not a valid preset file" for a tree checkState() refuses.
    */
    virtual juce::Result setDataInPlugin (const juce::ValueTree& state) = 0;

    /** The path of the plug-in's preset state in the configuration store. */
    virtual ValueTreePath getStatePath() const = 0;

    /** The root types setDataInPlugin applies: by default the type of the state node. */
    virtual bool canApplyType (const juce::Identifier& rootType) const;

    //==============================================================================
    void addRoot (const LibraryRootLocation& location);
    LibraryFile::Ptr getLibrary() const;
    juce::ReferenceCountedObjectPtr<LibrarySuperRoot> getSuperRoot() const noexcept { return superRoot; }

    const juce::String& getFileExtension() const noexcept   { return extension; }
    const juce::String& getInstanceTag() const noexcept     { return instanceTag; }
    const juce::String& getTypeTag() const noexcept         { return typeTag; }
    const juce::String& getDisplayName() const noexcept     { return displayName; }
    WembrikProcessor* getOwner() const noexcept             { return owner; }

    /** Reads, decodes and applies a preset; on success it becomes the current preset. */
    juce::Result loadPreset (LibraryFile::Ptr file);

    /** Turns preset text into a state tree, without "__ident" and with live objects. */
    juce::Result decodePreset (const juce::String& text, juce::ValueTree& state);

    /** Writes the plug-in's state to file with this target's extension, makes it the
        current preset and tells the listeners.
    */
    juce::Result savePreset (LibraryFile::Ptr file);

    juce::String toPresetText (const juce::ValueTree& state) const;
    void addIdent (juce::ValueTree& state) const;
    static void removeIdent (juce::ValueTree& state);
    bool isRightKindOfPreset (const juce::ValueTree& state) const;

    /** Refuses an invalid tree, or one whose root type canApplyType() refuses, with
        "Not a valid preset file".
    */
    juce::Result checkState (const juce::ValueTree& state) const;

    /** Stepping through the library; a failed load changes nothing. */
    void loadPreviousPreset();
    void loadNextPreset();
    void loadDefaultPreset();

    void setCurrentPreset (LibraryFile::Ptr file);
    LibraryFile::Ptr getCurrentPreset() const noexcept      { return currentPreset; }

    /** Applies a state the host restored; the result is not examined. */
    void applyState (const juce::ValueTree& state);

    std::unique_ptr<PresetStateView> createStateView() const;
    PresetMetadata getCurrentMetadata() const;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Tells the listeners, from the last added to the first, that the library changed.
        Anything that changes the library outside the target (the preset manager's
        renames, moves and deletions) calls it, so every view follows.
    */
    void notifyPresetsChanged();

private:
    LibraryFile::Array listFolder (LibraryFile& folder) const;
    LibraryFile::Ptr sibling (LibraryFile& entry, int offset) const;
    LibraryFile::Ptr lastPreset (LibraryFile::Ptr start) const;
    LibraryFile::Ptr nextPreset (LibraryFile::Ptr entry) const;
    juce::Result applyToPlugin (const juce::ValueTree& state);

    juce::ReferenceCountedObjectPtr<LibrarySuperRoot> superRoot;
    WembrikProcessor* owner;
    juce::Array<Listener*> listeners;
    juce::String displayName, typeTag, instanceTag;
    LibraryFile::Ptr currentPreset;
    juce::String extension;
    ConfigurationTargetRegistry& registry;
    AutoMessageHandler<MessageRouter> messageHandler;

    JUCE_DECLARE_NON_COPYABLE (ConfigurationTarget)
};

} // namespace wmk

/*
 * Carries out preset work for one kind of plug-in state. Loading reads a file's text, decodes it
 * into a tree, checks that the tree can be applied and hands it to the product's
 * setDataInPlugin(). Saving goes the other way and writes through the library entry. Stepping to
 * the next or previous preset walks the library tree depth-first, listing folders anew at each
 * step, and a shared step budget bounds every walk. A target registers with the registry and the
 * message router when built; on destruction it clears the super root's roots to break the parent
 * cycle.
 */
#include "wmk_plugin/presets/configuration_target.h"

#include "wmk_core/messages/MessageThreadAccess.h"
#include "wmk_core/objects/serializable.h"
#include "wmk_core/utils/ProductInfo.h"
#include "wmk_core/utils/error_reporter.h"
#include "wmk_core/utils/xml_functions.h"
#include "wmk_plugin/store/value_watchers.h"

namespace wmk
{

namespace
{
    // Source name passed to reportError() when a preset's kind does not match.
    const char* const configurationTargetSource = "corelib/wmk_plugin/presets/configuration_target";

    // Child node that addIdent() writes into saved presets and decodePreset() removes before the
    // tree reaches the plug-in.
    const juce::Identifier identId ("__ident");
    const juce::Identifier typeTagId ("type_tag");
    const juce::Identifier instanceTagId ("instance_tag");
    const juce::Identifier pluginNameId ("plugin_name");

    const juce::String decodeFailure ("Could not decode data (deserializeValueTree).");
    const juce::String notAPresetText ("Not a valid preset file");

    // Bounds the walks, so a library that loops through links cannot hang the message thread.
    constexpr int maxSteps = 100000;
    // Caps how many folder levels lastPreset() descends.
    constexpr int maxLastPresetFolders = 51;
}

//==============================================================================
void ConfigurationTargetRegistry::add (ConfigurationTarget* target)
{
    // A target appears at most once, and find() returns matches in the order targets were added.
    targets.addIfNotAlreadyThere (target);
}

void ConfigurationTargetRegistry::remove (ConfigurationTarget* target)
{
    targets.removeAllInstancesOf (target);
}

// Linear scan comparing instance tags with case-sensitive string equality.
ConfigurationTarget* ConfigurationTargetRegistry::find (const juce::String& instanceTag) const
{
    for (auto* t : targets)
        if (t->getInstanceTag() == instanceTag)
            return t;

    return nullptr;
}

//==============================================================================
PresetStateView::PresetStateView (const ValueTreePath& statePath)
    : path (statePath), watchers (std::make_unique<ValueWatchers>())
{
    // The lambda tests the callback each time it fires, so changes that arrive before
    // setCallback() do nothing.
    watchers->watchTree (path, [this]
    {
        if (callback)
            callback();
    });
}

PresetStateView::~PresetStateView() = default;

void PresetStateView::setCallback (std::function<void()> newCallback)
{
    // Calling the callback right away lets the owner show the current state without waiting for a
    // change.
    callback = std::move (newCallback);
    if (callback)
        callback();
}

PresetMetadata PresetStateView::getMetadata() const
{
    return PresetMetadata (path.resolveCreating());
}

//==============================================================================
ConfigurationTarget::RefreshTrigger::RefreshTrigger (ConfigurationTarget& t, std::function<void()> f)
    : target (t), function (std::move (f))
{
    // Registered here and removed in the destructor, so the target must outlive every trigger it
    // is given.
    target.addListener (this);
}

ConfigurationTarget::RefreshTrigger::~RefreshTrigger()
{
    target.removeListener (this);
}

void ConfigurationTarget::RefreshTrigger::presetsChanged()
{
    if (function)
        function();
}

//==============================================================================
ConfigurationTarget::ConfigurationTarget (MessageRouter& router,
                                          WembrikProcessor* ownerProcessor,
                                          const juce::String& display,
                                          const juce::String& type,
                                          const juce::String& instance,
                                          const juce::String& ext,
                                          ConfigurationTargetRegistry& r)
    : superRoot (new LibrarySuperRoot ("root")),
      owner (ownerProcessor),
      displayName (display),
      typeTag (type),
      instanceTag (instance),
      extension (ext),
      registry (r),
      messageHandler (router)
{
    WMK_ASSERT_MESSAGE_THREAD_ACCESS();
    registry.add (this);
    // A routed "notify/refresh_presets" message calls the product's refresh().
    messageHandler.addHandler ("notify/refresh_presets", [this] (const Msg&) { refresh(); });
}

ConfigurationTarget::~ConfigurationTarget()
{
    // The roots hold the super root as their parent; break the cycle so both go.
    superRoot->clearRoots();
    registry.remove (this);
}

bool ConfigurationTarget::hasLibrary() const
{
    // Returns false at the first writable root.
    for (auto* root : superRoot->getRoots())
        if (! root->isReadOnly())
            return false;

    return true;
}

bool ConfigurationTarget::canApplyType (const juce::Identifier& rootType) const
{
    const auto stateNode = getStatePath().resolveExisting();
    // A missing state node makes every root type unacceptable.
    return stateNode.isValid() && stateNode.getType() == rootType;
}

void ConfigurationTarget::addRoot (const LibraryRootLocation& location)
{
    // A location without an entry is skipped.
    if (auto entry = location.getEntry())
    {
        // Parenting each root to the super root lets sibling() and the stepping walks climb from a
        // root to the super root and across to the other roots.
        entry->setParent (superRoot.get());
        superRoot->addRoot (entry);
    }
}

LibraryFile::Ptr ConfigurationTarget::getLibrary() const
{
    return superRoot.get();
}

void ConfigurationTarget::addListener (Listener* listener)
{
    listeners.addIfNotAlreadyThere (listener);
}

void ConfigurationTarget::removeListener (Listener* listener)
{
    listeners.removeAllInstancesOf (listener);
}

void ConfigurationTarget::setCurrentPreset (LibraryFile::Ptr file)
{
    // Only records the entry: nothing is loaded and no listener is told.
    currentPreset = std::move (file);
}

//==============================================================================
juce::Result ConfigurationTarget::checkState (const juce::ValueTree& state) const
{
    if (! state.isValid() || ! canApplyType (state.getType()))
        return juce::Result::fail (notAPresetText);

    return juce::Result::ok();
}

juce::Result ConfigurationTarget::applyToPlugin (const juce::ValueTree& state)
{
    // The check runs before setDataInPlugin(), so the product never receives a tree of the wrong
    // root type.
    auto checked = checkState (state);
    if (checked.failed())
        return checked;

    return setDataInPlugin (state);
}

void ConfigurationTarget::applyState (const juce::ValueTree& state)
{
    // Failures are dropped here; applyToPlugin() returns them to loadPreset() only.
    applyToPlugin (state);
}

bool ConfigurationTarget::isRightKindOfPreset (const juce::ValueTree& state) const
{
    // Only the type tag is compared; the instance tag and plugin name are not.
    return state.getChildWithName (identId).getProperty (typeTagId).toString() == typeTag;
}

void ConfigurationTarget::removeIdent (juce::ValueTree& state)
{
    state.removeChild (state.getChildWithName (identId), nullptr);
}

void ConfigurationTarget::addIdent (juce::ValueTree& state) const
{
    // Reusing an existing "__ident" child means saving twice never leaves two of them.
    auto ident = state.getOrCreateChildWithName (identId, nullptr);
    ident.setProperty (typeTagId, typeTag, nullptr);
    ident.setProperty (instanceTagId, instanceTag, nullptr);
    ident.setProperty (pluginNameId, ProductInfo::getName(), nullptr);
}

juce::String ConfigurationTarget::toPresetText (const juce::ValueTree& state) const
{
    auto copy = withObjectNodes (state);
    addIdent (copy);

    if (auto xml = copy.createXml())
        return xml->toString();

    return {};
}

juce::Result ConfigurationTarget::decodePreset (const juce::String& text, juce::ValueTree& state)
{
    // Text that is not XML (or was refused) must not reach the plug-in as an empty tree.
    auto xml = parseXmlSafely (text);
    if (xml == nullptr)
        return juce::Result::fail (decodeFailure);

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return juce::Result::fail (decodeFailure);

    // A kind mismatch is only reported and loading goes on; the root-type check in applyToPlugin()
    // is what refuses a tree.
    if (! isRightKindOfPreset (tree))
        reportError (2, "488", configurationTargetSource,
                     "File does not appear to be the right kind of preset.  Will try and load anyway.", {});

    // The ident is removed before objects are restored, so it never becomes part of the plug-in
    // state.
    removeIdent (tree);

    if (! restoreObjects (tree))
        return juce::Result::fail (decodeFailure);

    stripObjectNodes (tree);
    // The caller's tree is assigned only here, so every failure above leaves it as it was.
    state = tree;
    return juce::Result::ok();
}

juce::Result ConfigurationTarget::loadPreset (LibraryFile::Ptr file)
{
    WMK_ASSERT_MESSAGE_THREAD_ACCESS();

    if (file == nullptr)
        return juce::Result::fail ("No preset(s)");

    juce::String text;
    auto result = file->read (text);
    if (result.failed())
        return result;

    juce::ValueTree state;
    result = decodePreset (text, state);
    if (result.failed())
        return result;

    // The file's display name overrides any name stored in the file, so a renamed file loads under
    // its new name.
    PresetMetadata (state).setName (file->getDisplayName());

    result = applyToPlugin (state);
    if (result.failed())
        return result;

    // Set only after a successful apply; a failed load keeps the old position for stepping.
    currentPreset = file;
    return juce::Result::ok();
}

juce::Result ConfigurationTarget::savePreset (LibraryFile::Ptr file)
{
    WMK_ASSERT_MESSAGE_THREAD_ACCESS();

    if (file == nullptr)
        return juce::Result::fail ("No preset(s)");

    juce::ValueTree state;
    if (getDataFromPlugin (state).failed() || ! state.isValid())
        return juce::Result::fail ("getDataFromPlugin()");

    const auto name = file->getDisplayName();
    PresetMetadata (state).setName (name);
    const auto text = toPresetText (state);

    // The entry written, and the one that becomes current, is this one with the extension applied
    // and not the entry passed in.
    auto destination = file->withExtension (extension);
    if (destination == nullptr)
        return juce::Result::fail ("No preset(s)");

    auto result = destination->write (text);
    if (result.wasOk())
    {
        setCurrentPreset (destination);
        // Listeners are told after the current preset is updated, so they already see the new one.
        notifyPresetsChanged();

        getCurrentMetadata().setName (name);
    }

    return result;
}

//==============================================================================
LibraryFile::Array ConfigurationTarget::listFolder (LibraryFile& folder) const
{
    LibraryFile::Array entries;
    // Sub-folders come before files, and that order is the one the stepping walks follow.
    folder.getSubFolders (entries);
    folder.getFiles (entries, extension);
    return entries;
}

LibraryFile::Ptr ConfigurationTarget::sibling (LibraryFile& entry, int offset) const
{
    auto parent = entry.getParent();
    // The super root has no parent and so no siblings.
    if (parent == nullptr)
        return nullptr;

    // Listed anew on every step: presets deleted, renamed or saved since are seen.
    const auto entries = listFolder (*parent);

    // Entries are new objects on every listing, so the match uses isSameAs(); an index outside the
    // list yields null, so the first entry has no previous and the last none next.
    for (int i = 0; i < entries.size(); ++i)
        if (entries.getUnchecked (i)->isSameAs (entry))
            return entries[i + offset];

    return nullptr;
}

LibraryFile::Ptr ConfigurationTarget::lastPreset (LibraryFile::Ptr folder) const
{
    // At each level the folder's last file wins; only a folder with no files leads into its last
    // sub-folder, mirroring listFolder(), which puts files after folders.
    for (int i = 0; i < maxLastPresetFolders && folder != nullptr; ++i)
    {
        LibraryFile::Array files;
        folder->getFiles (files, extension);
        if (! files.isEmpty())
            return files.getLast();

        LibraryFile::Array folders;
        folder->getSubFolders (folders);
        // An empty folder list makes this null and ends the loop.
        folder = folders.getLast();
    }

    return nullptr;
}

LibraryFile::Ptr ConfigurationTarget::nextPreset (LibraryFile::Ptr entry) const
{
    // Pre-order walk: go into the first child, else to the next sibling, climbing through parents
    // until one has a next sibling.
    for (int steps = 0; entry != nullptr && steps < maxSteps; ++steps)
    {
        const auto children = listFolder (*entry);

        if (! children.isEmpty())
        {
            entry = children.getFirst();
        }
        else
        {
            auto next = sibling (*entry, 1);

            while (next == nullptr)
            {
                entry = entry->getParent();
                // Climbing counts against the same budget as descending.
                if (entry == nullptr || ++steps >= maxSteps)
                    return nullptr;

                next = sibling (*entry, 1);
            }

            entry = next;
        }

        // Folders and files that no longer exist are passed over and the walk carries on from
        // them.
        if (! entry->isFolder() && entry->exists())
            return entry;
    }

    return nullptr;
}

void ConfigurationTarget::loadNextPreset()
{
    LibraryFile::Ptr candidate;

    if (currentPreset != nullptr)
        candidate = nextPreset (currentPreset);

    // After the last preset the first of the library follows.
    if (candidate == nullptr)
        if (auto first = superRoot->getFirstRoot())
            candidate = nextPreset (first);

    if (candidate != nullptr)
        loadPreset (candidate);
}

void ConfigurationTarget::loadPreviousPreset()
{
    if (currentPreset == nullptr)
    {
        // Starting from the super root: it lists no files, so the search goes into the last root.
        if (auto last = lastPreset (superRoot.get()))
            loadPreset (last);
        return;
    }

    auto cur = currentPreset;

    for (int steps = 0; steps < maxSteps; ++steps)
    {
        // Reverse pre-order: the previous sibling, then down into its last child repeatedly.
        if (auto previous = sibling (*cur, -1))
        {
            cur = previous;

            for (auto children = listFolder (*cur); ! children.isEmpty() && ++steps < maxSteps; children = listFolder (*cur))
                cur = children.getLast();
        }
        else
        {
            // Without a previous sibling the parent comes before this entry; it is a folder, so
            // the loop goes on from it.
            cur = cur->getParent();
            if (cur == nullptr)
                return;
        }

        if (! cur->isFolder() && cur->exists())
        {
            loadPreset (cur);
            return;
        }

        // Climbed to the top: "previous" does not wrap around.
        if (cur->getParent() == nullptr)
            return;
    }
}

void ConfigurationTarget::notifyPresetsChanged()
{
    // From the last to the first. A listener may remove itself or another one
    // during the call; a removed listener is not called any more.
    const auto toTell = listeners;
    for (int i = toTell.size(); --i >= 0;)
        if (listeners.contains (toTell.getUnchecked (i)))
            toTell.getUnchecked (i)->presetsChanged();
}

LibraryFile::Ptr ConfigurationTarget::getDefaultPreset()
{
    LibraryFile::Ptr remembered;

    for (auto* root : superRoot->getRoots())
    {
        LibraryFile::Array files;
        // Only files directly inside each root are searched, not those in sub-folders.
        root->getFiles (files, extension);

        for (auto* f : files)
        {
            if (f->getDisplayName().equalsIgnoreCase ("Default"))
            {
                if (! root->isReadOnly())
                    return f;

                remembered = f;
            }
        }
    }

    return remembered;
}

void ConfigurationTarget::loadDefaultPreset()
{
    if (auto file = getDefaultPreset())
        loadPreset (file);
}

//==============================================================================
std::unique_ptr<PresetStateView> ConfigurationTarget::createStateView() const
{
    // The view watches the path getStatePath() returns now; a later change to that path does not
    // move it.
    return std::make_unique<PresetStateView> (getStatePath());
}

PresetMetadata ConfigurationTarget::getCurrentMetadata() const
{
    return PresetMetadata (getStatePath().resolveCreating());
}

} // namespace wmk

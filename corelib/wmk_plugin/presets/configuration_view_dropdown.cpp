/*
 * Builds and runs the preset drop-down. PresetMenuBuilder walks a library folder into nested
 * pop-up sub-menus and numbers the preset items from firstPresetId in the order it records them.
 * XciPresetDropdown holds the resulting menu and entry list, and rebuilds both when the target's
 * refresh trigger fires. The menu is shown asynchronously, and its callback carries a copy of the
 * entries. handlePresetMenuResult then maps the chosen id to refresh, manage or an index into that
 * copy.
 */
#include "wmk_plugin/presets/configuration_view_dropdown.h"

#include "wmk_core/messages/MessageRouter.h"
#include "wmk_core/utils/error_reporter.h"

namespace wmk
{

PresetMenuBuilder::PresetMenuBuilder (const juce::String& fileExtension, Options o)
    : extension (fileExtension), options (o)
{
}

juce::String PresetMenuBuilder::textFor (const LibraryFile& entry) const
{
    return options.useDisplayNames ? entry.getDisplayName() : entry.getName();
}

void PresetMenuBuilder::addFolder (juce::PopupMenu& menu, LibraryFile& folder)
{
    LibraryFile::Array folders;
    folder.getSubFolders (folders);

    for (auto* sub : folders)
    {
        // The match is on the plain name, not the display name, and is case-sensitive.
        if (options.skipDefaultFolders && sub->getName() == "Default")
            continue;

        juce::PopupMenu subMenu;
        // The recursion shares nextId, so a sub-folder's presets are numbered before this folder's
        // own files. For folder A holding sub-folder B (with preset x) and preset y, x gets 10 and
        // y gets 11.
        addFolder (subMenu, *sub);
        menu.addSubMenu (textFor (*sub), subMenu);
    }

    LibraryFile::Array files;
    folder.getFiles (files, extension);

    for (auto* file : files)
    {
        // The id and the entry are added in the same step, which keeps entries[i] at id
        // firstPresetId + i.
        menu.addItem (nextId++, textFor (*file), true, false);
        entries.add (file);
    }
}

//==============================================================================
XciPresetDropdown::XciPresetDropdown (ConfigurationTarget* t, MessageRouter& r)
    : target (t), router (r)
{
    // Without a target there is no trigger, so the menu keeps only its two fixed items.
    if (target != nullptr)
        refreshTrigger = std::make_unique<ConfigurationTarget::RefreshTrigger> (*target, [this] { buildMenu(); });

    buildMenu();
}

XciPresetDropdown::~XciPresetDropdown()
{
    entries.clear();
    menu.clear();
    refreshTrigger.reset();
}

void XciPresetDropdown::buildMenu()
{
    // Both lists are cleared so the new items and entries start again from the fixed ids and index
    // 0.
    menu.clear();
    entries.clear();

    menu.addItem (manageId, "Manage...");
    menu.addItem (refreshId, "Refresh");
    menu.addSeparator();

    if (target == nullptr)
        return;

    // A fresh builder on each rebuild restarts ids at firstPresetId. Default Options mean display
    // names are used and "Default" folders are kept.
    PresetMenuBuilder builder (target->getFileExtension(), {});
    if (auto superRoot = target->getSuperRoot())
        builder.addFolder (menu, *superRoot);

    entries = builder.getEntries();
}

void XciPresetDropdown::onMenuResult (juce::Component* component)
{
    juce::WeakReference<XciPresetDropdown> self (this);
    juce::Component::SafePointer<juce::Component> anchor (component);
    // This copy is what a late result indexes into, even if buildMenu replaces entries while the
    // menu is open.
    auto shown = entries;

    auto options = juce::PopupMenu::Options();
    if (component != nullptr)
        options = options.withTargetComponent (component);

    menu.showMenuAsync (options, [self, anchor, shown, hadAnchor = component != nullptr] (int id)
    {
        // hadAnchor separates "shown with no component" from "the component was deleted
        // meanwhile", so only the second case is dropped.
        if (self == nullptr || (hadAnchor && anchor == nullptr))
            return;

        self->handleMenuResult (id, shown);
    });
}

void XciPresetDropdown::handleMenuResult (int id, const LibraryFile::Array& shownEntries)
{
    handlePresetMenuResult (target, router, id, shownEntries, [this] { buildMenu(); },
                            "110", "corelib/wmk_plugin/presets/configuration_view_dropdown");
}

void handlePresetMenuResult (ConfigurationTarget* target, MessageRouter& router, int id,
                             const LibraryFile::Array& shownEntries, const std::function<void()>& rebuild,
                             const juce::String& errorLine, const juce::String& errorSource)
{
    // Id 0 is what a dismissed menu returns.
    if (id == 0 || target == nullptr)
        return;

    if (id == XciPresetDropdown::refreshId)
    {
        router.sendMessage ("notify/refresh_presets");
        if (rebuild)
            rebuild();
        return;
    }

    if (id == XciPresetDropdown::manageId)
    {
        router.send ({ router.getIdFor ("notify/open_preset_manager_with_instance_tag"), target->getInstanceTag() });
        return;
    }

    // Preset ids start at 10, so id 12 becomes index 2 into the shown entries.
    const auto index = id - PresetMenuBuilder::firstPresetId;
    if (! juce::isPositiveAndBelow (index, shownEntries.size()))
        return;

    const auto result = target->loadPreset (shownEntries[index]);
    if (result.failed())
        reportError (2, errorLine, errorSource, "Error loading (%s).", result.getErrorMessage());
}

} // namespace wmk

#pragma once

#include "wmk_plugin/presets/configuration_target.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace wmk
{

class MessageRouter;

/** Fills a pop-up menu with one library folder: each sub-folder becomes a sub-menu
    (sub-folders first, recursively), then each file with the extension becomes an
    item. Item ids count up from the first id depth-first, so the entries come back in
    id order. Message thread only.
*/
class PresetMenuBuilder
{
public:
    struct Options
    {
        /** Leaves out sub-folders named exactly "Default" (the product's load menu). */
        bool skipDefaultFolders = false;

        /** Item and sub-menu texts: display names, or the entries' plain names. */
        bool useDisplayNames = true;
    };

    static constexpr int firstPresetId = 10;

    PresetMenuBuilder (const juce::String& fileExtension, Options options);

    /** Adds the folder's sub-folders and files to the menu. */
    void addFolder (juce::PopupMenu& menu, LibraryFile& folder);

    /** The presets added so far, entry i having the id firstPresetId + i. */
    const LibraryFile::Array& getEntries() const noexcept   { return entries; }
    int getNextId() const noexcept                           { return nextId; }

private:
    juce::String textFor (const LibraryFile& entry) const;

    juce::String extension;
    Options options;
    LibraryFile::Array entries;
    int nextId = firstPresetId;
};

/** Acts on a preset menu's result for the target: 0 nothing, 2 sends
    "notify/refresh_presets" and calls rebuild, 4 asks for the preset manager with the
    target's instance tag, else loads shownEntries[id - 10]. A failed load is reported at
    level 2 with the caller's line and source and changes nothing; an id past the shown
    entries does nothing. Shared by the framework's and the product's menus.
*/
void handlePresetMenuResult (ConfigurationTarget* target, MessageRouter& router, int id,
                             const LibraryFile::Array& shownEntries, const std::function<void()>& rebuild,
                             const juce::String& errorLine, const juce::String& errorSource);

//==============================================================================
/** The top bar's preset menu: "Manage..." (4), "Refresh" (2), a separator, then the
    target's library as nested sub-menus with the presets from id 10.

    The menu is rebuilt whenever the target reports a library change. Showing it keeps
    a copy of the entries it shows, so a result that arrives after the library changed
    still loads the preset the user saw. Message thread only.
*/
class XciPresetDropdown
{
public:
    static constexpr int refreshId = 2;
    static constexpr int manageId = 4;

    XciPresetDropdown (ConfigurationTarget* target, MessageRouter& router);
    ~XciPresetDropdown();

    /** Rebuilds the menu and the entries from the target's library. */
    void buildMenu();

    /** Shows the menu asynchronously at the component; the result goes to
        handleMenuResult with the entries as they were when shown. A result that comes
        after this drop-down or the component is gone does nothing.
    */
    void onMenuResult (juce::Component* component);

    /** Acts on a chosen id: 0 nothing, 2 refresh, 4 open the manager, else loads
        shownEntries[id - 10].
    */
    void handleMenuResult (int id, const LibraryFile::Array& shownEntries);

    const juce::PopupMenu& getMenu() const noexcept          { return menu; }
    const LibraryFile::Array& getEntries() const noexcept    { return entries; }

private:
    ConfigurationTarget* target;
    MessageRouter& router;
    juce::PopupMenu menu;
    LibraryFile::Array entries;
    std::unique_ptr<ConfigurationTarget::RefreshTrigger> refreshTrigger;

    JUCE_DECLARE_WEAK_REFERENCEABLE (XciPresetDropdown)
    JUCE_DECLARE_NON_COPYABLE (XciPresetDropdown)
};

} // namespace wmk

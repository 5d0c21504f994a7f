#pragma once

#include "wmk_plugin/presets/configuration_view_dropdown.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace wmk { class MessageRouter; }

/** The top bar's LOAD menu: "Manage..." (4), "Refresh" (2), a separator, then the whole
    library of the target as nested sub-menus (folders named "Default" left out), the
    presets and stations by display name with ids from 10, depth-first.

    The menu follows the library: every refresh of the target rebuilds it, so a station
    list that arrives after the window opened is listed at once. A shown menu keeps the
    entries it showed, so its result loads what the user saw even if the library changed
    meanwhile. Message thread only.
*/
class KelvoLoadMenu
{
public:
    static constexpr int refreshId = wmk::XciPresetDropdown::refreshId;
    static constexpr int manageId = wmk::XciPresetDropdown::manageId;
    static constexpr int firstId = wmk::PresetMenuBuilder::firstPresetId;

    KelvoLoadMenu (wmk::ConfigurationTarget* target, wmk::MessageRouter& router);
    ~KelvoLoadMenu();

    /** Rebuilds the menu and its entries from the target's library. */
    void buildLoadMenu();

    /** Shows the menu asynchronously at the anchor; the result is handled against the
        entries shown, and only while this menu and the anchor still exist. */
    void openAt (juce::Component* anchor);

    /** Acts on a result: 0 nothing, 2 refresh, 4 open the preset manager, otherwise loads
        shownEntries[result - 10]; a failed load is reported and changes nothing. */
    void handleLoadMenuResult (int result, const wmk::LibraryFile::Array& shownEntries);

    /** The same, against the entries the current menu was built from. */
    void handleLoadMenuResult (int result)   { handleLoadMenuResult (result, entries); }

    const juce::PopupMenu& getMenu() const noexcept               { return menu; }
    const wmk::LibraryFile::Array& getEntries() const noexcept    { return entries; }

private:
    wmk::ConfigurationTarget* target;
    std::unique_ptr<wmk::ConfigurationTarget::RefreshTrigger> refreshTrigger;
    int flags = refreshId | manageId;
    juce::PopupMenu menu;
    wmk::LibraryFile::Array entries;
    wmk::MessageRouter& router;

    JUCE_DECLARE_WEAK_REFERENCEABLE (KelvoLoadMenu)
    JUCE_DECLARE_NON_COPYABLE (KelvoLoadMenu)
};

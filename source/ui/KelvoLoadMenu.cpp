/*
 * Builds and shows the LOAD popup. buildLoadMenu fills the menu and the entries list together from
 * the target's library, and the refresh trigger calls it again on every refresh of the target.
 * openAt shows the menu asynchronously with its own copy of the entries, so a chosen id is matched
 * against the list that was on screen.
 */
#include "KelvoLoadMenu.h"

#include "wmk_core/messages/MessageRouter.h"
#include "wmk_core/utils/debug_log.h"

KelvoLoadMenu::KelvoLoadMenu (wmk::ConfigurationTarget* t, wmk::MessageRouter& r)
    : target (t), router (r)
{
    if (target != nullptr)
        refreshTrigger = std::make_unique<wmk::ConfigurationTarget::RefreshTrigger> (*target, [this] { buildLoadMenu(); });

    // Built here even without a target, so the menu still holds its fixed items and the separator.
    buildLoadMenu();
}

KelvoLoadMenu::~KelvoLoadMenu()
{
    // The trigger goes first, so a refresh during destruction rebuilds nothing.
    refreshTrigger.reset();
}

void KelvoLoadMenu::buildLoadMenu()
{
    // Menu and entries are cleared together: ids from the builder index into entries, and a stale
    // list would load the wrong file.
    menu.clear();
    entries.clear();

    if ((flags & manageId) != 0)
        menu.addItem (manageId, "Manage...");

    if ((flags & refreshId) != 0)
        menu.addItem (refreshId, "Refresh");

    menu.addSeparator();

    // With no target the menu ends after the separator and entries stay empty.
    if (target == nullptr)
        return;

    wmk::PresetMenuBuilder::Options options;
    options.skipDefaultFolders = true;   // display names: a station's plain name is its address

    wmk::PresetMenuBuilder builder (target->getFileExtension(), options);
    if (auto library = target->getLibrary())
        builder.addFolder (menu, *library);

    entries = builder.getEntries();
}

void KelvoLoadMenu::openAt (juce::Component* anchor)
{
    juce::WeakReference<KelvoLoadMenu> self (this);
    juce::Component::SafePointer<juce::Component> safeAnchor (anchor);
    auto options = juce::PopupMenu::Options();

    if (anchor != nullptr)
        options = options.withTargetComponent (anchor);

    // The init-capture copies entries at open time, so a rebuild while the menu is up leaves the
    // result tied to the old list.
    menu.showMenuAsync (options, [self, safeAnchor, shown = entries, hadAnchor = anchor != nullptr] (int result)
    {
        // If an anchor was given it must still exist; with no anchor, only this menu has to be
        // alive.
        if (self != nullptr && (! hadAnchor || safeAnchor != nullptr))
            self->handleLoadMenuResult (result, shown);
    });
}

void KelvoLoadMenu::handleLoadMenuResult (int result, const wmk::LibraryFile::Array& shownEntries)
{
    WMK_TRACE ("mainmenu.showAt() returned " + juce::String (result));

    wmk::handlePresetMenuResult (target, router, result, shownEntries, [this] { buildLoadMenu(); },
                                 "67", "source/kelvo_load_menu");
}

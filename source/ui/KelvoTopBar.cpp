/*
 * Builds the product's top bar from tiles and wires each to the "plugin_presets" target, the
 * router or a menu. addItem owns every tile and keeps it out of keyboard focus, and resized hands
 * the tiles to the shared row layout. The name tile follows a state view of the target, through
 * its callback and once at construction. LOAD and MENU open asynchronous menus that check the bar
 * still exists before acting.
 */
#include "KelvoTopBar.h"

#include "KelvoAudioSetupHost.h"
#include "TbLogo.h"
#include "TbName.h"
#include "TbNextPrev.h"

#include "wmk_core/messages/MessageRouterProxy.h"
#include "wmk_core/utils/debug_log.h"
#include "wmk_plugin/common/WembrikPluginEditor.h"
#include "wmk_plugin/presets/configuration_target.h"

namespace
{
    wmk::ConfigurationTarget* findPluginPresets (const wmk::ObjConfig& c)
    {
        // Null when the config has no targets or none of that name; the arrows, the load menu and
        // the state view all allow for that.
        return c.targets != nullptr ? c.targets->find ("plugin_presets") : nullptr;
    }
}

KelvoTopBar::KelvoTopBar (const wmk::ObjConfig& c)
    : wmk::XmlComponentInterface (c),
      target (findPluginPresets (c)),
      loadMenu (target, c.router->getRouter())
{
    WMK_TRACE ("called");

    addItem (std::make_unique<TbLogo> (*this, 0));
    // The cast holds because the item just added is a TbName; nameItem must be set before
    // refreshName runs at the end.
    nameItem = static_cast<TbName*> (&addItem (std::make_unique<TbName> (*this, 1), "top_bar_name"));

    addItem (std::make_unique<TbNextPrev> (*this, 2, true, [this] (juce::ModifierKeys)
    {
        WMK_TRACE ("prev");
        if (target != nullptr)
            target->loadPreviousPreset();
    }));

    addItem (std::make_unique<TbNextPrev> (*this, 3, false, [this] (juce::ModifierKeys)
    {
        WMK_TRACE ("next");
        if (target != nullptr)
            target->loadNextPreset();
    }));

    loadItem = &addItem (std::make_unique<TbItem> (*this, 5, "LOAD", [this] (juce::ModifierKeys)
    {
        // loadItem is read only when the tile is clicked, after the assignment on this statement
        // has finished.
        loadMenu.openAt (loadItem);
    }), "top_bar_load");
    loadItem->setTriggeredOnMouseDown (true);
    loadItem->setHighlighted (true);

    addItem (std::make_unique<TbItem> (*this, 6, "SAVE", [this] (juce::ModifierKeys)
    {
        // SAVE sends a save request that names the target by string, whether or not that target
        // was found here.
        config.router->getRouter().send ({ wmk::savePresetMessageId, "plugin_presets" });
    }));

    menuItem = &addItem (std::make_unique<TbItem> (*this, 4, "MENU", [this] (juce::ModifierKeys m) { showMainMenu (m); }),
                         "top_bar_menu");
    menuItem->setTriggeredOnMouseDown (true);

    // Without a target there is no state view, and the name stays "Untitled".
    if (target != nullptr)
    {
        stateView = target->createStateView();
        stateView->setCallback ([this] { refreshName(); });
    }

    refreshName();
}

KelvoTopBar::~KelvoTopBar()
{
    // Items go before the state view, whose callback names one of them.
    items.clear (true);
    stateView.reset();
}

wmk::wmk::TbItem& KelvoTopBar::addItem (std::unique_ptr<wmk::wmk::TbItem> item, const juce::String& componentId)
{
    // An empty ID leaves the tile's component ID unchanged.
    if (componentId.isNotEmpty())
        item->setComponentID (componentId);

    // A tile that kept the focus after its menu closed would reopen it on Return and
    // take the keys meant for the address box.
    item->setWantsKeyboardFocus (false);
    item->setMouseClickGrabsKeyboardFocus (false);

    addAndMakeVisible (*item);
    // Ownership moves into items; the returned reference stays valid because the array holds
    // pointers.
    return *items.add (item.release());
}

void KelvoTopBar::refreshName()
{
    const auto name = stateView != nullptr ? stateView->getMetadata().getName() : juce::String();
    nameItem->setName (name.isNotEmpty() ? name : juce::String ("Untitled"));
}

void KelvoTopBar::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (barColour));
    // The bottom 2 pixels are left unpainted, and a bar under 2 pixels high paints nothing.
    g.fillRect (0, 0, getWidth(), juce::jmax (0, getHeight() - 2));
}

void KelvoTopBar::resized()
{
    itemHeight = getHeight() - 2;
    juce::Array<wmk::wmk::TbItem*> row;

    for (auto* item : items)
        row.add (item);

    wmk::wmk::XmlTopBar::layoutItems (row, layout, getWidth(), getHeight(), gap, 2);
}

void KelvoTopBar::parentSizeChanged()
{
    // The bar takes its parent's width and keeps its own position and height.
    auto width = getWidth();

    if (auto* parent = getParentComponent())
        width = parent->getWidth();

    setBounds (getX(), getY(), width, getHeight());
}

juce::PopupMenu KelvoTopBar::buildMainMenu (juce::ModifierKeys modifiers)
{
    // The audio setup entry is asked for only when a KelvoAudioSetupHost is above this bar at
    // build time.
    return wmk::wmk::XmlTopBar::buildMenu (modifiers, true, findParentComponentOfClass<KelvoAudioSetupHost>() != nullptr);
}

void KelvoTopBar::showMainMenu (juce::ModifierKeys modifiers)
{
    auto options = juce::PopupMenu::Options().withTargetComponent (menuItem);

    if (auto* editor = findParentComponentOfClass<wmk::WembrikPluginEditor>())
        options = options.withParentComponent (editor);

    juce::Component::SafePointer<KelvoTopBar> safe (this);
    buildMainMenu (modifiers).showMenuAsync (options, [safe] (int id)
    {
        if (safe != nullptr)
            safe->handleMainMenuResult (id);
    });
}

void KelvoTopBar::handleMainMenuResult (int id)
{
    // Every other id, including 0 from a dismissed menu, goes to the shared handler.
    if (id != audioSetupId)
    {
        wmk::wmk::XmlTopBar::handleCommonMenuResult (id, config.router->getRouter());
        return;
    }

    // Searched again: the window may have been re-parented while the menu was open.
    if (auto* host = findParentComponentOfClass<KelvoAudioSetupHost>())
        host->showAudioSettings();
}

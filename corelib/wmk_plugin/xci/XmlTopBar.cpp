/*
 * Builds the preset strip from TbItem children held in an owned array, in the order they are
 * added. Previous, next and LOAD act on the "plugin_presets" configuration target when one exists.
 * SAVE posts a save message through the router, and MENU shows an asynchronous popup. A state view
 * from the target calls back to rename the name item. resized hands every item to layoutItems with
 * the member slot table, and parentSizeChanged stretches the bar to its parent's width.
 */
#include "wmk_plugin/xci/XmlTopBar.h"

#include "wmk_core/system_functions/desktop_services.h"
#include "wmk_core/system_functions/folders.h"
#include "wmk_core/utils/ProductInfo.h"
#include "wmk_plugin/presets/configuration_target.h"
#include "wmk_plugin/xci/TbLogo.h"
#include "wmk_plugin/xci/TbName.h"
#include "wmk_plugin/xci/TbNextPrev.h"

namespace wmk
{
namespace wmk
{

namespace
{
    ::wmk::ConfigurationTarget* findPluginPresets (const ::wmk::ObjConfig& c)
    {
        // A config with no targets yields no target, so the preset buttons stay inert.
        return c.targets != nullptr ? c.targets->find ("plugin_presets") : nullptr;
    }
}

XmlTopBar::XmlTopBar (const ::wmk::ObjConfig& c)
    : ::wmk::XmlComponentInterface (c),
      target (findPluginPresets (c)),
      dropdown (target, c.router->getRouter()),
      handlers (*c.router)
{
    addItem (std::make_unique<TbLogo> (*this, 0));
    // The cast holds because the item was created as a TbName on the same line. refreshName and
    // getNameItem rely on this pointer.
    nameItem = static_cast<TbName*> (&addItem (std::make_unique<TbName> (*this, 1), "top_bar_name"));

    addItem (std::make_unique<TbNextPrev> (*this, 2, true, [this] (juce::ModifierKeys)
    {
        if (target != nullptr)
            target->loadPreviousPreset();
    }));

    addItem (std::make_unique<TbNextPrev> (*this, 3, false, [this] (juce::ModifierKeys)
    {
        if (target != nullptr)
            target->loadNextPreset();
    }));

    auto& load = addItem (std::make_unique<TbItem> (*this, 5, "LOAD", [this] (juce::ModifierKeys)
    {
        // items[4] is the fifth item added, the LOAD item itself (slot 5), so the dropdown gets
        // the button that was pressed.
        if (target != nullptr && items.size() > 4)
            dropdown.onMenuResult (items[4]);
    }), "top_bar_load");
    // Firing on mouse-down lets the dropdown open while the button is still held.
    load.setTriggeredOnMouseDown (true);
    load.setHighlighted (true);

    addItem (std::make_unique<TbItem> (*this, 6, "SAVE", [this] (juce::ModifierKeys)
    {
        config.router->getRouter().send ({ ::wmk::savePresetMessageId, "plugin_presets" });
    }));

    // Position along the bar follows the order in items, while width follows the slot number. MENU
    // is added last, so it sits at the right end with slot 4's 40 pixels.
    menuItem = &addItem (std::make_unique<TbItem> (*this, 4, "MENU", [this] (juce::ModifierKeys m) { showMainMenu (m); }),
                         "top_bar_menu");
    menuItem->setTriggeredOnMouseDown (true);

    if (target != nullptr)
    {
        stateView = target->createStateView();
        // Each change reported by the state view rewrites the name item's text.
        stateView->setCallback ([this] { refreshName(); });
    }
    else
    {
        nameItem->setName ("Untitled");
    }
}

XmlTopBar::~XmlTopBar()
{
    // Items go last first, before the state view whose callback names one of them.
    items.clear (true);
    stateView.reset();
}

TbItem& XmlTopBar::addItem (std::unique_ptr<TbItem> item, const juce::String& componentId)
{
    if (componentId.isNotEmpty())
        item->setComponentID (componentId);

    addAndMakeVisible (*item);
    return *items.add (item.release());
}

void XmlTopBar::refreshName()
{
    if (stateView != nullptr)
        nameItem->setName (stateView->getMetadata().getName());
}

void XmlTopBar::layoutItems (const juce::Array<TbItem*>& row, SlotWidths& widths, int barWidth, int barHeight,
                              int itemGap, int heightLoss)
{
    // Sums every slot but the name's; with the defaults, 155+25+25+40+50+50 = 345.
    double others = 0.0;

    for (size_t slot = 0; slot < widths.size(); ++slot)
        if (slot != 1)
            others += widths[slot];

    // A bar too narrow for its fixed items squeezes only the name, down to nothing.
    widths[1] = juce::jmax ((double) itemGap, (double) barWidth - others + itemGap);

    double x = 0.0;

    for (auto* item : row)
    {
        // An out-of-range slot number is clamped into the table, so it borrows the first or last
        // width.
        const auto slotWidth = widths[(size_t) juce::jlimit (0, (int) widths.size() - 1, item->getSlot())];
        // jmax keeps zero-width slots, such as a squeezed name, from getting negative sizes.
        item->setBounds ((int) x, 0, juce::jmax (0, (int) slotWidth - itemGap), juce::jmax (0, barHeight - heightLoss));
        x += slotWidth;
    }
}

void XmlTopBar::resized()
{
    itemHeight = getHeight() - 1;
    juce::Array<TbItem*> row;

    for (auto* item : items)
        row.add (item);

    // The table is passed by reference, so the name width just computed stays in the layout
    // member.
    layoutItems (row, layout, getWidth(), getHeight());
}

void XmlTopBar::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff000000));
    // The bottom two rows stay unpainted, below the items, which are one pixel shorter than the
    // bar.
    g.fillRect (0, 0, getWidth(), juce::jmax (0, getHeight() - 2));
}

void XmlTopBar::parentSizeChanged()
{
    auto width = getWidth();

    // Width comes from the parent, or the primary display when there is no parent, or else stays
    // as it is; x, y and height are kept.
    if (auto* parent = getParentComponent())
        width = parent->getWidth();
    else if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        width = display->totalArea.getWidth();

    setBounds (getX(), getY(), width, getHeight());
}

juce::PopupMenu XmlTopBar::buildMainMenu (juce::ModifierKeys modifiers)
{
    auto& proxy = *config.router;
    // An item is offered only when some handler is registered for the message it would send.
    const auto has = [&proxy] (const char* name) { return proxy.hasHandlers (proxy.getIdFor (name)); };

    return buildMenu (modifiers, has ("notify/show_settings"), has ("notify/show_settings_audio"));
}

juce::PopupMenu XmlTopBar::buildMenu (juce::ModifierKeys modifiers, bool withSettings, bool withAudioSetup)
{
    juce::PopupMenu menu;
    menu.addItem (aboutId, "About");
    menu.addItem (tourId, "Tour");
    menu.addItem (manualId, "Manual");

    if (withSettings)
        menu.addItem (settingsId, "Settings");

    if (withAudioSetup)
        menu.addItem (audioSetupId, "Audio setup");

    menu.addSeparator();
    menu.addItem (supportId, "Support");

    // Holding Alt when opening the menu adds the two folder-reveal items.
    if (modifiers.isAltDown())
    {
        menu.addSeparator();
        menu.addItem (factoryFolderId, "Factory Settings Folder...");
        menu.addItem (userFolderId, "User Settings Folder...");
    }

    return menu;
}

void XmlTopBar::showMainMenu (juce::ModifierKeys modifiers)
{
    // The menu answers later, so the SafePointer lets a result that arrives after the bar is
    // deleted be dropped.
    juce::Component::SafePointer<XmlTopBar> safe (this);
    buildMainMenu (modifiers).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (menuItem),
                                             [safe] (int id)
                                             {
                                                 if (safe != nullptr)
                                                     safe->handleMainMenuResult (id);
                                             });
}

void XmlTopBar::send (const juce::String& name)
{
    config.router->getRouter().sendMessage (name);
}

void XmlTopBar::handleMainMenuResult (int id)
{
    // Audio setup is handled here because the shared handler leaves that id out. Any other id,
    // including 0 from a dismissed menu, goes to the shared handler.
    if (id == audioSetupId)
        send ("notify/show_settings_audio");
    else
        handleCommonMenuResult (id, config.router->getRouter());
}

bool XmlTopBar::handleCommonMenuResult (int id, ::wmk::MessageRouter& router)
{
    auto& desktop = ::wmk::DesktopServices::get();

    switch (id)
    {
        case aboutId:          router.sendMessage ("notify/show_about"); return true;
        case tourId:           router.sendMessage ("notify/play_tour"); return true;
        case manualId:         desktop.openWebPage (::wmk::ProductInfo::getManualAddress()); return true;
        case settingsId:       router.sendMessage ("notify/show_settings"); return true;
        case supportId:        desktop.openWebPage (::wmk::ProductInfo::getSupportAddress()); return true;
        case factoryFolderId:  desktop.revealInFileManager (::wmk::getSharedAppDataFolder()); return true;
        case userFolderId:     desktop.revealInFileManager (::wmk::getAppDataFolder()); return true;
        default:               return false;
    }
}

} // namespace wmk
} // namespace wmk

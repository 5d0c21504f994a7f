#pragma once

#include "KelvoLoadMenu.h"
#include "TbItem.h"

#include "wmk_plugin/common/XmlComponentInterface.h"
#include "wmk_plugin/xci/XmlTopBar.h"

#include <memory>

namespace wmk { class PresetStateView; }
class TbName;

/** The product's top line (type "kelvo_topbar"): maker text, the current preset or
    station name, previous and next arrows, LOAD, SAVE and MENU on rounded tiles, over
    the "plugin_presets" target.

    LOAD opens the product's load menu (the whole library, stations included); MENU
    opens the main menu, built for the click's modifier keys and shown asynchronously.
    "Audio setup" appears only inside a KelvoAudioSetupHost. Message thread only.
*/
class KelvoTopBar : public juce::Component,
                    public wmk::XmlComponentInterface
{
public:
    using MenuIds = wmk::wmk::XmlTopBar::MenuIds;
    static constexpr int aboutId = MenuIds::aboutId, manualId = MenuIds::manualId, tourId = MenuIds::tourId,
                         settingsId = MenuIds::settingsId, audioSetupId = MenuIds::audioSetupId,
                         supportId = MenuIds::supportId, factoryFolderId = MenuIds::factoryFolderId,
                         userFolderId = MenuIds::userFolderId;

    static constexpr int gap = 4;
    static constexpr juce::uint32 barColour = 0xff0d0d0d;

    explicit KelvoTopBar (const wmk::ObjConfig& config);
    ~KelvoTopBar() override;

    juce::Component* getComponent() override   { return this; }
    void update() override                     {}

    /** The main menu for a click with these modifier keys. */
    juce::PopupMenu buildMainMenu (juce::ModifierKeys modifiers);
    void handleMainMenuResult (int id);

    const juce::OwnedArray<wmk::wmk::TbItem>& getItems() const noexcept   { return items; }
    TbName& getNameItem() noexcept                                      { return *nameItem; }
    KelvoLoadMenu& getLoadMenu() noexcept                               { return loadMenu; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentSizeChanged() override;

private:
    void refreshName();
    void showMainMenu (juce::ModifierKeys modifiers);
    wmk::wmk::TbItem& addItem (std::unique_ptr<wmk::wmk::TbItem> item, const juce::String& componentId = {});

    wmk::wmk::XmlTopBar::SlotWidths layout = wmk::wmk::XmlTopBar::defaultWidths;
    int itemHeight = 17;
    wmk::ConfigurationTarget* target = nullptr;
    KelvoLoadMenu loadMenu;
    juce::OwnedArray<wmk::wmk::TbItem> items;
    TbName* nameItem = nullptr;
    wmk::wmk::TbItem* loadItem = nullptr;
    wmk::wmk::TbItem* menuItem = nullptr;
    std::unique_ptr<wmk::PresetStateView> stateView;

    JUCE_DECLARE_NON_COPYABLE (KelvoTopBar)
};

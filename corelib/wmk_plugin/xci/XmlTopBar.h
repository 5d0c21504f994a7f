#pragma once

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_plugin/common/XmlComponentInterface.h"
#include "wmk_plugin/presets/configuration_view_dropdown.h"
#include "wmk_plugin/xci/TbItem.h"

#include <array>
#include <memory>

namespace wmk
{

class ConfigurationTarget;
class PresetStateView;

namespace wmk
{

class TbName;

/** The framework's preset strip (type "top_bar"): the maker's text, the name of the
    current "plugin_presets" preset, previous and next arrows, and LOAD, SAVE and MENU.

    Without a "plugin_presets" target the name reads "Untitled" and LOAD, previous and
    next do nothing. SAVE sends id 8000 with "plugin_presets"; the menus are shown
    asynchronously and their results handled once they come back. Message thread only.
*/
class XmlTopBar : public juce::Component,
                  public ::wmk::XmlComponentInterface
{
public:
    /** The slot widths of the seven items; slot 1 (the name) takes what is left. */
    using SlotWidths = std::array<double, 7>;

    static constexpr SlotWidths defaultWidths { 155.0, 0.0, 25.0, 25.0, 40.0, 50.0, 50.0 };
    static constexpr int gap = 2;

    enum MenuIds { aboutId = 1, manualId = 2, tourId = 4, settingsId = 6, audioSetupId = 7, supportId = 8,
                   factoryFolderId = 9, userFolderId = 10 };

    explicit XmlTopBar (const ::wmk::ObjConfig& config);
    ~XmlTopBar() override;

    juce::Component* getComponent() override   { return this; }
    void update() override                     {}

    /** Lays items out left to right in a bar of the given size: each item is as wide as
        its slot less the gap and heightLoss pixels less high than the bar; slot 1 gets
        the width that the others leave plus the gap, never less than the gap. Shared
        with the product's bar, which spaces its tiles wider.
    */
    static void layoutItems (const juce::Array<TbItem*>& items, SlotWidths& widths, int barWidth, int barHeight,
                             int itemGap = gap, int heightLoss = 1);

    /** The main menu for a click with these modifier keys. */
    juce::PopupMenu buildMainMenu (juce::ModifierKeys modifiers);
    void handleMainMenuResult (int id);

    /** The main menu's items in their order, Settings and "Audio setup" as asked, the two
        folder items after a separator when Alt is down. Shared with the product's bar.
    */
    static juce::PopupMenu buildMenu (juce::ModifierKeys modifiers, bool withSettings, bool withAudioSetup);

    /** Acts on every main-menu id but audioSetupId: sends the message or asks the
        desktop; returns false for ids it does not handle. Shared with the product's bar.
    */
    static bool handleCommonMenuResult (int id, ::wmk::MessageRouter& router);

    const juce::OwnedArray<TbItem>& getItems() const noexcept   { return items; }
    TbName& getNameItem() noexcept                              { return *nameItem; }
    ::wmk::ConfigurationTarget* getTarget() const noexcept      { return target; }
    ::wmk::XciPresetDropdown& getDropdown() noexcept            { return dropdown; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void parentSizeChanged() override;

private:
    void refreshName();
    void showMainMenu (juce::ModifierKeys modifiers);
    void send (const juce::String& name);
    TbItem& addItem (std::unique_ptr<TbItem> item, const juce::String& componentId = {});

    SlotWidths layout = defaultWidths;
    int itemHeight = 0;
    ::wmk::ConfigurationTarget* target = nullptr;
    ::wmk::XciPresetDropdown dropdown;
    ::wmk::AutoMessageHandler<::wmk::MessageRouterProxy> handlers;
    std::unique_ptr<::wmk::PresetStateView> stateView;
    juce::OwnedArray<TbItem> items;
    TbName* nameItem = nullptr;
    TbItem* menuItem = nullptr;

    JUCE_DECLARE_NON_COPYABLE (XmlTopBar)
};

} // namespace wmk
} // namespace wmk

#pragma once

#include "wmk_plugin/common/XmlComponentInterface.h"

#include <vector>

namespace wmk
{
namespace wmk
{

class PanelTab;
class XmlPanel;

/** A host of tabbed panels (type "master_panel"): it takes over the panels created
    inside it, lines their tabs up in a row and shows one panel at a time. The current
    index is bound to "current_tab"; indices outside the entries are ignored. Every
    change of its children rebuilds the row and selects tab 0. A panel deleted while
    the master lives takes its entry and tab with it. Message thread only.
*/
class XmlMasterPanel : public ::wmk::XmlComponentInterface,
                       public juce::ComponentListener,
                       public juce::Component
{
public:
    struct Entry
    {
        PanelTab* tab;
        XmlPanel* panel;
    };

    explicit XmlMasterPanel (const ::wmk::ObjConfig& config);
    ~XmlMasterPanel() override;

    juce::Component* getComponent() override   { return this; }
    void update() override                     {}

    void setCurrentTab (int index);

    /** Shows the panel of the "current_tab" value again (nothing when out of range). */
    void applyCurrentTab();

    /** The entry index of the panel, or -1. */
    int indexOf (const XmlPanel* panel) const noexcept;

    /** Called by a panel that is being deleted: its tab and entry go at once. */
    void forgetPanel (XmlPanel& panel);

    const std::vector<Entry>& getEntries() const noexcept   { return entries; }

    void childrenChanged() override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

private:
    void forgetEntries();
    void layoutTabs();
    void showOnly (XmlPanel* panel);
    int readCurrentTab();

    bool rebuilding = false;
    bool watchingCurrentTab = false;
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (XmlMasterPanel)
};

} // namespace wmk
} // namespace wmk

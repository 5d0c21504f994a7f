/*
 * Hosts XmlPanel children as one row of tabs with a single panel shown. childrenChanged() rebuilds
 * the entries, and the rebuilding flag keeps the child changes it makes itself from starting
 * another rebuild. The shown index comes from and goes to "current_tab", and forgetPanel() lets a
 * panel being deleted remove its entry first.
 */
#include "wmk_plugin/xci/XmlMasterPanel.h"

#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/xci/XmlPanel.h"

namespace wmk
{
namespace wmk
{

XmlMasterPanel::XmlMasterPanel (const ::wmk::ObjConfig& c)
    : ::wmk::XmlComponentInterface (c)
{
}

XmlMasterPanel::~XmlMasterPanel()
{
    // Removing tabs here would otherwise re-enter childrenChanged() during destruction.
    const juce::ScopedValueSetter<bool> guard (rebuilding, true);
    forgetEntries();
}

void XmlMasterPanel::forgetEntries()
{
    for (auto& e : entries)
    {
        e.tab->removeComponentListener (this);
        removeChildComponent (e.tab);
        e.panel->setMaster (nullptr);
    }

    entries.clear();
}

void XmlMasterPanel::forgetPanel (XmlPanel& panel)
{
    {
        // The guard stops the tab and panel removal below from rebuilding every entry.
        const juce::ScopedValueSetter<bool> guard (rebuilding, true);

        for (auto it = entries.begin(); it != entries.end(); ++it)
        {
            if (it->panel == &panel)
            {
                it->tab->removeComponentListener (this);
                removeChildComponent (it->tab);
                entries.erase (it);
                break;
            }
        }

        removeChildComponent (&panel);
    }

    // Relayout closes the gap, and the stored index is applied again. If that index now falls
    // outside the entries, the shown panel stays as it is.
    layoutTabs();
    applyCurrentTab();
}

void XmlMasterPanel::childrenChanged()
{
    if (rebuilding)
        return;

    // Adding the tabs below changes the children again, and this guard makes that a no-op.
    const juce::ScopedValueSetter<bool> guard (rebuilding, true);
    forgetEntries();

    const auto children = getChildren();

    for (auto* child : children)
    {
        auto* panel = dynamic_cast<XmlPanel*> (child);

        // Tabs and other children are skipped, and so is a panel already on its way out.
        if (panel == nullptr || panel->isBeingDeleted())
            continue;

        panel->setMaster (this);
        auto& tab = panel->getTab();
        entries.push_back ({ &tab, panel });
        tab.addComponentListener (this);
        tab.setVisible (true);
        addAndMakeVisible (tab);
        tab.toFront (false);
    }

    layoutTabs();
    // Each rebuild resets the selection to the first tab, whatever the stored index.
    setCurrentTab (0);
}

void XmlMasterPanel::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (! wasResized)
        return;

    for (auto& e : entries)
        if (e.tab == &component)
        {
            layoutTabs();
            return;
        }
}

void XmlMasterPanel::layoutTabs()
{
    int x = 0;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto* tab = entries[i].tab;
        // Only x changes, and the width is kept. Because the size is unchanged, this raises no
        // resize notice back into componentMovedOrResized().
        tab->setBounds (x, tab->getY(), tab->getWidth(), tab->getHeight());

        if (i == 0)
            tab->setCorners (true, false, false, true);
        else
            tab->setCorners (false, false, true, true);

        // Tabs 80 and 60 px wide land at x 0 and 83.
        x += tab->getWidth() + 3;
    }

    repaint();

    // The subscription is made once, at the first layout. A void value is ignored.
    if (! watchingCurrentTab)
        watchingCurrentTab = definition->subscribe ("current_tab", [this] (const juce::var& v)
        {
            if (! v.isVoid())
                setCurrentTab ((int) v);
        });
}

int XmlMasterPanel::readCurrentTab()
{
    if (definition->getBinding ("current_tab").isNotEmpty())
        return (int) definition->getValue ("current_tab");

    return (int) definition->getProperty ("current_tab");
}

void XmlMasterPanel::setCurrentTab (int index)
{
    // This also covers the case where there are no entries at all.
    if (index < 0 || index >= (int) entries.size())
        return;

    if (definition->getBinding ("current_tab").isNotEmpty())
    {
        const auto stored = definition->getValue ("current_tab");

        // The write is skipped when the store already holds this index, so a value that came in
        // from the store is not written back to it.
        if (stored.isVoid() || (int) stored != index)
            definition->setValue ("current_tab", index);
    }

    showOnly (entries[(size_t) index].panel);
}

void XmlMasterPanel::applyCurrentTab()
{
    setCurrentTab (readCurrentTab());
}

int XmlMasterPanel::indexOf (const XmlPanel* panel) const noexcept
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].panel == panel)
            return (int) i;

    return -1;
}

void XmlMasterPanel::showOnly (XmlPanel* panel)
{
    for (auto& e : entries)
    {
        // The plain visibility: the panel's own rule would ask this master again.
        e.panel->juce::Component::setVisible (e.panel == panel);
        e.tab->setFront (e.panel == panel);
    }
}

} // namespace wmk
} // namespace wmk

/*
 * Checks the plugin background's painting, tabbed master panels, panel tabs and panel painting
 * styles, building each widget from definition nodes under the widget fixture's parent. The panel
 * fixture makes a 600 by 200 master whose current tab is bound to /current/other/tab[value] and
 * fills it with named panels. It keeps both the widgets and their nodes, so tests can rewrite
 * properties and bindings afterwards. Bound values live in the fixture's current tree: tests write
 * there to change a value from the model side, and read it back to see what the widgets stored.
 */
#include "WidgetTestSupport.h"

#include "wmk_plugin/xci/LookAndFeelWM.h"
#include "wmk_plugin/xci/XmlMasterPanel.h"
#include "wmk_plugin/xci/XmlPanel.h"
#include "wmk_plugin/xci/XmlPluginBackground.h"

#include <cmath>

using namespace editortest;
using wmk::wmk::XmlMasterPanel;
using wmk::wmk::XmlPanel;

namespace
{
    class PanelTest : public WidgetTest
    {
    protected:
        /** A master bound to "/current/other/tab[value]" with the given panels inside. */
        XmlMasterPanel& makeMaster (int numPanels)
        {
            masterNode = node ("Tabs", "master_panel");
            wmk::UiDefinition (masterNode).setBinding ("current_tab", "/current/other/tab[value]");
            gui (masterNode).setProperty ("x", 0, nullptr);
            gui (masterNode).setProperty ("y", 0, nullptr);
            gui (masterNode).setProperty ("w", 600, nullptr);
            gui (masterNode).setProperty ("h", 200, nullptr);
            auto& master = make<XmlMasterPanel> (masterNode, parent);

            for (int i = 0; i < numPanels; ++i)
            {
                // Each panel node is a child of the master node, and its widget is parented to the
                // master, which gives the master a tab entry for it.
                auto n = node ("P" + juce::String (i), "panel", masterNode);
                gui (n).setProperty ("name", "Panel number " + juce::String (i), nullptr);
                panels.push_back (&make<XmlPanel> (n, master));
                panelNodes.push_back (n);
            }

            return master;
        }

        // The bound tab index, or void when nothing has been written.
        juce::var storedTab()   { return current().getChildWithName ("other").getChildWithName ("tab")["value"]; }

        // Visibility of each panel in creation order, used to see which tab is current.
        std::vector<bool> shown() const
        {
            std::vector<bool> v;
            for (auto* p : panels)
                v.push_back (p->isVisible());
            return v;
        }

        juce::ValueTree masterNode;
        std::vector<XmlPanel*> panels;
        std::vector<juce::ValueTree> panelNodes;
    };

    // Calls paint directly, so only the component's own painting is captured, without its
    // children.
    juce::Image paintOnly (juce::Component& c, int w, int h)
    {
        c.setSize (w, h);
        return kelvotest::render (w, h, [&] (juce::Graphics& g) { c.paint (g); });
    }
}

TEST_F (PanelTest, BackgroundIsAGradientWithShadowedEdgesAndTwoLines)
{
    auto& background = make<wmk::wmk::XmlPluginBackground> (node ("Backdrop", "plugin_background"), parent);
    auto& component = *background.getComponent();
    const auto image = paintOnly (component, 400, 200);
    const juce::Colour base (0xff2e2d2c);

    // The gradient starts at the base colour near the top and darkens to 0.6 of its brightness
    // near the bottom, within one step per channel. The left edge is darker than the point 20
    // pixels in.
    EXPECT_EQ (image.getPixelAt (200, 30), base);

    const auto bottom = image.getPixelAt (200, 170);
    const auto expected = base.withMultipliedBrightness (0.6f);
    EXPECT_NEAR (bottom.getRed(), expected.getRed(), 1);
    EXPECT_NEAR (bottom.getGreen(), expected.getGreen(), 1);
    EXPECT_NEAR (bottom.getBlue(), expected.getBlue(), 1);

    EXPECT_LT (image.getPixelAt (0, 100).getBrightness(), image.getPixelAt (20, 100).getBrightness());

    // Row 5 is the grey line over the shadowed top: grey, and lighter than the row above it.
    const auto line = image.getPixelAt (200, 5);
    EXPECT_NEAR (line.getRed(), line.getBlue(), 6);
    EXPECT_GT (line.getBrightness(), image.getPixelAt (200, 3).getBrightness());
}

TEST_F (PanelTest, MasterLinesUpTabsAndShowsTheBoundTab)
{
    auto& master = makeMaster (3);
    const auto& entries = master.getEntries();
    ASSERT_EQ (entries.size(), 3u);

    // Tabs sit side by side with 3-pixel gaps, so the third one starts at w0 + w1 + 6. Only the
    // first panel shows until the current tab changes, and setCurrentTab writes the index back to
    // the binding.
    const auto w0 = entries[0].tab->getWidth(), w1 = entries[1].tab->getWidth();
    EXPECT_EQ (entries[0].tab->getX(), 0);
    EXPECT_EQ (entries[1].tab->getX(), w0 + 3);
    EXPECT_EQ (entries[2].tab->getX(), w0 + w1 + 6);
    EXPECT_EQ (shown(), (std::vector<bool> { true, false, false }));
    EXPECT_TRUE (entries[0].tab->isFront());
    EXPECT_FALSE (entries[1].tab->isFront());

    master.setCurrentTab (2);
    EXPECT_EQ (shown(), (std::vector<bool> { false, false, true }));
    EXPECT_EQ ((int) storedTab(), 2);

    // A change to the bound value alone switches the shown panel.
    current().getChildWithName ("other").getChildWithName ("tab").setProperty ("value", 1, nullptr);
    EXPECT_EQ (shown(), (std::vector<bool> { false, true, false }));

    // Indexes below 0 or equal to the panel count are ignored: the shown panel and the stored
    // value both stay at 1.
    for (int outside : { -1, 3 })
    {
        master.setCurrentTab (outside);
        EXPECT_EQ (shown(), (std::vector<bool> { false, true, false })) << outside;
        EXPECT_EQ ((int) storedTab(), 1);
    }

    // A bound value out of range is ignored as well.
    current().getChildWithName ("other").getChildWithName ("tab").setProperty ("value", 7, nullptr);
    EXPECT_EQ (shown(), (std::vector<bool> { false, true, false })) << "a bound index out of range";
}

TEST_F (PanelTest, AnEmptyMasterIgnoresEveryIndex)
{
    auto& master = makeMaster (0);

    // With no panels, no index and no reapply may add entries or child components.
    for (int index : { -1, 0, 1 })
        master.setCurrentTab (index);

    master.applyCurrentTab();
    EXPECT_TRUE (master.getEntries().empty());
    EXPECT_EQ (master.getNumChildComponents(), 0);
}

TEST_F (PanelTest, TabLaysOutCloseLampOnOffAndTextFromTheLeft)
{
    auto n = node ("Lit", "panel");
    auto g = gui (n);
    g.setProperty ("name", "Lit panel", nullptr);
    g.setProperty ("show_close_button", true, nullptr);
    g.setProperty ("lamp_at_front", "red", nullptr);
    g.setProperty ("show_on_off_button", true, nullptr);
    auto& panel = make<XmlPanel> (n, parent);
    auto& tab = panel.getTab();

    // From the left, with 3-pixel gaps and 9-pixel squares: close at 3, lamp at 15, on-off at 27,
    // text at 39. The width is 39 plus the bold text width rounded up plus 3, and the height is
    // 15.
    ASSERT_EQ (tab.getHeight(), 15);
    ASSERT_NE (tab.getCloseButton(), nullptr);
    ASSERT_NE (tab.getOnOffButton(), nullptr);
    EXPECT_EQ (tab.getCloseButton()->getBounds(), juce::Rectangle<int> (3, 3, 9, 9));
    EXPECT_EQ (tab.getLampArea(), juce::Rectangle<int> (15, 3, 9, 9));
    EXPECT_EQ (tab.getOnOffButton()->getBounds(), juce::Rectangle<int> (27, 3, 9, 9));
    EXPECT_EQ (tab.getTextArea().getX(), 39);

    const auto textWidth = (int) std::ceil (wmk::LookAndFeelWM::getBoldFont().getStringWidthFloat ("Lit panel"));
    EXPECT_EQ (tab.getWidth(), 39 + textWidth + 3);
    EXPECT_EQ (tab.getLampColour(), juce::Colours::red);

    // Re-attaching keeps the same buttons; an unknown colour name gives a white lamp.
    auto* onOff = tab.getOnOffButton();
    g.setProperty ("lamp_at_front", "no such colour", nullptr);
    EXPECT_EQ (tab.getOnOffButton(), onOff);
    EXPECT_EQ (tab.getLampColour(), juce::Colours::white);

    // Without the close button the lamp moves to the first slot at x = 3.
    g.setProperty ("show_close_button", false, nullptr);
    EXPECT_EQ (tab.getCloseButton(), nullptr);
    EXPECT_EQ (tab.getLampArea().getX(), 3);
}

TEST_F (PanelTest, FrontTabTogglesTheBoundOnOffButtonAndABackTabOnlySelects)
{
    auto& master = makeMaster (2);

    for (int i = 0; i < 2; ++i)
    {
        wmk::UiDefinition (panelNodes[(size_t) i]).setBinding ("panel_enabled", "/current/other/p" + juce::String (i) + "[enabled]");
        gui (panelNodes[(size_t) i]).setProperty ("show_on_off_button", true, nullptr);
    }

    auto enabled = [this] (int i) { return current().getChildWithName ("other").getChildWithName ("p" + juce::String (i))["enabled"]; };
    auto& front = *master.getEntries()[0].tab;
    auto& back = *master.getEntries()[1].tab;

    // Clicking the front tab toggles its on-off button and writes true to the panel's binding.
    // Clicking the back tab only selects it, leaving its button off and its binding unset or
    // false.
    front.buttonClicked (&front);
    EXPECT_TRUE (front.getOnOffButton()->getToggleState());
    EXPECT_TRUE ((bool) enabled (0));

    back.buttonClicked (&back);
    EXPECT_FALSE (back.getOnOffButton()->getToggleState());
    EXPECT_TRUE (enabled (1).isVoid() || ! (bool) enabled (1));
    EXPECT_EQ (shown(), (std::vector<bool> { false, true }));

    // A bound false turns the button off and writes nothing back.
    struct Counter : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override   { ++changes; }
        int changes = 0;
    } counter;
    // A bound false switches the button off. The listener sees only the one change the test made,
    // so the button writes nothing back.
    auto p0 = current().getChildWithName ("other").getChildWithName ("p0");
    p0.addListener (&counter);
    p0.setProperty ("enabled", false, nullptr);
    p0.removeListener (&counter);
    EXPECT_FALSE (front.getOnOffButton()->getToggleState());
    EXPECT_EQ (counter.changes, 1);
}

TEST_F (PanelTest, VisibleMessageShowsAStandalonePanelAndReappliesTheTabInsideAMaster)
{
    auto n = node ("Alone", "panel");
    gui (n).setProperty ("visible_message", "notify/show_alone", nullptr);
    gui (n).setProperty ("visible", false, nullptr);
    auto& alone = make<XmlPanel> (n, parent);

    // Changing the tooltip three times re-applies the properties, and the single handler counted
    // below shows that no extra subscription piles up.
    for (int i = 0; i < 3; ++i)
        gui (n).setProperty ("tooltip", juce::String (i), nullptr);

    // A standalone panel subscribes once to its visible_message and becomes visible when that
    // message arrives.
    auto& router = processor->getRouter();
    EXPECT_EQ (router.getHandlersFor (router.getIdFor ("notify/show_alone")).size(), 1u);
    EXPECT_FALSE (alone.isVisible());
    send ("notify/show_alone");
    EXPECT_TRUE (alone.isVisible());

    // Renaming the message moves the one subscription.
    gui (n).setProperty ("visible_message", "notify/show_other", nullptr);
    EXPECT_EQ (router.getHandlersFor (router.getIdFor ("notify/show_alone")).size(), 0u);
    EXPECT_EQ (router.getHandlersFor (router.getIdFor ("notify/show_other")).size(), 1u);

    // A message name that is no text subscribes nothing.
    gui (n).setProperty ("visible_message", 5, nullptr);
    EXPECT_EQ (router.getHandlersFor (router.getIdFor ("notify/show_other")).size(), 0u);

    // Inside a master the message only re-applies the current tab, so the first panel stays shown.
    makeMaster (2);
    gui (panelNodes[1]).setProperty ("visible_message", "notify/show_p1", nullptr);
    send ("notify/show_p1");
    EXPECT_EQ (shown(), (std::vector<bool> { true, false })) << "the master's current tab decides";
}

TEST_F (PanelTest, TopLineOnlyWithDotsDrawsTheTextureAndTwoLinesButNoFrame)
{
    auto n = node ("Lines", "panel");
    gui (n).setProperty ("top_line_only", true, nullptr);
    gui (n).setProperty ("texture_dotted", true, nullptr);
    auto& panel = make<XmlPanel> (n, parent);
    const auto image = paintOnly (panel, 100, 60);

    // The dotted texture leaves a faint white pixel at the origin and none at (1, 1). The bottom
    // and right edges stay clear because there is no frame, while the top row carries the lines.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 22);
    EXPECT_EQ (image.getPixelAt (0, 0).withAlpha ((juce::uint8) 255), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (50, 59).getAlpha(), 0) << "no frame";
    EXPECT_EQ (image.getPixelAt (99, 30).getAlpha(), 0) << "no frame";
    EXPECT_GT (image.getPixelAt (50, 0).getAlpha(), 0) << "the top lines";

    // A panel of size 0 builds no texture.
    panel.setSize (0, 0);
    EXPECT_FALSE (panel.getTexture().isValid());
}

// lumbraebodyrender selects style 1, which paints an opaque grey of brightness 0.23 at (5, 20) of
// a 200 by 60 panel. Adding lumbraeeditrender switches to style 2.
TEST_F (PanelTest, BodyStylePaintsEvenBelowItsOwnHeight)
{
    auto n = node ("Body", "panel");
    gui (n).setProperty ("lumbraebodyrender", true, nullptr);
    auto& panel = make<XmlPanel> (n, parent);
    ASSERT_EQ (panel.getRenderStyle(), 1);

    const auto image = paintOnly (panel, 200, 60);
    EXPECT_EQ (image.getPixelAt (5, 20).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (5, 20).withAlpha ((juce::uint8) 255), juce::Colour (0xff808080).withBrightness (0.23f));

    gui (n).setProperty ("lumbraeeditrender", true, nullptr);
    EXPECT_EQ (panel.getRenderStyle(), 2);
}

TEST_F (PanelTest, DeletingAPanelOnScreenLeavesOnlyLiveTabs)
{
    // On the desktop, deleting the middle panel must remove its entry and tab. That leaves two
    // panels and two tabs as the master's four children, with the second tab moved up to follow
    // the first. The master is then repainted and rendered with only the live tabs.
    parent.addToDesktop (0);
    parent.setVisible (true);
    auto& master = makeMaster (3);
    auto* doomed = panels[1];

    for (auto it = items.begin(); it != items.end(); ++it)
        if (it->get() == doomed)
        {
            items.erase (it);
            break;
        }
    // The fixture's list drops the pointer too, so the index checks line up with the remaining two
    // panels.
    panels.erase (panels.begin() + 1);

    ASSERT_EQ (master.getEntries().size(), 2u);
    EXPECT_EQ (master.getEntries()[0].panel, panels[0]);
    EXPECT_EQ (master.getEntries()[1].panel, panels[1]);
    EXPECT_EQ (master.getNumChildComponents(), 4) << "two panels and their tabs";
    EXPECT_EQ (master.getEntries()[1].tab->getX(), master.getEntries()[0].tab->getWidth() + 3);

    master.repaint();
    kelvotest::pumpFor (50);
    kelvotest::renderComponent (master);

    // The items are destroyed before the parent leaves the desktop.
    items.clear();
    parent.removeFromDesktop();
}

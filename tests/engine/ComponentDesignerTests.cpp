/*
 * Tests the edit-mode overlays (designers) that an XmlComponentContainer keeps for the components
 * it builds from a definition tree. The fixture builds the tree into a 900x290 holder, and the
 * "system/toggle_edit_gui" router message switches edit mode on or off. Helpers find an item's
 * component or designer by name and count the designers currently attached to a parent. The tests
 * check where overlays go and that the tree is restored afterwards, and that a designer remade by
 * a reattach keeps editing. They also cover the properties editor rows, the single properties
 * window, drags that move by whole pixels without storing anything, and the green alignment
 * guides.
 */
#include "EngineTestSupport.h"

#include "support/JuceTestEnvironment.h"
#include "support/UiTestSupport.h"
#include "wmk_core/system_functions/folders.h"
#include "wmk_plugin/xci/ComponentDesigner.h"
#include "wmk_plugin/xci/ComponentPropertiesEditor.h"
#include "wmk_plugin/xci/ComponentPropertiesWindow.h"

using namespace enginetest;

namespace
{
    class ComponentDesignerTest : public kelvotest::LookAndFeelTest
    {
    protected:
        void SetUp() override
        {
            LookAndFeelTest::SetUp();
            // nullptr gives the test types no log to record into; only the factory tests follow
            // item destruction.
            registerTestTypes (nullptr);
            // Bounds expressions that refer to the parent resolve against this 900x290 area.
            holder.setSize (900, 290);
        }

        void TearDown() override
        {
            // The properties window is a shared desktop window, so deleting any that is left open
            // keeps one test's window out of the next.
            delete wmk::ComponentPropertiesWindow::getInstanceIfExists();
            LookAndFeelTest::TearDown();
        }

        /** How many designers of the tree show their overlay. */
        int overlaysShown()
        {
            // A designer can exist without being shown, so only designers that have a parent count
            // as shown overlays.
            int n = 0;
            for (auto& item : container.getItems())
                if (auto* d = item->getDesigner(); d != nullptr && d->getParentComponent() != nullptr)
                    ++n;
            return n;
        }

        void build()
        {
            // Must run after the definition nodes are added, since the container builds from the
            // definition as it stands at this call.
            container.createChildren (instance.store, instance.master, holder);
        }

        juce::Component* named (const juce::String& name)
        {
            auto* item = itemNamed (container, name);
            return item != nullptr ? item->getComponent() : nullptr;
        }

        wmk::ComponentDesigner* designerOf (const juce::String& name)
        {
            auto* item = itemNamed (container, name);
            return item != nullptr ? item->getDesigner() : nullptr;
        }

        // One message on the instance router reaches every designer of the tree at once.
        void toggle() { instance.router.sendMessage ("system/toggle_edit_gui"); }

        juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos)
        {
            // Builds a synthetic event with c as both event and originator component, no
            // modifiers, one click and no drag flag; pos is the current point and downPos the
            // press point, so a drag is pos minus downPos.
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &c, &c, juce::Time::getCurrentTime(), downPos, juce::Time::getCurrentTime(), 1, false);
        }

        Instance instance;
        juce::Component holder;
        wmk::XmlComponentContainer container;
    };

    /** The number of pixels whose green channel clearly dominates (the alignment guides). */
    int greenPixels (const juce::Image& image)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                auto p = image.getPixelAt (x, y);
                // A pixel counts only if green exceeds both red and blue by more than 20: (0, 200,
                // 0) counts, while grey (128, 128, 128) and a transparent pixel do not.
                if (p.getAlpha() > 0 && p.getGreen() > p.getRed() + 20 && p.getGreen() > p.getBlue() + 20)
                    ++n;
            }
        return n;
    }
}

TEST_F (ComponentDesignerTest, ToggleAddsOverlaysWhereTheyBelongAndTogglingBackRestoresTheTree)
{
    auto parentNode = Instance::add (instance.definition(), "Parent", "test_box");
    Instance::add (Instance::children (parentNode), "Inner", "test_box");
    Instance::add (instance.definition(), "Bar", "test_bar");
    auto hidden = Instance::add (instance.definition(), "Hidden", "test_box");
    // A hidden node still gets a component, but its component should get no overlay.
    Instance::gui (hidden).setProperty ("visible", false, nullptr);
    build();

    auto* parent = named ("Parent");
    auto* bar = named ("Bar");
    ASSERT_TRUE (parent != nullptr && bar != nullptr && named ("Hidden") != nullptr);

    // These snapshots of the child lists are compared after editing ends, to prove that the
    // overlays leave nothing behind.
    const auto parentChildren = childrenOf (*parent);
    const auto barChildren = childrenOf (*bar);
    ASSERT_GT (barChildren.size(), 0u);

    toggle();
    // Parent's overlay is inserted as its first child, below its child Inner, and covers Parent's
    // whole local area.
    EXPECT_EQ (parent->getChildComponent (0), designerOf ("Parent"));
    EXPECT_EQ (parent->getChildComponent (0)->getName(), "Parent-designer");
    EXPECT_EQ (designerOf ("Parent")->getBounds(), parent->getLocalBounds());
    // Bar's overlay is the last of Bar's children, on top of the children that Bar makes itself.
    EXPECT_EQ (bar->getChildComponent (bar->getNumChildComponents() - 1), designerOf ("Bar"));
    EXPECT_EQ (named ("Hidden")->getNumChildComponents(), 0);

    toggle();
    EXPECT_EQ (childrenOf (*parent), parentChildren);
    EXPECT_EQ (childrenOf (*bar), barChildren);

    // Any key on one overlay ends editing on all of them.
    toggle();
    // Four items exist but Hidden gets no overlay, so Parent, Inner and Bar give 3.
    EXPECT_EQ (overlaysShown(), 3);
    // The key is consumed, and that one press switches editing off on every designer, not only
    // Parent's.
    EXPECT_TRUE (designerOf ("Parent")->keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (overlaysShown(), 0);
    EXPECT_EQ (childrenOf (*parent), parentChildren);
    EXPECT_EQ (childrenOf (*bar), barChildren);
}

TEST_F (ComponentDesignerTest, ADesignerRemadeByAReattachCarriesOnInStep)
{
    auto first = Instance::add (instance.definition(), "First", "test_box");
    Instance::add (instance.definition(), "Second", "test_box");
    build();

    toggle();
    ASSERT_EQ (overlaysShown(), 2);

    auto* before = designerOf ("First");
    // Editing a placement property reattaches the item, which replaces its designer with a new
    // one.
    Instance::gui (first).setProperty ("x", 40, nullptr);
    EXPECT_NE (designerOf ("First"), before);
    // The new designer starts in edit mode because the tree is still editing.
    EXPECT_TRUE (designerOf ("First")->isEditing());
    EXPECT_EQ (overlaysShown(), 2);

    // One toggle still ends editing everywhere, so the editor never ends up inverted.
    toggle();
    EXPECT_EQ (overlaysShown(), 0);
    toggle();
    EXPECT_EQ (overlaysShown(), 2);
}

TEST_F (ComponentDesignerTest, PropertiesRowsShowTheComponentAndResizeItOnlyForValidSizes)
{
    auto node = Instance::add (instance.definition(), "Box", "test_box");
    Instance::place (node, { 100, 50, 60, 40 });
    build();

    auto* box = named ("Box");
    ASSERT_NE (box, nullptr);
    wmk::ComponentPropertiesEditor editor (*box);

    // The editor has a fixed 300x200 size, and its rows are filled from the component's name and
    // bounds at construction.
    EXPECT_EQ (editor.getWidth(), 300);
    EXPECT_EQ (editor.getHeight(), 200);
    EXPECT_EQ (editor.getNameValue().toString(), "Box");
    EXPECT_EQ ((int) editor.getXValue().getValue(), 100);

    struct Case { const char* what; juce::Value& row; juce::String text; juce::Rectangle<int> expected; };
    // The cases run in order and the expected bounds carry over. 120.9 truncates to 120. The
    // inputs abc, 0 and -5 are rejected, leaving 120x70. Neither the x row nor the name row moves
    // or renames the component.
    const Case cases[] = {
        { "width 120",    editor.getWidthValue(),  "120",   { 100, 50, 120, 40 } },
        { "width 120.9",  editor.getWidthValue(),  "120.9", { 100, 50, 120, 40 } },
        { "height 70",    editor.getHeightValue(), "70",    { 100, 50, 120, 70 } },
        { "width abc",    editor.getWidthValue(),  "abc",   { 100, 50, 120, 70 } },
        { "width 0",      editor.getWidthValue(),  "0",     { 100, 50, 120, 70 } },
        { "height -5",    editor.getHeightValue(), "-5",    { 100, 50, 120, 70 } },
        { "x 300",        editor.getXValue(),      "300",   { 100, 50, 120, 70 } },
        { "name",         editor.getNameValue(),   "Other", { 100, 50, 120, 70 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // row is a reference to the editor's own Value, so this assignment types into the editor's
        // row.
        c.row = c.text;
        // Values report changes asynchronously; a size row ends up showing the size
        // the component really has.
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return box->getBounds() == c.expected
                                                      && editor.getWidthValue().toString() == juce::String (box->getWidth())
                                                      && editor.getHeightValue().toString() == juce::String (box->getHeight()); }, 2000));
        // After a rejected input such as abc, the wait above also requires the width row to read
        // 120 again.
        EXPECT_EQ (box->getBounds(), c.expected);
        EXPECT_EQ (box->getName(), "Box");
    }
}

TEST_F (ComponentDesignerTest, OnePropertiesWindowOpensOnAClickAndGoesWithItsCloseButtonOrItsEditor)
{
    auto node = Instance::add (instance.definition(), "Box", "test_box");
    Instance::place (node, { 100, 50, 60, 40 });
    build();
    // The holder goes on the desktop for this test so the designer's click can open a window for a
    // shown component; it leaves the desktop at the end.
    holder.addToDesktop (0);
    holder.setVisible (true);

    auto* window = wmk::ComponentPropertiesWindow::getInstance();
    ASSERT_NE (window, nullptr);
    // getInstance creates the window only once; a second call returns the same one.
    EXPECT_EQ (wmk::ComponentPropertiesWindow::getInstance(), window);
    EXPECT_EQ (window->getName(), "Properties");
    EXPECT_EQ (window->getTitleBarHeight(), 15);
    EXPECT_TRUE (window->isOnDesktop());

    // The close button deletes the window; the next click opens a new one in place.
    auto* close = window->getCloseButton();
    ASSERT_NE (close, nullptr);
    close->triggerClick();
    // The close button's deletion takes effect asynchronously, so the test pumps until no instance
    // exists.
    ASSERT_TRUE (kelvotest::pumpUntil ([] { return wmk::ComponentPropertiesWindow::getInstanceIfExists() == nullptr; }, 2000));

    toggle();
    auto* designer = designerOf ("Box");
    // A press and release at the same point with no drag counts as a click, which opens the
    // properties window for Box.
    designer->mouseDown (mouseAt (*designer, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    designer->mouseUp (mouseAt (*designer, { 5.0f, 5.0f }, { 5.0f, 5.0f }));

    window = wmk::ComponentPropertiesWindow::getInstanceIfExists();
    ASSERT_NE (window, nullptr);
    // The reopened window appears at (200, 200).
    EXPECT_EQ (window->getPosition(), juce::Point<int> (200, 200));
    auto* content = dynamic_cast<wmk::ComponentPropertiesEditor*> (window->getContentComponent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getEditedComponent(), named ("Box"));

    // An editor that closes takes the window along when it shows one of its components.
    juce::Component unrelated;
    wmk::ComponentPropertiesWindow::closeFor (unrelated);
    EXPECT_NE (wmk::ComponentPropertiesWindow::getInstanceIfExists(), nullptr);
    // Box is a child of holder, so closing for holder takes the window along.
    wmk::ComponentPropertiesWindow::closeFor (holder);
    EXPECT_EQ (wmk::ComponentPropertiesWindow::getInstanceIfExists(), nullptr);
    holder.removeFromDesktop();

    // A component that is gone is no longer edited.
    auto gone = std::make_unique<juce::Component>();
    gone->setBounds (0, 0, 10, 10);
    wmk::ComponentPropertiesEditor orphan (*gone);
    // Destroying the component while the editor lives leaves the editor with nothing to edit.
    gone.reset();
    orphan.getWidthValue() = "150";
    kelvotest::pumpFor (50);
    EXPECT_EQ (orphan.getEditedComponent(), nullptr);
    // With no component to resize or read back, the typed width stays as entered instead of being
    // corrected.
    EXPECT_EQ (orphan.getWidthValue().toString(), "150");
}

TEST_F (ComponentDesignerTest, DragMovesByWholePixelsAndStoresNothing)
{
    auto node = Instance::add (instance.definition(), "Box", "test_box");
    Instance::place (node, { 100, 50, 60, 40 });
    instance.store.getConfig();
    build();

    const auto settings = wmk::getAppDataFolder().getChildFile ("settings.dat");
    const auto settingsBefore = settings.existsAsFile() ? settings.loadFileAsString() : juce::String ("<none>");
    const auto definitionBefore = instance.definition().toXmlString();

    toggle();
    auto* box = named ("Box");
    auto* designer = designerOf ("Box");
    ASSERT_TRUE (box != nullptr && designer != nullptr);

    designer->mouseDown (mouseAt (*designer, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    // The drag offset is (20.4, 10) from the press point and truncates to (20, 10), so Box moves
    // from (100, 50) to (120, 60).
    designer->mouseDrag (mouseAt (*designer, { 25.4f, 15.0f }, { 5.0f, 5.0f }));
    designer->mouseUp (mouseAt (*designer, { 25.4f, 15.0f }, { 5.0f, 5.0f }));

    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (120, 60, 60, 40));
    // Dragging changes only the live component; the definition's XML is compared byte for byte.
    EXPECT_EQ (instance.definition().toXmlString(), definitionBefore);
    // The pump gives any asynchronous settings write time to happen before the file is compared.
    kelvotest::pumpFor (100);
    EXPECT_EQ (settings.existsAsFile() ? settings.loadFileAsString() : juce::String ("<none>"), settingsBefore);
}

TEST_F (ComponentDesignerTest, GuidesOutlineOnlySiblingsSharingXOrY)
{
    struct Case { const char* what; juce::Rectangle<int> sibling; bool guided; };
    // Box is placed at (10, 10). The first sibling shares x = 10, the second shares y = 10, and
    // the third starts at (30, 60) and shares neither.
    const Case cases[] = {
        { "same x", { 10, 50, 40, 40 }, true },
        { "same y", { 50, 10, 40, 40 }, true },
        { "neither", { 30, 60, 20, 20 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case builds its own instance, area and container so that overlays and guides from
        // one case cannot carry into the next.
        Instance here;
        juce::Component area;
        area.setSize (300, 300);
        wmk::XmlComponentContainer local;
        auto box = Instance::add (here.definition(), "Box", "test_box");
        auto sib = Instance::add (here.definition(), "Sibling", "test_box");
        Instance::place (box, { 10, 10, 100, 100 });
        Instance::place (sib, c.sibling);
        local.createChildren (here.store, here.master, area);
        here.router.sendMessage ("system/toggle_edit_gui");

        // Box is added first, so it is the front item.
        auto* designer = local.getItems().front()->getDesigner();
        ASSERT_NE (designer, nullptr);
        // A designer with a parent shows that the toggle message put this local tree into edit
        // mode.
        ASSERT_EQ (designer->getParentComponent(), local.getItems().front()->getComponent());
        // Only the designer's own paint is rendered, so any green comes from its guides and not
        // from the test box beneath it.
        auto image = kelvotest::render (designer->getWidth(), designer->getHeight(), [&] (juce::Graphics& g) { designer->paint (g); });
        EXPECT_EQ (greenPixels (image) > 0, c.guided);
    }
}

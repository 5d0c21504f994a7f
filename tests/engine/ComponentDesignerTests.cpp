#include "EngineTestSupport.h"

#include "support/JuceTestEnvironment.h"
#include "support/UiTestSupport.h"
#include "wmk_core/system_functions/folders.h"
#include "wmk_plugin/xci/ComponentDesigner.h"

using namespace enginetest;

namespace
{
    class ComponentDesignerTest : public kelvotest::LookAndFeelTest
    {
    protected:
        void SetUp() override
        {
            LookAndFeelTest::SetUp();
            registerTestTypes (nullptr);
            holder.setSize (900, 290);
        }

        void build()
        {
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

        void toggle() { instance.router.sendMessage ("system/toggle_edit_gui"); }

        juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos)
        {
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
    Instance::gui (hidden).setProperty ("visible", false, nullptr);
    build();

    auto* parent = named ("Parent");
    auto* bar = named ("Bar");
    ASSERT_TRUE (parent != nullptr && bar != nullptr && named ("Hidden") != nullptr);

    const auto parentChildren = childrenOf (*parent);
    const auto barChildren = childrenOf (*bar);
    ASSERT_GT (barChildren.size(), 0u);

    toggle();
    EXPECT_EQ (parent->getChildComponent (0), designerOf ("Parent"));
    EXPECT_EQ (parent->getChildComponent (0)->getName(), "Parent-designer");
    EXPECT_EQ (designerOf ("Parent")->getBounds(), parent->getLocalBounds());
    EXPECT_EQ (bar->getChildComponent (bar->getNumChildComponents() - 1), designerOf ("Bar"));
    EXPECT_EQ (named ("Hidden")->getNumChildComponents(), 0);

    toggle();
    EXPECT_EQ (childrenOf (*parent), parentChildren);
    EXPECT_EQ (childrenOf (*bar), barChildren);

    // Any key ends editing.
    toggle();
    EXPECT_TRUE (designerOf ("Parent")->keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (childrenOf (*parent), parentChildren);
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
    designer->mouseDrag (mouseAt (*designer, { 25.4f, 15.0f }, { 5.0f, 5.0f }));
    designer->mouseUp (mouseAt (*designer, { 25.4f, 15.0f }, { 5.0f, 5.0f }));

    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (120, 60, 60, 40));
    EXPECT_EQ (instance.definition().toXmlString(), definitionBefore);
    kelvotest::pumpFor (100);
    EXPECT_EQ (settings.existsAsFile() ? settings.loadFileAsString() : juce::String ("<none>"), settingsBefore);
}

TEST_F (ComponentDesignerTest, GuidesOutlineOnlySiblingsSharingXOrY)
{
    struct Case { const char* what; juce::Rectangle<int> sibling; bool guided; };
    const Case cases[] = {
        { "same x", { 10, 50, 40, 40 }, true },
        { "same y", { 50, 10, 40, 40 }, true },
        { "neither", { 30, 60, 20, 20 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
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

        auto* designer = local.getItems().front()->getDesigner();
        ASSERT_NE (designer, nullptr);
        ASSERT_EQ (designer->getParentComponent(), local.getItems().front()->getComponent());
        auto image = kelvotest::render (designer->getWidth(), designer->getHeight(), [&] (juce::Graphics& g) { designer->paint (g); });
        EXPECT_EQ (greenPixels (image) > 0, c.guided);
    }
}

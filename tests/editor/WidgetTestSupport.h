#pragma once

#include "EditorTestSupport.h"
#include "wmk_plugin/common/XmlComponentFactory.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/store/ui_definition.h"

#include <memory>
#include <vector>

namespace editortest
{

/** Widgets made one at a time from definition nodes of a real processor's store,
    subscribing through a proxy of its router, inside a 900 x 290 parent.
*/
class WidgetTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        wmk::registerFrameworkComponentTypes();
        makeProcessor ({}, { { "send_crash_reports", false }, { "RunTourOnOpen", 2 } });
        proxy = std::make_unique<wmk::MessageRouterProxy> (processor->getRouter());
        parent.setSize (900, 290);
    }

    void TearDown() override
    {
        items.clear();
        proxy->removeAllHandlers();
        proxy.reset();
        EditorTest::TearDown();
    }

    wmk::ObjConfig configFor (juce::ValueTree node)
    {
        wmk::ObjConfig c (proxy.get(), &processor->getStore(), processor.get(), &processor->getTargetRegistry(), nullptr);
        c.definition = node;
        c.path = node["name"].toString();
        return c;
    }

    /** A node of the type under parentNode (the definition root when invalid). */
    juce::ValueTree node (const juce::String& name, const juce::String& type, juce::ValueTree parentNode = {})
    {
        if (! parentNode.isValid())
            parentNode = wmk::UiDefinition::getDefinition (processor->getStore());
        else
            parentNode = parentNode.getChildWithName ("children");

        return wmk::UiDefinition (parentNode, name, type).getNode();
    }

    static juce::ValueTree gui (juce::ValueTree n)   { return n.getChildWithName ("gui"); }

    /** Makes the node's item through the factory and attaches it to the component. */
    template <typename T>
    T& make (juce::ValueTree n, juce::Component& into)
    {
        items.emplace_back (wmk::XmlComponentFactory::create (n["type"].toString(), configFor (n)));
        auto* item = dynamic_cast<T*> (items.back().get());
        EXPECT_NE (item, nullptr) << n["type"].toString();
        item->addToParent (&into);
        return *item;
    }

    void send (const juce::String& name, const juce::var& payload = {})
    {
        auto& router = processor->getRouter();
        router.send ({ router.getIdFor (name), payload });
    }

    juce::ValueTree current()   { return processor->getStore().getCurrent().getNode(); }

    std::unique_ptr<wmk::MessageRouterProxy> proxy;
    juce::Component parent;
    std::vector<std::unique_ptr<wmk::XmlComponentInterface>> items;
};

} // namespace editortest

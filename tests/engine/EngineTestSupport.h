#pragma once

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_plugin/common/XmlComponentContainer.h"
#include "wmk_plugin/common/XmlComponentFactory.h"
#include "wmk_plugin/interthread/CommandFifo.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/store/ui_definition.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace enginetest
{

/** One store with a router and a proxy, as an editor would see them. */
struct Instance
{
    wmk::CommandFifo fifo { 4096 };
    wmk::ConfigurationStore store { nullptr, fifo };
    wmk::MessageRouter router;
    wmk::MessageRouterProxy proxy { router };
    wmk::ObjConfig master { &proxy, &store, nullptr, nullptr, nullptr };

    ~Instance() { proxy.removeAllHandlers(); }

    juce::ValueTree definition() { return wmk::UiDefinition::getDefinition (store); }

    /** Appends an object node under a parent node ("children" or the root). */
    static juce::ValueTree add (juce::ValueTree parent, const juce::String& name, const juce::String& type)
    {
        return wmk::UiDefinition (parent, name, type).getNode();
    }

    static juce::ValueTree gui (juce::ValueTree node)        { return node.getChildWithName ("gui"); }
    static juce::ValueTree children (juce::ValueTree node)   { return node.getChildWithName ("children"); }

    /** Sets x, y, w and h on the object's gui node. */
    static void place (juce::ValueTree node, juce::Rectangle<int> r)
    {
        auto g = gui (node);
        g.setProperty ("x", r.getX(), nullptr);
        g.setProperty ("y", r.getY(), nullptr);
        g.setProperty ("w", r.getWidth(), nullptr);
        g.setProperty ("h", r.getHeight(), nullptr);
    }
};

/** A plain test component that records its life in a shared log. */
class LoggingItem : public juce::Component, public wmk::XmlComponentInterface
{
public:
    LoggingItem (const wmk::ObjConfig& c, std::vector<std::string>* l)
        : wmk::XmlComponentInterface (c), log (l)
    {
        setBounds (7, 8, 30, 40);
    }

    ~LoggingItem() override
    {
        if (log != nullptr)
            log->push_back ("~" + getConfig().path.toStdString());
    }

    juce::Component* getComponent() override { return this; }
    void update() override                   { ++updates; }

    std::vector<std::string>* log;
    int updates = 0;
};

/** A label is a tooltip client, unlike LoggingItem. */
class LabelItem : public juce::Label, public wmk::XmlComponentInterface
{
public:
    explicit LabelItem (const wmk::ObjConfig& c) : wmk::XmlComponentInterface (c) {}
    juce::Component* getComponent() override { return this; }
    void update() override {}
};

/** A slider whose overlay goes in front of its children on the vertical bar style. */
class SliderItem : public juce::Slider, public wmk::XmlComponentInterface
{
public:
    explicit SliderItem (const wmk::ObjConfig& c) : wmk::XmlComponentInterface (c)
    {
        setSliderStyle (juce::Slider::LinearBarVertical);
    }
    juce::Component* getComponent() override { return this; }
    void update() override {}
};

/** Registers "test_box" (LoggingItem into the log), "test_label" and "test_bar". */
inline void registerTestTypes (std::vector<std::string>* log)
{
    wmk::XmlComponentFactory::registerType ("test_box", [log] (const wmk::ObjConfig& c) -> wmk::XmlComponentInterface*
                                            { return new LoggingItem (c, log); });
    wmk::XmlComponentFactory::registerType ("test_label", [] (const wmk::ObjConfig& c) -> wmk::XmlComponentInterface*
                                            { return new LabelItem (c); });
    wmk::XmlComponentFactory::registerType ("test_bar", [] (const wmk::ObjConfig& c) -> wmk::XmlComponentInterface*
                                            { return new SliderItem (c); });
}

/** The item whose component has the name, as T; null when there is none or it is no T. */
template <typename T = wmk::XmlComponentInterface>
T* itemNamed (const wmk::XmlComponentContainer& container, const juce::String& name)
{
    for (auto& item : container.getItems())
        if (item->getComponent()->getName() == name)
            return dynamic_cast<T*> (item.get());
    return nullptr;
}

inline std::vector<juce::Component*> childrenOf (const juce::Component& c)
{
    return { c.getChildren().begin(), c.getChildren().end() };
}

} // namespace enginetest

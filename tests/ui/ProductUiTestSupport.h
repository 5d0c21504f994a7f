#pragma once

#include "../product/ProductTestSupport.h"

#include "support/UiTestSupport.h"

#include "wmk_core/messages/MessageRouterProxy.h"
#include "wmk_plugin/common/XmlComponentFactory.h"
#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/xci/LookColours.h"

#include <memory>

namespace uitest
{
    /** A real processor (closed directory server, temporary HOME) and the record an
        editor would hand to the components it builds, from the default look colours.
        Without a display each test fails before it starts. */
    struct ProductUiTest : producttest::ProductTest
    {
        ProductUiTest()
        {
            wmk::LookColours::resetToDefaults();
            producttest::writeSettings ({ { "server", closedServer } });
            make();
            proxy = std::make_unique<wmk::MessageRouterProxy> (processor->getRouter());
        }

        ~ProductUiTest() override
        {
            proxy->removeAllHandlers();
        }

        void SetUp() override
        {
            ASSERT_TRUE (kelvotest::displayIsOpen());
        }

        /** The editor's master record. */
        wmk::ObjConfig record()
        {
            return { proxy.get(), &processor->getStore(), processor.get(), &processor->getTargetRegistry(), nullptr };
        }

        /** The record of a new top-level definition node of the type, as the editor's
            container would build it. */
        wmk::ObjConfig recordFor (const juce::String& name, const juce::String& type)
        {
            auto c = record();
            c.definition = wmk::UiDefinition (wmk::UiDefinition::getDefinition (processor->getStore()), name, type).getNode();
            c.path = name;
            return c;
        }

        /** Sets the "/status/" properties (one change each, as the player's copy does). */
        void setStatus (const juce::NamedValueSet& values)
        {
            auto status = processor->getStore().getStatus();
            for (const auto& v : values)
                status.setProperty (v.name, v.value, nullptr);
        }

        juce::ValueTree status()  { return processor->getStore().getStatus(); }

        std::unique_ptr<wmk::MessageRouterProxy> proxy;
    };

    /** The text items of a menu, in order, headers included. */
    inline juce::StringArray itemTexts (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().text);
        return texts;
    }
}

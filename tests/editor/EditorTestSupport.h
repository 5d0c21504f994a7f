#pragma once

#include "support/EditorFixture.h"
#include "support/JuceTestEnvironment.h"
#include "support/UiTestSupport.h"
#include "wmk_plugin/common/XmlComponentFactory.h"
#include "wmk_plugin/wizards/PluginTour.h"
#include "wmk_plugin/xci/ComponentDesigner.h"

#include <memory>

namespace editortest
{

/** A plain box, so that a definition has something with a designer. */
class BoxItem : public juce::Component, public wmk::XmlComponentInterface
{
public:
    explicit BoxItem (const wmk::ObjConfig& c) : wmk::XmlComponentInterface (c)   { setBounds (10, 30, 60, 40); }
    juce::Component* getComponent() override   { return this; }
    void update() override                     {}
};

inline void registerBoxType()
{
    wmk::XmlComponentFactory::registerType ("test_box", [] (const wmk::ObjConfig& c) -> wmk::XmlComponentInterface*
                                            { return new BoxItem (c); });
}

/** One processor at a time with its editor; the processor is destroyed before the
    look-and-feel check, because it holds the shared look-and-feel too. Without a
    display each test fails before it starts.
*/
class EditorTest : public kelvotest::LookAndFeelTest
{
protected:
    void SetUp() override
    {
        LookAndFeelTest::SetUp();
        registerBoxType();
        // Last, so that the fixtures built on this one still set up what they tear down.
        ASSERT_TRUE (kelvotest::displayIsOpen());
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        LookAndFeelTest::TearDown();
    }

    /** A processor whose definition the callback fills, with the given settings
        (a void value removes the key).
    */
    kelvotest::EditorTestProcessor& makeProcessor (kelvotest::CallbackDefinition::Fill fill = {},
                                                   std::initializer_list<std::pair<const char*, juce::var>> settings = {},
                                                   const juce::File& presetFolder = {})
    {
        editor.reset();
        processor = std::make_unique<kelvotest::EditorTestProcessor> (std::move (fill), presetFolder);

        for (auto& [key, value] : settings)
        {
            if (value.isVoid())
                processor->settings().removeProperty (key, nullptr);
            else
                processor->settings().setProperty (key, value, nullptr);
        }

        return *processor;
    }

    kelvotest::TestEditor& open()
    {
        editor.reset (static_cast<kelvotest::TestEditor*> (processor->createEditorIfNeeded()));
        return *editor;
    }

    static void addBox (wmk::ConfigurationStore& store, const juce::String& name)
    {
        wmk::UiDefinition (wmk::UiDefinition::getDefinition (store), name, "test_box");
    }

    static void addTourSteps (wmk::ConfigurationStore& store, int steps)
    {
        for (int i = 0; i < steps; ++i)
            wmk::PluginTour::addFullScreenItem (wmk::UiDefinition::getTourDefinition (store),
                                                "Step " + juce::String (i + 1), "Text");
    }

    std::unique_ptr<kelvotest::EditorTestProcessor> processor;
    std::unique_ptr<kelvotest::TestEditor> editor;
};

} // namespace editortest

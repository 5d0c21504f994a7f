#pragma once

#include "support/MinimalProcessor.h"
#include "wmk_plugin/common/WembrikPluginEditor.h"
#include "wmk_plugin/store/ui_definition.h"

#include <functional>

namespace kelvotest
{

/** A definition that a test fills through a callback (null fills nothing). */
struct CallbackDefinition : public wmk::StoreDefinitionInitalizer
{
    using Fill = std::function<void (wmk::ConfigurationStore&)>;

    explicit CallbackDefinition (Fill f) : fill (std::move (f)) {}
    void initialise (wmk::ConfigurationStore& store) override   { if (fill) fill (store); }

    Fill fill;
};

/** An editor on the framework base built as a product editor is: a member constrainer
    of 900-3000 x 290-480 (not yet constructed when the base runs), size 900 x 290,
    then createUserInterface().
*/
class TestEditor : public wmk::WembrikPluginEditor
{
public:
    explicit TestEditor (wmk::WembrikProcessor& p) : wmk::WembrikPluginEditor (&p, &limits)
    {
        limits.setSizeLimits (900, 290, 3000, 480);
        setSize (900, 290);
        createUserInterface();
    }

    juce::ComponentBoundsConstrainer limits;
};

/** A small product on the real base whose editor is a TestEditor. */
struct EditorTestProcessor : public MinimalProcessor
{
    explicit EditorTestProcessor (CallbackDefinition::Fill fill = {})
        : MinimalProcessor (SilentSubProcessor::factory(), new CallbackDefinition (std::move (fill)))
    {
    }

    juce::AudioProcessorEditor* createEditor() override   { return new TestEditor (*this); }
    bool hasEditor() const override                       { return true; }

    /** The global settings ("/config"). */
    juce::ValueTree settings()   { return getStore().getConfig().getConfigNode(); }
};

} // namespace kelvotest

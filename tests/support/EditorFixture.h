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

/** The editor tree the editor tests and the paint benchmark share: a "Backdrop"
    background below a 23-pixel strip, holding a master "Tabs" (its current tab bound
    to "/current/other/tab[value]") with the dotted panels "First" and "Second", and
    the image "Icon" ("Kelvo_128_png", centred).
*/
inline void addEditorTree (wmk::ConfigurationStore& store)
{
    auto root = wmk::UiDefinition::getDefinition (store);

    wmk::UiDefinition backdrop (root, "Backdrop", "plugin_background");
    backdrop.setBounds (juce::RelativeRectangle ("0, 23, parent.width, parent.height"));

    wmk::UiDefinition tabs (backdrop.getChildren(), "Tabs", "master_panel");
    tabs.setBounds (juce::RelativeRectangle ("20, 20, parent.width - 220, parent.height - 10"));
    tabs.setBinding ("current_tab", "/current/other/tab[value]");

    for (auto* name : { "First", "Second" })
    {
        wmk::UiDefinition panel (tabs.getChildren(), name, "panel");
        panel.setBounds (juce::RelativeRectangle ("0, 16, parent.width, parent.height"));
        panel.getGui().setProperty ("name", name, nullptr);
        panel.getGui().setProperty ("texture_dotted", true, nullptr);
    }

    wmk::UiDefinition image (backdrop.getChildren(), "Icon", "image");
    image.setBounds (juce::RelativeRectangle ("parent.width - 200, 20, parent.width - 10, 210"));
    image.getGui().setProperty ("image_name", "Kelvo_128_png", nullptr);
    image.getGui().setProperty ("align", "centre", nullptr);
}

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

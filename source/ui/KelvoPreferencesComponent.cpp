#include "KelvoPreferencesComponent.h"

#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/store/global_config.h"
#include "wmk_plugin/xci/FileOrFolderSelectionPropertyComponent.h"

KelvoPreferencesComponent::KelvoPreferencesComponent (const wmk::ObjConfig& c)
    : wmk::XmlComponentInterface (c),
      handler (*c.router),
      config (c.store->getConfig().getConfigNode())
{
    handler.addHandler ("notify/show_settings", "Show settings", [this] (const wmk::Msg&) { window.setVisible (true); });

    setVisible (true);
    window.setContent (this);
    window.resized();
    window.setTitle ("Preferences");

    auto& settings = c.store->getConfig();

    juce::Array<juce::PropertyComponent*> rows;
    rows.add (new juce::ChoicePropertyComponent (settings.getPropertyAsValue ("send_connection_data"), "Connection data",
                                                 { "Share with server (recommended)", "Do not share with server" },
                                                 juce::Array<juce::var> { true, false }));
    rows.add (new juce::ChoicePropertyComponent (settings.getPropertyAsValue ("buffer_strategy"), "Network buffer",
                                                 { "Large", "Medium", "Small" }, juce::Array<juce::var> { 0, 1, 2 }));

    auto tree = config;
    rows.add (new wmk::FileOrFolderSelectionPropertyComponent (
        "Save folder", "*",
        [tree] { return juce::File (tree["save_folder"].toString()); },
        [tree] (const juce::File& folder) mutable { tree.setProperty ("save_folder", folder.getFullPathName(), nullptr); }));

    for (auto* row : rows)
        row->setPreferredHeight (21);

    panel.addProperties (rows);
    addAndMakeVisible (panel);
}

KelvoPreferencesComponent::~KelvoPreferencesComponent()
{
    window.setContent (nullptr);
}

void KelvoPreferencesComponent::resized()
{
    panel.setBounds (getLocalBounds());
}

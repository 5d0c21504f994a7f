/*
 * Builds the preferences panel: three property rows bound to the stored configuration, set as the
 * content of a framed window that is placed and shown when "notify/show_settings" arrives.
 * placeWindow sizes the window from the panel's total row height plus the window chrome, limited
 * by the editor's size, and centres it on the editor.
 */
#include "KelvoPreferencesComponent.h"

#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/store/global_config.h"
#include "wmk_plugin/common/WembrikPluginEditor.h"
#include "wmk_plugin/xci/FileOrFolderSelectionPropertyComponent.h"
#include "wmk_plugin/xci/LookColours.h"

KelvoPreferencesComponent::KelvoPreferencesComponent (const wmk::ObjConfig& c)
    : wmk::XmlComponentInterface (c),
      handler (*c.router),
      config (c.store->getConfig().getConfigNode())
{
    // The window is placed again before each show, so it follows the editor's current size and
    // position.
    handler.addHandler ("notify/show_settings", "Show settings", [this] (const wmk::Msg&)
    {
        placeWindow();
        window.setVisible (true);
    });

    // Errors wait while it is open instead of covering it.
    wmk::WembrikPluginEditor::markAsDialogLayer (window);

    // This component becomes the window's content, so it must be visible itself before the window
    // is shown.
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

    // The tree handle is copied into both lambdas; copies share one node, so the getter reads what
    // the setter wrote, with no undo manager.
    auto tree = config;
    rows.add (new wmk::FileOrFolderSelectionPropertyComponent (
        "Save folder", "*",
        [tree] { return juce::File (tree["save_folder"].toString()); },
        [tree] (const juce::File& folder) mutable { tree.setProperty ("save_folder", folder.getFullPathName(), nullptr); }));

    // Each row is fixed at 21 pixels, so three rows give 63 pixels of the content height that
    // placeWindow reads.
    for (auto* row : rows)
    {
        row->setPreferredHeight (21);

        // JUCE's light rows with black and grey text look disabled on the dark frame.
        row->setColour (juce::PropertyComponent::backgroundColourId, wmk::LookColours::panelDark);
        row->setColour (juce::PropertyComponent::labelTextColourId, wmk::LookColours::label);

        // Child controls inside a row carry their own text colours, so the row's colours alone
        // would not reach them.
        for (auto* child : row->getChildren())
        {
            child->setColour (juce::ComboBox::textColourId, wmk::LookColours::label);
            child->setColour (juce::Label::textColourId, wmk::LookColours::label);
        }
    }

    panel.addProperties (rows);
    addAndMakeVisible (panel);
}

KelvoPreferencesComponent::~KelvoPreferencesComponent()
{
    // The content is detached before the members are destroyed, so the window no longer holds this
    // component.
    window.setContent (nullptr);
}

void KelvoPreferencesComponent::placeWindow()
{
    auto* area = window.getParentComponent();
    auto* editor = window.findParentComponentOfClass<juce::AudioProcessorEditor>();

    // Before the window has a parent and an editor above it, nothing is moved.
    if (area == nullptr || editor == nullptr)
        return;

    // Both sizes are limited by the editor: a 500-wide window over a 420-wide editor becomes 420
    // wide, and a height taller than the editor is cut to the editor's height.
    const auto height = panel.getTotalContentHeight() + window.getChromeHeight();
    const auto width = juce::jmin (window.getWidth(), editor->getWidth());
    // The editor's centre is converted into the parent's coordinates, because setBounds works in
    // the parent's space.
    const auto centre = area->getLocalPoint (editor, editor->getLocalBounds().getCentre());
    window.setBounds (juce::Rectangle<int> (width, juce::jmin (height, editor->getHeight())).withCentre (centre));
}

void KelvoPreferencesComponent::resized()
{
    // The panel fills whatever size the window gives its content.
    panel.setBounds (getLocalBounds());
}

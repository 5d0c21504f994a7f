#pragma once

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_plugin/common/XmlComponentInterface.h"
#include "wmk_plugin/xci/BasicWindowHolder.h"

/** The preferences panel (definition type "kelvo_preferences"), shown in a framed
    window titled "Preferences" on "notify/show_settings": whether anonymous connection
    data is shared, the network buffer and the clips folder. Each row edits "/config"
    through a Value on the setting, so a change acts at once and reaches the settings
    file. getComponent() is the window, so the definition places and hides the frame.

    Message thread only.
*/
class KelvoPreferencesComponent : public juce::Component,
                                  public wmk::XmlComponentInterface
{
public:
    explicit KelvoPreferencesComponent (const wmk::ObjConfig& config);
    ~KelvoPreferencesComponent() override;

    juce::Component* getComponent() override     { return &window; }
    void update() override                       {}

    juce::PropertyPanel& getPanel() noexcept     { return panel; }
    wmk::BasicWindowHolder& getWindow() noexcept { return window; }

    void resized() override;

private:
    juce::PropertyPanel panel;
    wmk::BasicWindowHolder window;
    wmk::AutoMessageHandler<wmk::MessageRouterProxy> handler;
    juce::ValueTree config;

    JUCE_DECLARE_NON_COPYABLE (KelvoPreferencesComponent)
};

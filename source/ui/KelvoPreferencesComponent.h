#pragma once

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_plugin/common/XmlComponentInterface.h"
#include "wmk_plugin/xci/BasicWindowHolder.h"

/** The preferences panel (definition type "kelvo_preferences"), shown in a framed
    window titled "Preferences" on "notify/show_settings": whether anonymous connection
    data is shared, the network buffer and the clips folder. Each row edits "/config"
    through a Value on the setting, so a change acts at once and reaches the settings
    file. getComponent() is the window, so the definition hides the frame; whenever
    it opens, and while it is open whenever the editor's size changes, the window is
    centred over the editor and sized to its rows. The rows are drawn in the look's
    own dark panel and light text colours.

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

    /** Centres the window over the editor, with the rows' height and the definition's
        width (at most the editor's). */
    void placeWindow();

    void resized() override;

private:
    struct Window : wmk::BasicWindowHolder
    {
        explicit Window (KelvoPreferencesComponent& o) : owner (o) {}
        void parentSizeChanged() override   { if (isVisible()) owner.placeWindow(); }
        KelvoPreferencesComponent& owner;
    };

    juce::PropertyPanel panel;
    Window window { *this };
    wmk::AutoMessageHandler<wmk::MessageRouterProxy> handler;
    juce::ValueTree config;

    JUCE_DECLARE_NON_COPYABLE (KelvoPreferencesComponent)
};

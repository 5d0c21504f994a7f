#pragma once

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_plugin/common/ErrorMessageManager.h"
#include "wmk_plugin/common/HoldingComponent.h"
#include "wmk_plugin/common/ObjConfig.h"
#include "wmk_plugin/common/XmlComponentContainer.h"
#include "wmk_plugin/interthread/AudioStreamListenerManager.h"
#include "wmk_plugin/xci/GenericDialog.h"
#include "wmk_plugin/xci/LookAndFeelWM.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace wmk
{

class PluginTour;
class WembrikProcessor;

/** The framework's plug-in editor: a product's editor derives from it, sets its size
    and limits, registers its own component types and then calls createUserInterface().

    It owns everything of one open window: the subscription proxy on the processor's
    router (everything subscribed through it goes when the editor closes), the error
    dialogs, the stream listeners, the component tree built from the definition, the
    guided tour, the corner resizer and the one-time crash-report question. Closing the
    editor destroys only these; the processor keeps running.

    Crash reports stay off until the user answers "Yes": a first opening stores false
    at once, so closing the question unanswered counts as "No". An editor deleted
    without ever having been on the desktop (hosts build one just to learn the size)
    takes that back, so the next opening asks.

    One thing at a time: the question shows alone; a tour due on this opening starts
    once it is answered (at once when nothing is asked). Errors wait while the
    question, the tour or a component marked as a dialog layer (markAsDialogLayer) is
    open, so an error panel never covers another dialog. Shift+Escape (exactly Shift) toggles
    the designers of this editor's components only. While the tour shows and the
    question does not, the arrow keys that reach the editor walk the tour, wherever
    the focus is.

    The constrainer belongs to the derived editor and may not be constructed yet when
    this constructor runs: only its address is kept until createUserInterface().

    Message thread only.
*/
class WembrikPluginEditor : public juce::AudioProcessorEditor,
                            public juce::DragAndDropContainer
{
public:
    WembrikPluginEditor (WembrikProcessor* processor, juce::ComponentBoundsConstrainer* constrainer);
    ~WembrikPluginEditor() override;

    /** Builds the component tree from the definition, hands the limits to the host and
        starts the tour on the first two openings. Call once, after setSize.
    */
    void createUserInterface();

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    static constexpr int cornerSize = 16;

    /** Marks a definition-created window (an entry box, a settings window) that error
        panels must never cover: while it is visible errors wait. Call before the
        editor's createUserInterface() has finished building, e.g. in its constructor.
    */
    static void markAsDialogLayer (juce::Component&);
    static bool isDialogLayer (const juce::Component&);

    /** True while something that errors must not cover is open. */
    bool isDialogLayerOpen() const;

    HoldingComponent& getHolder() noexcept                      { return holder; }
    XmlComponentContainer& getContainer() noexcept              { return container; }
    MessageRouterProxy& getProxy() noexcept                     { return proxy.proxy; }
    ErrorMessageManager& getErrorManager() noexcept             { return errors; }
    AudioStreamListenerManager& getStreams() noexcept           { return streams; }
    const ObjConfig& getObjConfig() const noexcept              { return config; }
    GenericDialog* getCrashQuestion() const noexcept            { return crashQuestion.get(); }
    PluginTour* getTour() const noexcept                        { return tour.get(); }
    juce::ResizableCornerComponent* getCorner() const noexcept  { return corner.get(); }

private:
    /** Removes every handler subscribed through the proxy when the editor is gone,
        after the components that used it.
    */
    struct OwnedProxy
    {
        explicit OwnedProxy (MessageRouter& router) : proxy (router) {}
        ~OwnedProxy()   { proxy.removeAllHandlers(); }
        MessageRouterProxy proxy;
    };

    void askAboutCrashReports();
    void crashQuestionAnswered (int buttonIndex);
    void startTour();

    /** Re-checks the errors at once whenever a dialog layer opens or closes. */
    struct LayerWatcher : juce::ComponentListener
    {
        explicit LayerWatcher (WembrikPluginEditor& e) : editor (e) {}
        ~LayerWatcher() override;
        void watch (juce::Component& root);
        void add (juce::Component& layer);
        void componentVisibilityChanged (juce::Component&) override;

        WembrikPluginEditor& editor;
        juce::Array<juce::Component::SafePointer<juce::Component>> layers;
    };

    // Tips show while an editor is open. Made with a processor instead, the window would
    // start the windowing system, and with it a child process asking for the desktop's
    // theme, in every instance a host makes (a scan makes one per binary): the fork
    // stalls the audio threads of the instances already playing.
    juce::SharedResourcePointer<juce::TooltipWindow> tooltips;
    juce::ComponentBoundsConstrainer* constrainer;
    OwnedProxy proxy;
    XmlComponentContainer container;
    HoldingComponent holder;
    ErrorMessageManager errors;
    AudioStreamListenerManager streams;
    ObjConfig config;
    WembrikProcessor* processor;
    juce::SharedResourcePointer<LookAndFeelWM> lookAndFeel;
    std::unique_ptr<GenericDialog> crashQuestion;
    std::unique_ptr<PluginTour> tour;
    std::unique_ptr<juce::ResizableCornerComponent> corner;
    AutoMessageHandler<MessageRouterProxy> handlers;
    bool questionUnanswered = false, hasBeenOnDesktop = false, tourWaitsForAnswer = false;
    LayerWatcher layerWatcher { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WembrikPluginEditor)
};

} // namespace wmk

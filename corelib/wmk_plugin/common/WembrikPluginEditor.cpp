#include "wmk_plugin/common/WembrikPluginEditor.h"

#include "wmk_plugin/common/XmlComponentFactory.h"
#include "wmk_plugin/processor/WembrikProcessor.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/wizards/PluginTour.h"
#include "wmk_plugin/xci/ComponentPropertiesWindow.h"

#include <utility>

namespace wmk
{

namespace
{
    const juce::Identifier sendCrashReportsKey ("send_crash_reports");
    const juce::Identifier runTourOnOpenKey ("RunTourOnOpen");
    const juce::Identifier dialogLayerKey ("wmk_dialog_layer");

    void registerFrameworkTypesOnce()
    {
        static const bool registered = [] { registerFrameworkComponentTypes(); return true; }();
        juce::ignoreUnused (registered);
    }
}

WembrikPluginEditor::WembrikPluginEditor (WembrikProcessor* p, juce::ComponentBoundsConstrainer* c)
    : juce::AudioProcessorEditor (*p),
      constrainer (c),
      proxy (p->getRouter()),
      errors (holder, proxy.proxy),
      streams (p->getStreamRegistry()),
      config (&proxy.proxy, &p->getStore(), p, &p->getTargetRegistry(), &streams),
      processor (p),
      handlers (proxy.proxy)
{
    registerFrameworkTypesOnce();
    processor->makeLookAndFeelTheDefault();

    auto& settings = processor->getStore().getConfig();

    if (settings.getConfigNode()[sendCrashReportsKey].isVoid())
    {
        askAboutCrashReports();
        // Stored before any answer, so closing the question unanswered counts as "No"
        // and the question is asked on the first opening only.
        settings.setIfMissing (sendCrashReportsKey, false);
    }

    errors.setSendReports ((bool) settings.getConfigNode()[sendCrashReportsKey]);
    errors.setHoldCheck ([this] { return isDialogLayerOpen(); });

    addAndMakeVisible (holder);

    // Only the address is used here: a derived editor's constrainer is not built yet.
    if (constrainer != nullptr)
    {
        corner = std::make_unique<juce::ResizableCornerComponent> (this, constrainer);
        addAndMakeVisible (*corner);
        resized();
    }

    holder.setBounds (holder.getX(), holder.getY(), getWidth(), getHeight());
    setComponentID ("main");

    // Any click inside lets Shift+Escape reach keyPressed, whatever was clicked.
    setWantsKeyboardFocus (true);
}

WembrikPluginEditor::~WembrikPluginEditor()
{
    // JUCE's VST 2 wrapper answers the host's size query with an editor it deletes
    // unseen before opening another; a question never on screen was not asked.
    if (questionUnanswered && ! hasBeenOnDesktop)
        processor->getStore().getConfig().getConfigNode().removeProperty (sendCrashReportsKey, nullptr);

    // The properties window outlives editors; it must not keep a component of this one.
    ComponentPropertiesWindow::closeFor (*this);
}

void WembrikPluginEditor::askAboutCrashReports()
{
    juce::AttributedString text;
    text.append ("Help improve this plugin?\n\n", getLookFont (10.0f), LookColours::labelHighlight);
    text.append ("Click yes to allow anonymous crash reports to be sent to WembrikAudio if an error occurs.",
                 getLookFont (5.0f), LookColours::label);

    crashQuestion = std::make_unique<GenericDialog>();
    crashQuestion->addButton ("Yes", 0);
    crashQuestion->addButton ("No", juce::KeyPress::escapeKey);
    crashQuestion->setMessage (text);
    crashQuestion->setButtonCallback ([this] (int index) { crashQuestionAnswered (index); });
    crashQuestion->setAlwaysOnTop (true);
    addAndMakeVisible (*crashQuestion);
    layerWatcher.add (*crashQuestion);
    questionUnanswered = true;
}

void WembrikPluginEditor::crashQuestionAnswered (int buttonIndex)
{
    questionUnanswered = false;
    auto settings = processor->getStore().getConfig().getConfigNode();
    settings.setProperty (sendCrashReportsKey, buttonIndex == 0, nullptr);
    errors.setSendReports ((bool) settings[sendCrashReportsKey]);

    if (std::exchange (tourWaitsForAnswer, false))
        startTour();
    else
        errors.timerCallback();
}

void WembrikPluginEditor::createUserInterface()
{
    container.createChildren (processor->getStore(), config, holder);

    holder.setLookAndFeel (&lookAndFeel.get());
    holder.repaint();

    // JUCE's VST3 wrapper takes the host's limits only from the editor's constrainer.
    if (constrainer != nullptr)
    {
        setResizable (true, false);
        setConstrainer (constrainer);
    }

    tour = std::make_unique<PluginTour> (config, *this);
    addChildComponent (*tour);
    tour->setBounds (getLocalBounds());
    layerWatcher.add (*tour);

    auto& settings = processor->getStore().getConfig();
    settings.setIfMissing (runTourOnOpenKey, 0);

    layerWatcher.watch (holder);

    if ((int) settings.getConfigNode()[runTourOnOpenKey] < 2)
    {
        errors.setNoticesHeld (true);

        // Before start(): an empty tour ends inside it.
        handlers.addHandler ("notify/tour_ended", "Release the notices held during the tour",
                             [this] (const Msg&) { errors.setNoticesHeld (false); errors.timerCallback(); });

        // Its text would run into the question's: the tour waits for the answer.
        if (crashQuestion != nullptr && crashQuestion->isVisible())
            tourWaitsForAnswer = true;
        else
            startTour();
    }
}

void WembrikPluginEditor::startTour()
{
    tour->start();

    // The tour brings itself to the front; the corner stays usable above it.
    if (corner != nullptr)
        corner->toFront (false);
}

void WembrikPluginEditor::markAsDialogLayer (juce::Component& c)
{
    c.getProperties().set (dialogLayerKey, true);
}

bool WembrikPluginEditor::isDialogLayer (const juce::Component& c)
{
    return (bool) c.getProperties()[dialogLayerKey];
}

bool WembrikPluginEditor::isDialogLayerOpen() const
{
    if (tourWaitsForAnswer)
        return true;

    // The question, the tour and the marked windows.
    for (auto& layer : layerWatcher.layers)
        if (layer != nullptr && layer->isVisible())
            return true;

    return false;
}

WembrikPluginEditor::LayerWatcher::~LayerWatcher()
{
    for (auto& layer : layers)
        if (layer != nullptr)
            layer->removeComponentListener (this);
}

void WembrikPluginEditor::LayerWatcher::watch (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (isDialogLayer (*child))
            add (*child);

        watch (*child);
    }
}

void WembrikPluginEditor::LayerWatcher::add (juce::Component& layer)
{
    layer.addComponentListener (this);
    layers.add (&layer);
}

void WembrikPluginEditor::LayerWatcher::componentVisibilityChanged (juce::Component&)
{
    editor.errors.timerCallback();
}

void WembrikPluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

bool WembrikPluginEditor::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey
        && key.getModifiers().withoutMouseButtons() == juce::ModifierKeys (juce::ModifierKeys::shiftModifier))
    {
        proxy.proxy.getRouter().sendMessage ("system/toggle_edit_gui");
        return true;
    }

    // The tour starts before the host shows the window, so it cannot take the focus
    // then, and answering the question focuses the editor: the arrows that nothing
    // else took still walk the tour, once the question is out of the way.
    if (tour != nullptr && tour->isVisible() && (crashQuestion == nullptr || ! crashQuestion->isVisible()))
        return tour->keyPressed (key);

    return false;
}

void WembrikPluginEditor::parentHierarchyChanged()
{
    hasBeenOnDesktop = hasBeenOnDesktop || getPeer() != nullptr;
}

void WembrikPluginEditor::resized()
{
    if (corner != nullptr)
        corner->setBounds (getWidth() - cornerSize, getHeight() - cornerSize, cornerSize, cornerSize);

    holder.setBounds (holder.getX(), holder.getY(), getWidth(), getHeight());

    if (tour != nullptr)
        tour->setBounds (getLocalBounds());

    if (crashQuestion != nullptr)
        crashQuestion->setBounds (getLocalBounds());
}

} // namespace wmk

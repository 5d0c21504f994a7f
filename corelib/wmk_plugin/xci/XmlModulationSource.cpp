/*
 * Wraps a toggle button that reports hover, leave, switch on and switch off as "notify/modchan"
 * notices, each a letter followed by the button's name. The same notice id is subscribed, so a
 * notice naming another source switches this one off without sending anything. Dragging switches
 * it on and starts a "modchan" drag.
 */
#include "wmk_plugin/xci/XmlModulationSource.h"

#include "wmk_plugin/store/ui_definition.h"

namespace wmk
{
namespace wmk
{

XmlModulationSource::XmlModulationSource (const ::wmk::ObjConfig& c)
    : ::wmk::XmlComponentInterface (c),
      button (std::make_unique<::wmk::ModulationSourceButton> (juce::String(), ::wmk::ModulationSourceColours::get ({})))
{
    button->setClickingTogglesState (true);
    button->addListener (this);
    // false means only the button's own mouse events arrive here.
    button->addMouseListener (this, false);

    modchanId = c.router->getIdFor ("notify/modchan");
    c.router->subscribe (modchanId, this);
}

XmlModulationSource::~XmlModulationSource()
{
    // A deleted source must not hear the next notice, even while the editor lives.
    config.router->unsubscribe (this);
    button->removeMouseListener (this);
    button->removeListener (this);
    button.reset();
}

void XmlModulationSource::update()
{
    const auto name = definition->getProperty ("name").toString();
    button->text = name;
    button->setButtonText (name);
    button->colour = ::wmk::ModulationSourceColours::get (name);
    button->repaint();
}

void XmlModulationSource::send (const juce::String& letter)
{
    config.router->getRouter().send ({ modchanId, letter + button->text });
}

void XmlModulationSource::buttonClicked (juce::Button*)
{
    // The toggle state has already flipped, so "s" means now on. A source named "Env" sends
    // "sEnv".
    send (button->getToggleState() ? "s" : "c");
}

void XmlModulationSource::mouseEnter (const juce::MouseEvent&)
{
    hovering = true;
    send ("h");
}

void XmlModulationSource::mouseExit (const juce::MouseEvent&)
{
    hovering = false;
    send ("d");
}

void XmlModulationSource::mouseDrag (const juce::MouseEvent&)
{
    // The synchronous notification runs buttonClicked(), so "s" goes out before the drag starts.
    if (! button->getToggleState())
        button->setToggleState (true, juce::sendNotificationSync);

    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (button.get()))
        if (! container->isDragAndDropActive())
            container->startDragging ("modchan", button.get(), juce::ScaledImage(), false);
}

void XmlModulationSource::handleMessage (const ::wmk::Msg& msg)
{
    if (msg.id != modchanId)
        return;

    // The first letter is dropped and the rest compared with this name. Notices naming this
    // source, including its own, leave the state alone, and dontSendNotification keeps the
    // switch-off from sending "c".
    if (msg.payload.toString().substring (1) != button->text)
        button->setToggleState (false, juce::dontSendNotification);
}

} // namespace wmk
} // namespace wmk

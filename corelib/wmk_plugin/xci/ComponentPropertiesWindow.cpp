/*
 * Keeps the single properties window in a file-level pointer. getInstance creates the window on
 * first use under a lock, and the destructor clears the pointer only when it belongs to the window
 * being destroyed. Whether the window closes through its button or through closeFor, the next call
 * creates a fresh one. closeFor deletes the window when its content is an editor showing a
 * component inside the given editor.
 */
#include "wmk_plugin/xci/ComponentPropertiesWindow.h"

#include "wmk_plugin/xci/ComponentPropertiesEditor.h"

namespace wmk
{

namespace
{
    ComponentPropertiesWindow* instance = nullptr;
    // The flag stops a nested getInstance during construction from making a second window; that
    // nested call gets null.
    bool creating = false;

    juce::CriticalSection& creationLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }
}

ComponentPropertiesWindow::ComponentPropertiesWindow()
    : juce::DocumentWindow ("Properties", juce::Colour (0xff000000), juce::DocumentWindow::closeButton, true)
{
    setResizable (true, true);
    setTitleBarHeight (15);
    setBounds (200, 200, 400, 300);
    setVisible (true);
    toFront (true);
}

ComponentPropertiesWindow::~ComponentPropertiesWindow()
{
    const juce::ScopedLock sl (creationLock());

    // Only the registered window clears the pointer.
    if (instance == this)
        instance = nullptr;
}

ComponentPropertiesWindow* ComponentPropertiesWindow::getInstance()
{
    if (instance == nullptr)
    {
        const juce::ScopedLock sl (creationLock());

        if (instance == nullptr && ! creating)
        {
            creating = true;
            instance = new ComponentPropertiesWindow();
            creating = false;
        }
    }

    return instance;
}

ComponentPropertiesWindow* ComponentPropertiesWindow::getInstanceIfExists() noexcept
{
    return instance;
}

void ComponentPropertiesWindow::closeFor (juce::Component& editor)
{
    if (instance == nullptr)
        return;

    // Only editor content is checked. Other content, or a shown component that has already gone,
    // leaves the window open.
    if (auto* content = dynamic_cast<ComponentPropertiesEditor*> (instance->getContentComponent()))
        if (auto* shown = content->getEditedComponent())
            if (shown == &editor || editor.isParentOf (shown))
                delete instance;
}

void ComponentPropertiesWindow::closeButtonPressed()
{
    // The window deletes itself, and its destructor resets the pointer, so a later getInstance
    // makes a new one.
    delete this;
}

} // namespace wmk

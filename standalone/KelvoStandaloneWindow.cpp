/*
 * Builds the standalone window around a plug-in holder, shows the processor's editor as its
 * content, and restores and stores the window position through the settings. The holder is made
 * before the content because the content asks it for the processor's editor. The destructor tears
 * down in reverse order, and the look-and-feel member, declared before the holder, outlives both.
 */
#include "KelvoStandaloneWindow.h"

#include "StandaloneSettings.h"

#include "wmk_plugin/xci/EmbeddedResources.h"

KelvoStandaloneWindow::KelvoStandaloneWindow (const juce::String& title,
                                              juce::Colour backgroundColour,
                                              juce::PropertySet* settingsToUse,
                                              const juce::String& preferredDefaultDeviceName,
                                              const juce::Array<KelvoPluginHolder::PluginInOuts>& channelConfigurations,
                                              KelvoPluginHolder::DeviceTypeSetup deviceTypeSetup)
    : juce::DocumentWindow (title, backgroundColour,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      settings (settingsToUse)
{
    setLookAndFeel (&lookAndFeel);
    // False keeps the buttons on the right-hand side of the title bar.
    setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
    setTitleBarTextCentred (false);

    // The holder's constructor opens the device and reloads the processor state, so the editor
    // created next belongs to a processor whose state is already restored.
    pluginHolder = std::make_unique<KelvoPluginHolder> (settings, preferredDefaultDeviceName,
                                                        channelConfigurations, std::move (deviceTypeSetup));

    // The second argument sizes the window to the content, and the content takes the editor's
    // size, so getWidth and getHeight below are already the final size.
    setContentOwned (new MainContentComponent (*this), true);

    // A saved position is used only when both coordinates are present; without settings, neither
    // is.
    const auto x = settings != nullptr ? StandaloneSettings::readWindowCoordinate (*settings, StandaloneSettings::windowXKey)
                                       : StandaloneSettings::noPosition;
    const auto y = settings != nullptr ? StandaloneSettings::readWindowCoordinate (*settings, StandaloneSettings::windowYKey)
                                       : StandaloneSettings::noPosition;

    if (x != StandaloneSettings::noPosition && y != StandaloneSettings::noPosition)
    {
        // A non-resizable window has no constrainer of its own, and a position saved on a
        // screen that has gone must not put the window out of reach.
        juce::ComponentBoundsConstrainer onScreen;
        // 0xffff on every side asks for the whole window to stay visible, so a position on a
        // screen that is gone is moved back onto one.
        onScreen.setMinimumOnscreenAmounts (0xffff, 0xffff, 0xffff, 0xffff);
        // With all four stretching flags false the constrainer treats this as a move, changing the
        // position but not the size.
        onScreen.setBoundsForComponent (this, { x, y, getWidth(), getHeight() }, false, false, false, false);
    }
    else
        centreWithSize (getWidth(), getHeight());
}

KelvoStandaloneWindow::~KelvoStandaloneWindow()
{
    if (settings != nullptr)
    {
        settings->setValue (StandaloneSettings::windowXKey, getX());
        settings->setValue (StandaloneSettings::windowYKey, getY());
    }

    // The dialog refers to the holder's device manager and the editor to its processor, so the
    // dialog closes and the player lets go of the processor before the content, and with it the
    // editor, is deleted.
    pluginHolder->closeAudioSettingsDialog();
    pluginHolder->stopPlaying();
    clearContentComponent();
    // Deleting the holder stores the device setup and deletes the processor, after the editor is
    // gone.
    pluginHolder.reset();
    setLookAndFeel (nullptr);
}

void KelvoStandaloneWindow::closeButtonPressed()
{
    // The state is stored before quitApplication runs; if quitApplication has been emptied, the
    // window saves and does not quit.
    pluginHolder->savePluginState();

    if (quitApplication)
        quitApplication();
}

void KelvoStandaloneWindow::resized()
{
    juce::DocumentWindow::resized();
}

void KelvoStandaloneWindow::showAudioSettings()
{
    pluginHolder->showAudioSettingsDialog();
}

juce::AudioProcessorEditor* KelvoStandaloneWindow::getEditor() const noexcept
{
    // Null when there is no content, as after the destructor has cleared it.
    if (auto* content = dynamic_cast<MainContentComponent*> (getContentComponent()))
        return content->getEditor();

    return nullptr;
}

//==============================================================================
KelvoStandaloneWindow::MainContentComponent::MainContentComponent (KelvoStandaloneWindow& ownerWindow)
    : owner (ownerWindow)
{
    // createEditorIfNeeded may return null for a processor without an editor; the content owns
    // whatever it returns.
    if (auto* processor = owner.getPluginHolder().getProcessor())
        editor.reset (processor->createEditorIfNeeded());

    if (editor == nullptr)
    {
        setSize (emptyContentWidth, emptyContentHeight);
        return;
    }

    // Listening to the editor lets its own resizes resize this content, and the window follows the
    // content.
    editor->addComponentListener (this);
    setSize (editor->getWidth(), editor->getHeight());
    addAndMakeVisible (editor.get());
}

KelvoStandaloneWindow::MainContentComponent::~MainContentComponent()
{
    if (editor == nullptr)
        return;

    // The processor drops its pointer to the editor before deletion; the holder still exists here
    // because the window clears its content before resetting the holder.
    editor->removeComponentListener (this);
    if (auto* processor = owner.getPluginHolder().getProcessor())
        processor->editorBeingDeleted (editor.get());
    editor.reset();
}

void KelvoStandaloneWindow::MainContentComponent::resized()
{
    // The editor's size and this one are kept equal, so an editor resize sets this size, and the
    // bounds set back here match it, ending the round.
    if (editor != nullptr)
        editor->setBounds (0, 0, getWidth(), getHeight());
}

void KelvoStandaloneWindow::MainContentComponent::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Moves of the editor are ignored; only size changes count.
    if (wasResized && editor != nullptr)
        setSize (editor->getWidth(), editor->getHeight());
}

//==============================================================================
juce::Button* KelvoStandaloneWindow::LookAndFeelWindow::createDocumentWindowButton (int buttonType)
{
    // Every button type gets a TitleBarButton; paintButton decides which glyph it shows.
    return new TitleBarButton (buttonType);
}

KelvoStandaloneWindow::LookAndFeelWindow::TitleBarButton::TitleBarButton (int buttonType)
    : juce::Button ({}), type (buttonType)
{
}

void KelvoStandaloneWindow::LookAndFeelWindow::TitleBarButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    constexpr juce::juce_wchar closeGlyph = 0xf00d, minimiseGlyph = 0xf078;

    g.setColour (juce::Colour (highlighted ? highlightedColour : normalColour));
    const auto area = getLocalBounds().toFloat();
    // The glyph is inset 4 pixels on each side and clamped at zero, so a 24 x 24 button draws into
    // 16 x 16 and a 6 x 6 one into 0 x 0.
    const juce::Rectangle<float> inner (area.getX() + 4.0f, area.getY() + 4.0f,
                                        juce::jmax (0.0f, area.getWidth() - 8.0f),
                                        juce::jmax (0.0f, area.getHeight() - 8.0f));
    // Any type other than closeButton gets the minimise glyph.
    wmk::drawIconGlyph (g, type == juce::DocumentWindow::closeButton ? closeGlyph : minimiseGlyph, inner);
}

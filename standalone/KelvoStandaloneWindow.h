#pragma once

#include "KelvoPluginHolder.h"
#include "ui/KelvoAudioSetupHost.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>

/** The standalone program's main window: its own title bar with a left-aligned title
    and icon-glyph minimise and close buttons, the processor's editor as content, and
    the window's size following the editor's.

    It owns the plug-in holder. The position is restored from "windowX"/"windowY"
    (kept on screen) and stored when the window is deleted. Only the close button
    stores the processor state before quitting.

    Message thread only.
*/
class KelvoStandaloneWindow : public juce::DocumentWindow,
                              public KelvoAudioSetupHost
{
public:
    /** The content's size while the processor has no editor. */
    static constexpr int emptyContentWidth = 900, emptyContentHeight = 290;

    KelvoStandaloneWindow (const juce::String& title,
                           juce::Colour backgroundColour,
                           juce::PropertySet* settingsToUse,
                           const juce::String& preferredDefaultDeviceName,
                           const juce::Array<KelvoPluginHolder::PluginInOuts>& channelConfigurations,
                           KelvoPluginHolder::DeviceTypeSetup deviceTypeSetup = {});
    ~KelvoStandaloneWindow() override;

    void closeButtonPressed() override;
    void resized() override;

    void showAudioSettings() override;

    KelvoPluginHolder& getPluginHolder() noexcept   { return *pluginHolder; }

    /** The editor shown, or null when the processor has none. */
    juce::AudioProcessorEditor* getEditor() const noexcept;

    /** What the close button calls after saving the state: the application's quit by
        default; tests replace it so their own message loop keeps running. */
    std::function<void()> quitApplication { [] { juce::JUCEApplicationBase::quit(); } };

    //==============================================================================
    /** Owns the editor and keeps its own size, and so the window's, equal to it. */
    class MainContentComponent : public juce::Component,
                                 private juce::ComponentListener
    {
    public:
        explicit MainContentComponent (KelvoStandaloneWindow& owner);
        ~MainContentComponent() override;

        void resized() override;

        juce::AudioProcessorEditor* getEditor() const noexcept   { return editor.get(); }

    private:
        void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

        KelvoStandaloneWindow& owner;
        std::unique_ptr<juce::AudioProcessorEditor> editor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
    };

    /** JUCE's default look with the title-bar buttons drawn as icon glyphs. */
    class LookAndFeelWindow : public juce::LookAndFeel_V4
    {
    public:
        juce::Button* createDocumentWindowButton (int buttonType) override;

        /** A minimise (1) or close (4) glyph, grey, light grey when highlighted. */
        class TitleBarButton : public juce::Button
        {
        public:
            static constexpr juce::uint32 normalColour = 0xff808080, highlightedColour = 0xffd3d3d3;

            explicit TitleBarButton (int buttonType);

            void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

            int getButtonType() const noexcept   { return type; }

        private:
            int type;
        };
    };

private:
    LookAndFeelWindow lookAndFeel;
    juce::PropertySet* settings;
    std::unique_ptr<KelvoPluginHolder> pluginHolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoStandaloneWindow)
};

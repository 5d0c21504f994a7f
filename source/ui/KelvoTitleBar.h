#pragma once

#include "JImageButton.h"
#include "KelvoConvolutionSelector.h"

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_plugin/common/ObjConfig.h"
#include "wmk_plugin/store/value_watchers.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{
class UiDefinition;
}

/** The strip across the top of the main view: SAVE SELECTIONS, CLEAR, the
    impulse-response selector, FX (Vintage), RANDOM, OPEN URL and PAUSE, the VOLUME
    label, and the station caption.

    Most buttons only send a named message through the router. FX writes "vintage_val"
    inside one host gesture, and follows it when it changes elsewhere without writing
    it back; the selector's choice goes to "convolution_wav", and that binding's text
    (only a full path counts) names the selector's current file. SAVE and CLEAR follow
    "notify/selection" and "notify/no_selection"; PAUSE and the caption follow the
    store's "/status/" tree, once at construction and on every change, so a bar opened
    over a playing stream shows it at once. The caption shows the station's name, or
    its address without user name and password.

    The bindings belong to the main view that holds this bar and must outlive it.
    Message thread only.
*/
class KelvoTitleBar : public juce::Component,
                      public juce::Button::Listener,
                      public KelvoConvolutionSelector::Listener
{
public:
    /** A picture button that sends one message, with no payload, when clicked. */
    class PushButtonTrigger : public JImageButton
    {
    public:
        PushButtonTrigger (const juce::String& imageName, bool hasOnAndOffImages,
                           wmk::MessageRouterProxy* router, const juce::String& messageName);
        ~PushButtonTrigger() override;

        void clicked() override;

    private:
        using JImageButton::clicked;

        wmk::MessageRouterProxy* router;
        juce::String messageName;
    };

    /** The station caption's text and colour (empty until the first status read). */
    struct Caption
    {
        juce::String text;
        juce::Colour colour;
        juce::Typeface::Ptr typeface;
        juce::Font font;
    };

    KelvoTitleBar (wmk::ObjConfig& config, wmk::UiDefinition& bindings);
    ~KelvoTitleBar() override;

    /** The button with this member name ("saveButton", "clearButton", "fxButton",
        "randomButton", "urlButton", "pauseButton"), or null. */
    JImageButton* getButton (const juce::String& memberName) noexcept;
    KelvoConvolutionSelector& getSelector() noexcept   { return selector; }
    juce::Label& getVolumeLabel() noexcept              { return volumeLabel; }
    const Caption& getCaption() const noexcept          { return caption; }

    /** Where the caption is drawn: from PAUSE's right edge + 10 to the label's left
        edge - 10, over y 8 to 40; empty when that is narrower than 60 pixels. */
    juce::Rectangle<int> getCaptionArea() const noexcept;

    void buttonClicked (juce::Button*) override;
    void impulseResponseChosen (const juce::String& fullPath) override;
    void impulseResponseSwitched (bool) override {}

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void statusChanged();
    void vintageChanged (const juce::var& value);
    void impulseResponseChanged (const juce::var& value);
    void setSelectionShown (bool shown);

    juce::Image leftImage, tileImage;
    Caption caption;
    wmk::ValueWatchers watchers;
    wmk::ObjConfig config;

    PushButtonTrigger urlButton, randomButton, saveButton, clearButton, pauseButton;
    JImageButton fxButton { "fx", true };
    juce::Label volumeLabel { "volumeLabel", "VOLUME" };
    KelvoConvolutionSelector selector;
    wmk::UiDefinition& bindings;
    std::unique_ptr<wmk::AutoMessageHandler<wmk::MessageRouterProxy>> messages;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoTitleBar)
};

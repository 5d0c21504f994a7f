/*
 * Builds the strip across the top of the main view: five picture buttons that each send a fixed
 * message, a toggling FX button tied to "vintage_val", an impulse-response selector tied to
 * "convolution_wav", a volume label and a painted caption. Outside state arrives three ways,
 * through the watched "/status/" tree, the binding subscriptions and the selection messages. Each
 * of these only sets toggles or caption text with no notification, so nothing is written back.
 * paint draws the background and caption, and resized places the children at fixed x positions.
 */
#include "KelvoTitleBar.h"

#include "kelvo/KelvoImpulseResponse.h"

#include "wmk_core/utils/url_utils.h"
#include "wmk_plugin/processor/WembrikProcessor.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/store/value_tree_path.h"
#include "wmk_plugin/xci/LookAndFeelWM.h"
#include "wmk_plugin/xci/LookColours.h"

#include <BinaryData.h>

namespace
{
    // Buttons and caption share a top of 8; the caption box runs down to y 40, so it is 32 high,
    // and it is dropped when narrower than 60.
    constexpr int buttonTop = 8;
    constexpr int captionBottom = 40;
    constexpr int minCaptionWidth = 60;
    constexpr float captionHeight = 20.0f;

    // Reads the embedded font data; a null result falls back to the default font in the
    // constructor.
    juce::Typeface::Ptr makeCaptionTypeface()
    {
        return juce::Typeface::createSystemTypefaceFor (BinaryData::OpenSansCondBold_ttf,
                                                        (size_t) BinaryData::OpenSansCondBold_ttfSize);
    }
}

//==============================================================================
KelvoTitleBar::PushButtonTrigger::PushButtonTrigger (const juce::String& imageName, bool hasOnAndOffImages,
                                                     wmk::MessageRouterProxy* routerToUse, const juce::String& message)
    : JImageButton (imageName, hasOnAndOffImages), router (routerToUse), messageName (message)
{
}

KelvoTitleBar::PushButtonTrigger::~PushButtonTrigger() = default;

void KelvoTitleBar::PushButtonTrigger::clicked()
{
    // With no router a click does nothing; otherwise the stored name is sent with no payload.
    if (router != nullptr)
        router->getRouter().sendMessage (messageName);
}

//==============================================================================
KelvoTitleBar::KelvoTitleBar (wmk::ObjConfig& c, wmk::UiDefinition& b)
    : config (c),
      urlButton ("url", false, c.router, "notify/kelvo_open_url"),
      randomButton ("random", false, c.router, "/notify/kelvo_load_random_preset"),
      saveButton ("save", true, c.router, "notify/save_selection"),
      clearButton ("clear", false, c.router, "notify/clear_selection"),
      pauseButton ("pause", true, c.router, "notify/pause_play_pressed"),
      selector (KelvoImpulseResponse::getFactoryFolder()),
      bindings (b)
{
    caption.typeface = makeCaptionTypeface();
    // The height is set after the font is chosen, so it holds for the fallback font too.
    caption.font = caption.typeface != nullptr ? juce::Font (caption.typeface) : juce::Font();
    caption.font.setHeight (captionHeight);

    // Without a router no handler object exists, and the selection messages below are never
    // subscribed.
    if (config.router != nullptr)
        messages = std::make_unique<wmk::AutoMessageHandler<wmk::MessageRouterProxy>> (*config.router);

    pauseButton.setButtonText ({});
    addAndMakeVisible (pauseButton);

    urlButton.setTooltip ("OPEN URL");
    urlButton.setButtonText ({});
    addAndMakeVisible (urlButton);

    randomButton.setComponentID ("random_button");
    randomButton.setButtonText ({});
    addAndMakeVisible (randomButton);

    saveButton.setButtonText ("SAVE SELECTIONS");
    saveButton.setComponentID ("save_button");
    addAndMakeVisible (saveButton);

    clearButton.setButtonText ("CLEAR");
    clearButton.setTextInsets (juce::BorderSize<float> (0.0f, 0.0f, 0.0f, 20.0f));
    addAndMakeVisible (clearButton);

    fxButton.setButtonText ("FX");
    fxButton.addListener (this);
    fxButton.setClickingTogglesState (true);
    fxButton.setTextInsets (juce::BorderSize<float> (0.0f, 20.0f, 0.0f, 0.0f));
    addAndMakeVisible (fxButton);

    addAndMakeVisible (volumeLabel);

    selector.addListener (this);
    addAndMakeVisible (selector);

    // pauseButton is not in this list, so it keeps its own colours and font.
    for (auto* button : std::initializer_list<JImageButton*> { &urlButton, &randomButton, &saveButton, &clearButton, &fxButton })
    {
        button->setColour (juce::TextButton::textColourOffId, wmk::LookColours::label);
        button->setColour (juce::TextButton::textColourOnId, wmk::LookColours::label);
        button->setFont (juce::Font().boldened());
    }

    volumeLabel.setFont (wmk::getLookFont (2.0f));

    // Also read once now: the values may stay equal for as long as the window is open,
    // and PAUSE and the caption would show nothing of a stream that already plays.
    if (config.store != nullptr)
        watchers.watchTree (wmk::ValueTreePath ("/status/", config.store->getStore()), [this] { statusChanged(); });

    statusChanged();

    // Both handlers change only what is shown, never the binding, so a value set by the host or a
    // preset is not written again.
    bindings.subscribe ("vintage_val", [this] (const juce::var& v) { vintageChanged (v); });
    bindings.subscribe ("convolution_wav", [this] (const juce::var& v) { impulseResponseChanged (v); });

    if (messages != nullptr)
    {
        messages->addHandler ("notify/no_selection", [this] (const wmk::Msg&) { setSelectionShown (false); });
        messages->addHandler ("notify/selection", [this] (const wmk::Msg&) { setSelectionShown (true); });
    }

    leftImage = JImageButton::loadEmbeddedImage ("bg_top_left_png");
    tileImage = JImageButton::loadEmbeddedImage ("bg_top_right_png");
}

KelvoTitleBar::~KelvoTitleBar()
{
    // Message handlers go first, then the listeners, before any member is torn down.
    messages.reset();
    selector.removeListener (this);
    fxButton.removeListener (this);
}

JImageButton* KelvoTitleBar::getButton (const juce::String& memberName) noexcept
{
    // A linear search over six fixed names; any other name, or a difference in case, returns null.
    const std::pair<const char*, JImageButton*> buttons[] { { "saveButton", &saveButton }, { "clearButton", &clearButton },
                                                            { "fxButton", &fxButton }, { "randomButton", &randomButton },
                                                            { "urlButton", &urlButton }, { "pauseButton", &pauseButton } };
    for (const auto& [name, button] : buttons)
        if (memberName == name)
            return button;

    return nullptr;
}

//==============================================================================
void KelvoTitleBar::statusChanged()
{
    // With no store the empty tree has no "paused" flag, which reads false, so PAUSE is set on.
    const auto status = config.store != nullptr ? config.store->getStatus() : juce::ValueTree();
    const auto name = status["name"].toString();

    if (name.isNotEmpty())
    {
        caption.text = name;
        caption.colour = wmk::LookColours::labelHighlight;
    }
    else
    {
        // The address is shown without user name and password: it may have been typed with them.
        caption.text = wmk::urlWithoutUserInfo (status["url"].toString());
        // Half brightness sets a bare address apart from a named station.
        caption.colour = wmk::LookColours::labelHighlight.withMultipliedBrightness (0.5f);
    }

    // The caption is drawn in paint, not by a child, so it needs an explicit repaint.
    repaint();

    // PAUSE shows its on pictures while the stream plays.
    pauseButton.setToggleState (! (bool) status["paused"], juce::dontSendNotification);
}

void KelvoTitleBar::vintageChanged (const juce::var& value)
{
    fxButton.setToggleState ((bool) value, juce::dontSendNotification);
}

void KelvoTitleBar::impulseResponseChanged (const juce::var& value)
{
    // Presets and host state are outside input: a relative name would resolve against
    // whatever the working folder is, so it names no file.
    const auto text = value.toString();
    // For example "/irs/hall.wav" is passed on whole, while "hall.wav" passes an empty string to
    // the selector.
    selector.setCurrentFile (juce::File::isAbsolutePath (text) ? juce::File (text).getFullPathName() : juce::String());
}

void KelvoTitleBar::setSelectionShown (bool shown)
{
    // SAVE and CLEAR always share one state, set from the two selection messages.
    clearButton.setToggleState (shown, juce::dontSendNotification);
    saveButton.setToggleState (shown, juce::dontSendNotification);
}

void KelvoTitleBar::buttonClicked (juce::Button* button)
{
    // Only FX is listened to here; the other picture buttons act in their own clicked().
    if (button != &fxButton)
        return;

    // One gesture around the write, so a host in touch mode records the switch.
    const auto index = bindings.getParamIndex ("vintage_val");
    // A negative index or a missing processor skips the gesture, but the value is still written.
    auto* notifier = (index >= 0 && config.processor != nullptr) ? &config.processor->getParameterNotifier() : nullptr;

    if (notifier != nullptr)
        notifier->beginGesture (index);

    // Clicking has already flipped the toggle, so this writes the new state.
    bindings.setValue ("vintage_val", fxButton.getToggleState());

    if (notifier != nullptr)
        notifier->endGesture (index);
}

void KelvoTitleBar::impulseResponseChosen (const juce::String& fullPath)
{
    // If the binding reports the path back, impulseResponseChanged accepts it only when it is
    // absolute.
    bindings.setValue ("convolution_wav", fullPath);
}

//==============================================================================
juce::Rectangle<int> KelvoTitleBar::getCaptionArea() const noexcept
{
    // For example, PAUSE ending at 700 and the label at 900 give a 180 by 32 box at (710, 8); with
    // the label at 770 the width would be 50, under 60, so it is empty.
    const auto left = pauseButton.getRight() + 10;
    const auto right = volumeLabel.getX() - 10;

    if (right - left < minCaptionWidth)
        return {};

    return { left, buttonTop, right - left, captionBottom - buttonTop };
}

void KelvoTitleBar::paint (juce::Graphics& g)
{
    // The tile fills the whole bar first, then the left image is scaled into a box half its pixel
    // size, centred, at the top left.
    g.setTiledImageFill (tileImage, 0, 0, 1.0f);
    g.fillAll();

    g.drawImageWithin (leftImage, 0, 0, leftImage.getWidth() / 2, leftImage.getHeight() / 2,
                       juce::RectanglePlacement::centred, false);

    const auto area = getCaptionArea();

    // An empty area or empty text draws nothing; text too long for the box is shortened with an
    // ellipsis.
    if (! area.isEmpty() && caption.text.isNotEmpty())
    {
        g.setColour (caption.colour);
        g.setFont (caption.font);
        g.drawText (caption.text, area, juce::Justification::centredLeft, true);
    }
}

void KelvoTitleBar::resized()
{
    // For a bar 1000 by 48 this gives x0 940 and a 50-wide label at (890, 13); under 60 wide, x0
    // and the label width fall to 0.
    const auto w = getWidth();
    const auto x0 = juce::jmax (w - 60, 0);
    const auto labelWidth = juce::jmin (x0, 50);
    volumeLabel.setBounds (x0 - labelWidth, (getHeight() - 24) / 2 + 1, labelWidth, 24);

    // Order matters: CLEAR, OPEN URL and PAUSE are placed from the right edge of the button placed
    // just before them, and the caption takes the gap left between PAUSE and the label.
    saveButton.setTopLeftPosition (145, buttonTop);
    clearButton.setTopLeftPosition (saveButton.getRight(), buttonTop);
    randomButton.setTopLeftPosition (610, buttonTop);
    urlButton.setTopLeftPosition (randomButton.getRight(), buttonTop);
    pauseButton.setTopLeftPosition (urlButton.getRight() + 10, buttonTop);
    selector.setTopLeftPosition (350, buttonTop);
    fxButton.setTopLeftPosition (525, buttonTop);
}
